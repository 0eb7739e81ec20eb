/*
 * Checks URL parsing, percent coding and path joining, mostly on the edge cases where a lenient
 * parser would give a different answer.
 */
#include "support/url.h"

#include <gtest/gtest.h>

namespace tovi {
namespace {

TEST(UrlTest, ParsesPartsOfAbsoluteAddresses) {
  auto u = parseAbsoluteUrl("HTTPS://Example.com:8443/a%20b/c?q=1#top");
  ASSERT_TRUE(u);
  // The scheme is lowered but the host keeps its case, so a comparison of hosts has to ignore case
  // itself.
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "Example.com");
  EXPECT_EQ(u->hostKind, Url::HostKind::name);
  EXPECT_EQ(u->port, "8443");
  // The path keeps its escapes, while an escape in the host is decoded, as a later case shows.
  EXPECT_EQ(u->path, "/a%20b/c");
  EXPECT_EQ(u->query, "q=1");
  EXPECT_EQ(u->fragment, "top");

  auto v6 = parseAbsoluteUrl("http://[::1]:80/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->hostKind, Url::HostKind::ipv6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(parseAbsoluteUrl("http://10.0.0.1/")->hostKind, Url::HostKind::ipv4);
  EXPECT_EQ(parseAbsoluteUrl("http://ex%61mple.com/")->host, "example.com");
  // No authority at all gives nullopt, but an empty one after the two slashes gives an empty
  // string; the two stay distinct.
  EXPECT_EQ(parseAbsoluteUrl("mailto:a@b.c")->host, std::nullopt);
  EXPECT_EQ(parseAbsoluteUrl("http:///path")->host, "");
}

TEST(UrlTest, RejectsWhatDoesNotParse) {
  // A host that begins as an IPv4 address and goes on with further labels is refused, not taken
  // for a name.
  for (const char* bad : {"", "example.com", "http://exa mple.com/", "http://[::1/", "://x", "ht tp://x",
                          "https://1.2.3.4.bank.example/", "http://127.0.0.1.tovi.example", "http://[::1]x/"}) {
    EXPECT_FALSE(parseAbsoluteUrl(bad)) << bad;
  }
  EXPECT_TRUE(parseUrl("relative/path"));
  EXPECT_EQ(parseUrl("relative/path")->scheme, "");
}

TEST(UrlTest, PercentCodingAndJoining) {
  EXPECT_EQ(percentDecode("a%20b%2Fc"), "a b/c");
  // A percent sign without two hex digits after it is kept and is no error.
  EXPECT_EQ(percentDecode("100%"), "100%");
  // The apostrophe is escaped here, although percentEncodeInvalid leaves it alone.
  EXPECT_EQ(percentEncodeComponent("Ann's Mac+&#="), "Ann%27s%20Mac%2B%26%23%3D");
  EXPECT_EQ(joinPath("https://tovi.example/api", "tovi/mac/turn"), "https://tovi.example/api/tovi/mac/turn");
  // One slash joins the two parts, whether both bring one or neither does.
  EXPECT_EQ(joinPath("https://tovi.example/", "/tovi/mac/pair"), "https://tovi.example/tovi/mac/pair");
  EXPECT_EQ(joinPath("https://tovi.example", "tovi/mac/pair"), "https://tovi.example/tovi/mac/pair");
  EXPECT_EQ(joinPath("not a url", "x"), std::nullopt);
}

TEST(UrlTest, PercentEncodesWhatAnAddressMayNotHold) {
  struct Case {
    std::string given;
    std::string encoded;
  };
  const std::vector<Case> cases = {
      {"https://de.wikipedia.org/wiki/Stra\u00dfe", "https://de.wikipedia.org/wiki/Stra%C3%9Fe"},
      {"https://e.com/a b|c{d}e", "https://e.com/a%20b%7Cc%7Bd%7De"},
      {"https://e.com/\"<>\\^`\x7f\t", "https://e.com/%22%3C%3E%5C%5E%60%7F%09"},
      {"https://b\u00fccher.example/", "https://b%C3%BCcher.example/"},
      // Valid escapes stay; a "%" that starts none is escaped itself, in any case of hex.
      {"https://e.com/a%20b%2fc%zz%4", "https://e.com/a%20b%2fc%25zz%254"},
      // Brackets belong to an IPv6 host only; a second "#" is part of the fragment.
      {"http://[::1]:8080/a[1]?b[]=2#x#y[", "http://[::1]:8080/a%5B1%5D?b%5B%5D=2#x%23y%5B"},
      {"[x]", "%5Bx%5D"},
      // What a URI may hold stays as it is.
      {"HTTPS://u:p@e.com:1/a-._~!$&'()*+,;=:@/?q=/?#f/?", "HTTPS://u:p@e.com:1/a-._~!$&'()*+,;=:@/?q=/?#f/?"},
  };
  // The input need not parse as a URL. Characters outside ASCII are escaped byte by byte, so one
  // letter of two UTF-8 bytes becomes two escapes.
  for (const auto& c : cases) EXPECT_EQ(percentEncodeInvalid(c.given), c.encoded) << c.given;
}

}  // namespace
}  // namespace tovi
