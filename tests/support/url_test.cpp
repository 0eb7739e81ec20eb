#include "support/url.h"

#include <gtest/gtest.h>

namespace tovi {
namespace {

TEST(UrlTest, ParsesPartsOfAbsoluteAddresses) {
  auto u = parseAbsoluteUrl("HTTPS://Example.com:8443/a%20b/c?q=1#top");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "Example.com");
  EXPECT_EQ(u->hostKind, Url::HostKind::name);
  EXPECT_EQ(u->port, "8443");
  EXPECT_EQ(u->path, "/a%20b/c");
  EXPECT_EQ(u->query, "q=1");
  EXPECT_EQ(u->fragment, "top");

  auto v6 = parseAbsoluteUrl("http://[::1]:80/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->hostKind, Url::HostKind::ipv6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(parseAbsoluteUrl("http://10.0.0.1/")->hostKind, Url::HostKind::ipv4);
  EXPECT_EQ(parseAbsoluteUrl("http://ex%61mple.com/")->host, "example.com");
  EXPECT_EQ(parseAbsoluteUrl("mailto:a@b.c")->host, std::nullopt);
  EXPECT_EQ(parseAbsoluteUrl("http:///path")->host, "");
}

TEST(UrlTest, RejectsWhatDoesNotParse) {
  for (const char* bad : {"", "example.com", "http://exa mple.com/", "http://[::1/", "://x", "ht tp://x",
                          "https://1.2.3.4.bank.example/", "http://127.0.0.1.tovi.example", "http://[::1]x/"}) {
    EXPECT_FALSE(parseAbsoluteUrl(bad)) << bad;
  }
  EXPECT_TRUE(parseUrl("relative/path"));
  EXPECT_EQ(parseUrl("relative/path")->scheme, "");
}

TEST(UrlTest, PercentCodingAndJoining) {
  EXPECT_EQ(percentDecode("a%20b%2Fc"), "a b/c");
  EXPECT_EQ(percentDecode("100%"), "100%");
  EXPECT_EQ(percentEncodeComponent("Ann's Mac+&#="), "Ann%27s%20Mac%2B%26%23%3D");
  EXPECT_EQ(joinPath("https://tovi.example/api", "tovi/mac/turn"), "https://tovi.example/api/tovi/mac/turn");
  EXPECT_EQ(joinPath("https://tovi.example/", "/tovi/mac/pair"), "https://tovi.example/tovi/mac/pair");
  EXPECT_EQ(joinPath("https://tovi.example", "tovi/mac/pair"), "https://tovi.example/tovi/mac/pair");
  EXPECT_EQ(joinPath("not a url", "x"), std::nullopt);
}

}  // namespace
}  // namespace tovi
