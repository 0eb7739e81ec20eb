/*
 * Parses, writes and reads JSON so that bad input turns into an absent value instead of an
 * exception. Text passes the NUL test before the nlohmann parser sees it. The keyed getters first
 * find the member, then hand it to the matching type test, so a missing key and a wrong type look
 * the same to the caller.
 */
#include "support/json.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace tovi {

bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool acceptsJson(std::string_view text) {
  try {
    return !holdsNul(text) && Json::accept(text.begin(), text.end());
  } catch (...) {
    return false;
  }
}

std::optional<Json> parseJson(std::string_view text, std::optional<int> maxDepth) {
  if (holdsNul(text)) return std::nullopt;
  // Returning false from the callback only makes the parser drop a value, so this flag is what
  // turns the whole text down. The outermost container opens at depth 0: with a limit of 2, [[1]]
  // passes, while the third bracket of [[[1]]] comes at depth 2 and sets the flag.
  bool tooDeep = false;
  Json::parser_callback_t watchDepth = nullptr;
  if (maxDepth) {
    watchDepth = [&tooDeep, limit = *maxDepth](int depth, Json::parse_event_t event, Json&) {
      bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
      if (opens && depth >= limit) tooDeep = true;
      return !tooDeep;
    };
  }
  Json value = Json::parse(text.begin(), text.end(), watchDepth, /*allow_exceptions=*/false);
  // Bad syntax gives a discarded value. The text "null" is valid, and gives a Json null rather
  // than nullopt.
  if (tooDeep || value.is_discarded()) return std::nullopt;
  return value;
}

namespace {

template <class J>
std::string dumped(const J& value) {
  try {
    return value.dump(-1, ' ', false, J::error_handler_t::replace);
  } catch (...) {
    // dump with replace does not throw on text; anything else (allocation) gives an empty object.
    return "{}";
  }
}

}  // namespace

std::string dumpJson(const Json& value) { return dumped(value); }
std::string dumpOrderedJson(const OrderedJson& value) { return dumped(value); }

// The pointer leads into `object`, so it must not be used after that object is changed or
// destroyed. A key whose value is null counts as present.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool hasKey(const Json& object, std::string_view key) { return member(object, key) != nullptr; }

std::optional<std::string> asString(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get_ref<const std::string&>();
}

std::optional<bool> asBool(const Json& value) {
  if (!value.is_boolean()) return std::nullopt;
  return value.get<bool>();
}

std::optional<std::int64_t> asInt(const Json& value) {
  // The library counts unsigned values as integers too, and its parser stores 5 as unsigned and -5
  // as signed, hence the two branches.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  // 3.0 gives 3 and 3.5 gives nothing. The range is tested before the cast, since casting a double
  // that does not fit is undefined; -2^63 itself fits, so the lower bound is allowed.
  if (value.is_number_float()) {
    double d = value.get<double>();
    // 2^63 is the first double past int64's range.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> asNumber(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  // Integers beyond 2^53 may be rounded here: 9007199254740993 reads as 9007199254740992.
  double d = value.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<std::string> getString(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  return v ? asString(*v) : std::nullopt;
}

std::optional<bool> getBool(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  return v ? asBool(*v) : std::nullopt;
}

std::optional<std::int64_t> getInt(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  return v ? asInt(*v) : std::nullopt;
}

std::optional<double> getNumber(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  return v ? asNumber(*v) : std::nullopt;
}

const Json* getObject(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  return v && v->is_object() ? v : nullptr;
}

const Json* getArray(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  return v && v->is_array() ? v : nullptr;
}

}  // namespace tovi
