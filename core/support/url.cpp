/*
 * A Boost.URL view is turned into a Url whose parts are copies, so a result does not depend on the
 * caller's text staying alive. Both parsers share one converter and differ in the grammar they
 * accept; a failed parse and an exception both end as nullopt. Path, query and fragment keep their
 * escapes, so decoding is a separate step, to be done after the parts are split. The functions
 * keep no state between calls.
 */
#include "support/url.h"

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url.hpp>

#include "support/unicode.h"

namespace tovi {
namespace {

std::optional<Url> fromView(std::string_view text, const boost::urls::url_view& u) {
  // After an authority the path is empty or starts with "/". The parser can stop a dotted IPv4
  // host early ("1.2.3.4.bank.example" reads as host 1.2.3.4, path ".bank.example"), which would
  // hide the real host from every check, so such an address does not parse.
  if (u.has_authority() && !u.encoded_path().empty() && u.encoded_path().front() != '/') return std::nullopt;
  Url out;
  out.text = std::string(text);
  // "HTTPS" becomes "https", so callers can compare schemes directly.
  if (u.has_scheme()) out.scheme = toLower(std::string_view(u.scheme()));
  if (u.has_authority()) {
    switch (u.host_type()) {
      case boost::urls::host_type::ipv4: out.hostKind = Url::HostKind::ipv4; break;
      case boost::urls::host_type::ipv6: out.hostKind = Url::HostKind::ipv6; break;
      case boost::urls::host_type::ipvfuture: out.hostKind = Url::HostKind::ipvFuture; break;
      default: out.hostKind = Url::HostKind::name; break;
    }
    if (out.hostKind == Url::HostKind::ipv6) {
      // Written anew from the address value, so "[0:0:0:0:0:0:0:1]" and "[::1]" both give "::1".
      out.host = std::string(u.host_ipv6_address().to_string());
    } else if (out.hostKind == Url::HostKind::ipvFuture) {
      out.host = std::string(u.host_ipvfuture());
    } else {
      // Letter case is kept, unlike the scheme's.
      out.host = u.host();
    }
    if (u.has_port()) out.port = std::string(u.port());
  }
  out.path = std::string(u.encoded_path());
  // "a?" gives an empty query, "a" gives nullopt.
  if (u.has_query()) out.query = std::string(u.encoded_query());
  if (u.has_fragment()) out.fragment = std::string(u.encoded_fragment());
  return out;
}

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Unreserved and reserved characters: what a URI may hold besides escapes.
bool isUriCharacter(char c) {
  if (isAsciiAlpha(c) || isAsciiDigit(c)) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Where the authority ends: after "scheme://", at the first "/", "?" or "#"; 0 without one.
std::size_t authorityEnd(std::string_view text) {
  std::size_t i = 0;
  if (text.empty() || !isAsciiAlpha(text[0])) return 0;
  while (i < text.size() && (isAsciiAlpha(text[i]) || isAsciiDigit(text[i]) || text[i] == '+' || text[i] == '-' ||
                             text[i] == '.')) {
    ++i;
  }
  if (text.substr(i, 3) != "://") return 0;
  std::size_t end = text.find_first_of("/?#", i + 3);
  return end == std::string_view::npos ? text.size() : end;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Url> parseUrl(std::string_view text) {
  try {
    auto r = boost::urls::parse_uri_reference(text);
    if (!r) return std::nullopt;
    return fromView(text, *r);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<Url> parseAbsoluteUrl(std::string_view text) {
  try {
    auto r = boost::urls::parse_uri(text);
    if (!r) return std::nullopt;
    return fromView(text, *r);
  } catch (...) {
    return std::nullopt;
  }
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // One bad escape gives back the whole input, not a partly decoded text: "%41%zz" stays as it
      // is and does not become "A%zz".
      if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return std::string(text);
      // "%C3" gives 12 * 16 + 3 = 195. Output is not decoded again: "%2541" ends as "%41".
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string percentEncodeInvalid(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  const std::size_t authority = authorityEnd(text);
  std::string out;
  bool fragment = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    bool keep = isUriCharacter(c);
    // "100%" becomes "100%25" while "%20" stays, so encoding a result again changes nothing.
    if (c == '%') keep = i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0;
    if ((c == '[' || c == ']') && i >= authority) keep = false;
    if (c == '#') {
      keep = !fragment;
      fragment = true;
    }
    if (keep) {
      out.push_back(c);
    } else {
      // Plain char may be signed; a negative value would index outside `digits`.
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(digits[byte >> 4]);
      out.push_back(digits[byte & 0x0F]);
    }
  }
  return out;
}

std::string percentEncodeComponent(std::string_view text) {
  // "%" is escaped too, so text that is already encoded gets encoded twice.
  return boost::urls::encode(text, boost::urls::unreserved_chars);
}

std::optional<std::string> joinPath(std::string_view base, std::string_view path) {
  try {
    auto r = boost::urls::parse_uri(base);
    if (!r) return std::nullopt;
    boost::urls::url u(*r);
    std::string joined(u.encoded_path());
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (joined.empty() || joined.back() != '/') joined.push_back('/');
    joined.append(path);
    // `path` is taken as already percent-encoded; a malformed escape throws and ends as nullopt.
    u.set_encoded_path(joined);
    return std::string(u.buffer());
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tovi
