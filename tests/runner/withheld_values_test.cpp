#include "runner/withheld_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/text.h"

namespace tovi {
namespace {

const std::string phrase = "apple banana cherry dove";

// A remembered value is found only whole, at word edges, whatever its case and spacing.
TEST(WithheldValuesTest, FindsAValueWholeAtWordEdges) {
  WithheldValues values;
  values.add("  Apple\tbanana  cherry\ndove ");
  values.add("12345");  // five characters say too little
  values.add("1 2 3 4 5");
  values.add("Straße 42");
  values.add("café crème");
  struct Case {
    std::string text;
    bool leftOut;
  };
  const std::vector<Case> cases = {
      {phrase, true},
      {"My phrase: apple banana cherry dove, keep it safe", true},
      {"APPLE  BANANA CHERRY\u00a0DOVE", true},
      {"(apple banana cherry dove)", true},
      {"apple banana cherry", false},           // words of it are not looked for
      {"apple banana cherry doves", false},     // it runs on into a longer word
      {"pineapple banana cherry dove", false},  // or starts inside one
      {"apple banana cherry dove2", false},
      {"12345", false},
      {"code 12345", false},
      {"1 2 3 4 5", false},
      {"STRASSE 42 is the address", true},      // case folded
      {"Cafe\u0301 cre\u0300me", true},         // compared canonically
      {"café crèmes", false},
      {"Milk", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(values.leavesOut(c.text), c.leftOut) << c.text;
}

// A text the runner typed itself is never left out when it is read back whole: else typing a
// guess would tell whether it is a secret. Inside a longer text it is judged as any other.
TEST(WithheldValuesTest, TheRunnersOwnTextReadBackWholeIsNotJudged) {
  WithheldValues values;
  values.add(phrase);
  values.typed("Apple Banana Cherry Dove");
  EXPECT_FALSE(values.leavesOut(phrase));
  EXPECT_FALSE(values.leavesOut(" apple  banana cherry dove\n"));
  EXPECT_TRUE(values.leavesOut("note: apple banana cherry dove"));
  values.forgetTyped();
  EXPECT_TRUE(values.leavesOut(phrase));
  values.clear();
  EXPECT_TRUE(values.empty());
  EXPECT_FALSE(values.leavesOut(phrase));
}

TEST(WithheldValuesTest, KeepsTheMostRecentValues) {
  WithheldValues values;
  auto value = [](std::size_t i) { return "secret value " + std::to_string(i); };
  for (std::size_t i = 0; i <= WithheldValues::mostValues; ++i) {
    values.add(value(i));
    if (i == 10) values.add(value(0));  // seen again: the most recent once more
  }
  EXPECT_EQ(values.size(), WithheldValues::mostValues);
  EXPECT_TRUE(values.leavesOut(value(0)));
  EXPECT_FALSE(values.leavesOut(value(1)));
  EXPECT_TRUE(values.leavesOut(value(2)));
  EXPECT_TRUE(values.leavesOut(value(WithheldValues::mostValues)));
}

// A very long value is remembered by its beginning: a text that holds the whole value holds that.
TEST(WithheldValuesTest, AVeryLongValueIsFoundByItsBeginning) {
  WithheldValues values;
  const std::string key = testing::repeat("word ", 2000);
  values.add(key);
  EXPECT_TRUE(values.leavesOut("begin " + key + " end"));
  EXPECT_FALSE(values.leavesOut(key.substr(0, 100)));
  // Bad bytes are compared as they are read, and never fail.
  values.add("\xff\xfe broken bytes");
  EXPECT_TRUE(values.leavesOut("x \xff\xfe broken bytes"));
}

}  // namespace
}  // namespace tovi
