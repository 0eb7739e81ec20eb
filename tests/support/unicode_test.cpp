/*
 * Checks how UTF-8 text is measured, classified, compared and matched by regular expressions.
 * Tables pair an input with the counts or the form expected of it. The inputs favour text in which
 * bytes, UTF-16 units, scalars and graphemes disagree.
 */
#include "support/unicode.h"

#include <gtest/gtest.h>

namespace tovi {
namespace {

TEST(UnicodeTest, LengthsScalarsAndGraphemes) {
  struct Case {
    std::string text;
    // A scalar above U+FFFF takes two UTF-16 units. The family row has three such emoji and two
    // joiners: 3 * 2 + 2 = 8 units, 5 scalars, 1 grapheme.
    std::size_t units, scalarCount, graphemeCount;
    std::string last;
  };
  const std::vector<Case> cases = {
      {"", 0, 0, 0, ""},
      {"abc", 3, 3, 3, "c"},
      {"a\U0001F600b", 4, 3, 3, "b"},
      {"e\u0301", 2, 2, 1, "e\u0301"},                                      // combining mark
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 8, 5, 1, "\U0001F468\u200D\U0001F469\u200D\U0001F467"},  // family
      {"x\r\n", 3, 3, 2, "\r\n"},
      {"\U0001F1EF\U0001F1F5", 4, 2, 1, "\U0001F1EF\U0001F1F5"},           // flag
      {"a\xFF", 2, 2, 2, "\xFF"},                                          // bad byte reads as U+FFFD
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16Length(c.text), c.units) << c.text;
    EXPECT_EQ(scalars(c.text).size(), c.scalarCount) << c.text;
    EXPECT_EQ(graphemeCount(c.text), c.graphemeCount) << c.text;
    // The last grapheme is returned in the input's own bytes: a bad byte comes back as it was, not
    // as U+FFFD.
    EXPECT_EQ(lastGrapheme(c.text), c.last) << c.text;
  }
  EXPECT_EQ(toUtf8(scalars("h\u00e9\U0001F600")), "h\u00e9\U0001F600");
  // The literal is split so that the b is not read as another hex digit of the escape.
  EXPECT_EQ(validUtf8("a\xFF" "b"), "a\uFFFDb");
}

TEST(UnicodeTest, PropertyTests) {
  for (char32_t c : {U' ', U'\t', U'\n', U'\u00A0', U'\u2028', U'\u3000'}) EXPECT_TRUE(isWhiteSpace(c)) << int(c);
  // U+200B, the zero width space, does not have Unicode's White_Space property.
  for (char32_t c : {U'a', U'-', U'\u200B'}) EXPECT_FALSE(isWhiteSpace(c)) << int(c);
  // Wider than decimal digits: a fraction, a Roman numeral and the Chinese character for seven
  // count too.
  for (char32_t c : {U'7', U'\u0663', U'\u00BD', U'\u2167', U'\u4E03'}) EXPECT_TRUE(hasNumericType(c)) << int(c);
  for (char32_t c : {U'a', U'-', U' '}) EXPECT_FALSE(hasNumericType(c)) << int(c);
  EXPECT_EQ(firstScalar("\U0001F600x"), U'\U0001F600');
  EXPECT_EQ(firstScalar(""), std::nullopt);
}

TEST(UnicodeTest, CaseAndCanonicalComparison) {
  EXPECT_EQ(toLower("Cmd + SHIFT + K"), "cmd + shift + k");
  EXPECT_EQ(toLower("\u0130stanbul"), "i\u0307stanbul");  // no Turkish tailoring
  // Full case folding turns the sharp s into "ss", so texts of different lengths can match.
  EXPECT_TRUE(equalsIgnoringCase("Stra\u00DFe", "STRASSE"));
  EXPECT_TRUE(equalsIgnoringCase("caf\u00E9", "CAFE\u0301"));
  EXPECT_FALSE(equalsIgnoringCase("cafe", "caf\u00E9"));
  EXPECT_TRUE(canonicallyEqual("caf\u00E9", "cafe\u0301"));
  EXPECT_FALSE(canonicallyEqual("Cafe", "cafe"));
  EXPECT_TRUE(containsIgnoringCase("Pay the BILL now", "bill"));
  EXPECT_FALSE(containsIgnoringCase("Pay", "bill"));
  // ASCII takes a path of its own: the same form as through ICU.
  for (const auto& [text, form] : std::vector<std::pair<std::string, std::string>>{
           {"  Paste \t Special\r\n", "paste special"},
           {"Paste\u00A0Special\u2028", "paste special"},
           {"STRA\u00DFE  42", "strasse 42"},
           {"Caf\u00E9", "cafe\u0301"},
           {" \t ", ""}}) {
    // The form trims the ends, makes each run of white space one space, folds case and decomposes
    // accents.
    EXPECT_EQ(comparableForm(text), form) << text;
  }
  for (char32_t c : {U'a', U'Z', U'7', U'\u00E9', U'\u0301', U'\u0663', U'\u4E03'}) EXPECT_TRUE(continuesWord(c)) << int(c);
  // The underscore ends a word here, unlike in the \w of regular expressions.
  for (char32_t c : {U' ', U'-', U'_', U'\u2013', U'\u00A0'}) EXPECT_FALSE(continuesWord(c)) << int(c);
}

TEST(UnicodeTest, RegexCompilesOnceAndMatches) {
  auto r = Regex::compile("^[a-z]+\\d$");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->fullMatch("abc1"));
  EXPECT_FALSE(r->fullMatch("ABC1"));  // case-sensitive by default
  auto word = Regex::compile("pass(word)?");
  ASSERT_TRUE(word);
  EXPECT_TRUE(word->search("your password here"));
  EXPECT_FALSE(word->fullMatch("your password here"));
  // The second match, "pass", leaves group 1 unset, so $1 adds nothing and "[]" remains.
  EXPECT_EQ(word->replaceAll("password and pass", "[$1]"), "[word] and []");
  EXPECT_TRUE(Regex::compile("abc", true)->fullMatch("ABC"));
  EXPECT_FALSE(Regex::compile("(unclosed"));
}

}  // namespace
}  // namespace tovi
