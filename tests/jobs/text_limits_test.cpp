#include "jobs/text_limits.h"

#include <gtest/gtest.h>

namespace tovi {
namespace {

TEST(CutTest, KeepsWholeScalarsWithinTheUnitLimit) {
  struct Case {
    std::string text;
    long limit;
    std::string expected;
  };
  const std::string emoji = "\U0001F600";
  const std::vector<Case> cases = {
      {"hello", 5, "hello"},
      {"hello", 4, "hell"},
      {"", 0, ""},
      {"abc", 0, ""},
      {"abc", -3, ""},
      {"a" + emoji + "b", 2, "a"},                 // the pair is never split
      {"a" + emoji + "b", 3, "a" + emoji},
      {"e\u0301x", 1, "e"},                         // a cluster may be cut between scalars
      {"\u65E5\u672C\u8A9E\u306E\u6587", 3, "\u65E5\u672C\u8A9E"},
  };
  for (const auto& c : cases) EXPECT_EQ(cut(c.text, c.limit), c.expected) << c.text << " @" << c.limit;
}

TEST(CutBetweenWordsTest, BacksUpToTheEndOfAWord) {
  struct Case {
    std::string text;
    long limit;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"hello world", 8, "hello"},
      {"hello world", 5, std::nullopt},           // the only word is dropped
      {"hello world", 6, "hello"},                 // cut falls after the space
      {"Order 66 - ready", 12, "Order"},
      {"Order 66", 8, "Order 66"},                 // fits: unchanged even with digits at the end
      {"ends in space ", 14, "ends in space "},
      {"", 0, ""},
      {"\u65E5\u672C\u8A9E\u306E\u6587\u7AE0", 4, "\u65E5\u672C\u8A9E\u306E"},  // no ASCII: whole scalars kept
      {"caf\u00E9 ouvert", 6, "caf\u00E9"},       // the accented letter stops the word drop
      {"abc e\u0301tude", 6, "abc e\u0301"},       // a letter with a combining mark is not ASCII
      {"total 1\u00BD cups", 9, "total"},          // vulgar fraction trimmed as a number
      {"line one\r\nline two", 11, "line one"},   // CR LF is whitespace
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cutBetweenWords(c.text, c.limit), c.expected) << c.text << " @" << c.limit;
  }
}

}  // namespace
}  // namespace tovi
