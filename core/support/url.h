#pragma once
// The one URL helper of the tree (Boost.URL underneath): parsing, parts, percent-decoding, joining.

#include <optional>
#include <string>
#include <string_view>

namespace tovi {

struct Url {
  enum class HostKind { none, name, ipv4, ipv6, ipvFuture };

  std::string text;                   // the address as given
  std::string scheme;                 // lowercased; empty for a relative reference
  HostKind hostKind = HostKind::none;
  std::optional<std::string> host;    // percent-decoded; IPv6 without brackets; nullopt with no authority
  std::optional<std::string> port;
  std::string path;                   // as written (still percent-encoded)
  std::optional<std::string> query;   // as written
  std::optional<std::string> fragment;
};

// Parses an absolute URL or a relative reference; nullopt when it does not parse.
std::optional<Url> parseUrl(std::string_view text);
// Parses an absolute URL (one with a scheme); nullopt otherwise.
std::optional<Url> parseAbsoluteUrl(std::string_view text);

// Percent-decoding of any text; a malformed escape leaves the text as it is.
std::string percentDecode(std::string_view text);
// Percent-encodes what an address may not hold, as the platform's own URL reader does before it
// reads one: every byte that is not ASCII, a control character, a space and `" < > \ ^ ` { | }`,
// a "%" that does not start an escape, "[" and "]" outside the authority, and every "#" after the
// first. Bytes become "%" and two uppercase hex digits; valid escapes and everything else stay.
std::string percentEncodeInvalid(std::string_view text);
// Percent-encoding of a query value (unreserved characters stay, everything else is escaped,
// a space becomes %20).
std::string percentEncodeComponent(std::string_view text);

// Appends `path` (relative, "/"-separated) to the base address's path, with one "/" between.
// nullopt when the base does not parse as an absolute URL.
std::optional<std::string> joinPath(std::string_view base, std::string_view path);

}  // namespace tovi
