#include "support/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovi {
namespace {

TEST(JsonTest, ParsingNeverThrows) {
  EXPECT_TRUE(parseJson(R"({"a": [1, 2]})"));
  for (const char* bad : {"", "{", "{\"a\":}", "nul", "[1,]", "\"\xFF\"", "{} {}"}) {
    EXPECT_FALSE(parseJson(bad)) << bad;
  }
}

TEST(JsonTest, WritingReplacesInvalidUtf8) {
  Json j = {{"t", std::string("a\xFF" "b")}};
  EXPECT_EQ(dumpJson(j), "{\"t\":\"a\xEF\xBF\xBD" "b\"}");
}

TEST(JsonTest, TypedReadsAreStrict) {
  Json j = *parseJson(R"({"s":"x","t":true,"i":5,"f":2.0,"g":2.5,"n":null,"big":1e19,"neg":-3,
                          "u":18446744073709551615,"o":{},"a":[]})");
  EXPECT_EQ(getString(j, "s"), "x");
  EXPECT_EQ(getString(j, "i"), std::nullopt);
  EXPECT_EQ(getBool(j, "t"), true);
  EXPECT_EQ(getBool(j, "i"), std::nullopt);  // a number is not a boolean
  EXPECT_EQ(getInt(j, "t"), std::nullopt);   // a boolean is not a number
  EXPECT_EQ(getInt(j, "i"), 5);
  EXPECT_EQ(getInt(j, "f"), 2);
  EXPECT_EQ(getInt(j, "g"), std::nullopt);
  EXPECT_EQ(getInt(j, "big"), std::nullopt);
  EXPECT_EQ(getInt(j, "u"), std::nullopt);
  EXPECT_EQ(getInt(j, "neg"), -3);
  EXPECT_EQ(getNumber(j, "g"), 2.5);
  EXPECT_EQ(getNumber(j, "t"), std::nullopt);
  EXPECT_EQ(getString(j, "n"), std::nullopt);
  EXPECT_EQ(getString(j, "missing"), std::nullopt);
  EXPECT_TRUE(hasKey(j, "n"));
  EXPECT_NE(getObject(j, "o"), nullptr);
  EXPECT_EQ(getObject(j, "a"), nullptr);
  EXPECT_NE(getArray(j, "a"), nullptr);
  EXPECT_EQ(getString(Json::array(), "s"), std::nullopt);  // not an object: everything absent
}

TEST(JsonTest, OutsideTextNestsNoDeeperThanItsBound) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(parseJson(nested(outsideDepth), outsideDepth));
  EXPECT_FALSE(parseJson(nested(outsideDepth + 1), outsideDepth));
  EXPECT_FALSE(parseJson("{\"a\":" + nested(100000) + "}", outsideDepth));
  EXPECT_TRUE(parseJson(nested(outsideDepth + 1)));  // our own files have no bound
}

TEST(JsonTest, ATextHoldingANulByteIsRefusedWhereverTheNulIs) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string text;
  };
  // The parser alone reads "after the value" as the value: it takes a NUL for the end of input.
  const Case cases[] = {
      {"before the value", "\0{\"paused\":false}"s},
      {"inside a text", "{\"paused\":false,\"name\":\"a\0b\"}"s},
      {"between tokens", "{\"paused\":\0false}"s},
      {"after the value", "{\"paused\":false}\0garbage"s},
      {"alone after the value", "{\"paused\":false}\0"s},
      {"after the value, then spaces", "[1, 2]  \0  "s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(holdsNul(c.text));
    EXPECT_EQ(parseJson(c.text), std::nullopt);
    EXPECT_EQ(parseJson(c.text, outsideDepth), std::nullopt);
    EXPECT_FALSE(acceptsJson(c.text));
  }
  // A NUL written as an escape is a character of a text, not a NUL byte of the JSON text.
  const std::string escaped = R"({"name":"a\u0000b"})";
  EXPECT_FALSE(holdsNul(escaped));
  EXPECT_TRUE(acceptsJson(escaped));
  EXPECT_EQ(getString(*parseJson(escaped), "name"), "a\0b"s);
}

}  // namespace
}  // namespace tovi
