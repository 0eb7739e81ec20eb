#pragma once
// Strict, non-throwing JSON access for outside input. A value of the wrong type reads as absent:
// a boolean is never a number, a number is never a boolean, and no text is converted.

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovi {

using Json = nlohmann::json;
// What goes to the server: objects keep their keys in the order the writer adds them.
using OrderedJson = nlohmann::ordered_json;

// How deeply text from outside (the server, a push, the desktop tool) may nest. Real answers
// nest a few dozen levels; values are copied recursively, which runs out of stack some thousands
// of levels down.
inline constexpr int outsideDepth = 256;

// Parses a JSON text; nullopt for anything that is not valid JSON, that holds a NUL byte anywhere
// (before, inside or after the value), or that nests deeper than `maxDepth` levels when one is
// given (the depth is watched while parsing, so a too-deep value is never built). Never throws.
// Every reader of JSON in the tree goes through it, or through acceptsJson.
std::optional<Json> parseJson(std::string_view text, std::optional<int> maxDepth = std::nullopt);
// Whether parseJson would read the text at any depth; builds no value, so a deep text costs no
// stack. Never throws.
bool acceptsJson(std::string_view text);
// Whether the text holds a NUL byte. The JSON parser takes a NUL for the end of the input, so a
// damaged file with a NUL after a good value would read as that good value: no reader accepts it.
bool holdsNul(std::string_view text);
// Writes compact JSON; invalid UTF-8 in strings is replaced with U+FFFD. Never throws.
std::string dumpJson(const Json& value);
std::string dumpOrderedJson(const OrderedJson& value);
// The same for what goes to the server. A template, so a braced list still means Json.
template <std::same_as<OrderedJson> J>
std::string dumpJson(const J& value) {
  return dumpOrderedJson(value);
}

// Typed reads of one key of an object. `object` that is not an object reads as absent too.
const Json* member(const Json& object, std::string_view key);
bool hasKey(const Json& object, std::string_view key);
std::optional<std::string> getString(const Json& object, std::string_view key);
std::optional<bool> getBool(const Json& object, std::string_view key);
// An integer: a JSON integer, or a float with no fraction; absent when it does not fit int64.
std::optional<std::int64_t> getInt(const Json& object, std::string_view key);
// Any finite JSON number.
std::optional<double> getNumber(const Json& object, std::string_view key);
const Json* getObject(const Json& object, std::string_view key);
const Json* getArray(const Json& object, std::string_view key);

// The same tests on a value itself.
std::optional<std::string> asString(const Json& value);
std::optional<bool> asBool(const Json& value);
std::optional<std::int64_t> asInt(const Json& value);
std::optional<double> asNumber(const Json& value);

}  // namespace tovi
