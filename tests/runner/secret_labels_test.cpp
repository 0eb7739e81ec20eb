/*
 * Checks which labels and elements count as secret. SecretLabels::init takes a JSON text with
 * parts, whole and words and gives nothing on a fault in it, so the tests that go on first assert
 * that they got labels. contains normalises a label before matching it; isSecret judges an element
 * by its states and by what contains says of its name and description, and leans towards secret
 * when there are no labels.
 */
#include "runner/secret_labels.h"

#include <gtest/gtest.h>

namespace tovi {
namespace {

// WORDS in whole stands for the words list. parts may match anywhere in a label, and its space is
// optional: Password and Pass-Word both count, Passport does not. whole is anchored, so PIN is
// secret and PIN code hint is not.
const char* const example = R"({"parts": "pass word", "whole": "^(WORDS)$", "words": "pin|cvv"})";

TEST(SecretLabelsTest, RejectsWholeFilesOnAnyFault) {
  const std::vector<std::pair<std::string, std::string>> rejected = {
      {"not JSON", "parts"},
      {"array", R"(["pass word"])"},
      {"no words", R"({"parts": "pass word", "whole": "^(WORDS)$"})"},
      {"no parts", R"({"words": "pin", "whole": "^(WORDS)$"})"},
      {"no whole", R"({"words": "pin", "parts": "pass word"})"},
      {"words a list", R"({"words": ["pin"], "parts": "pass word", "whole": "^(WORDS)$"})"},
      {"parts not a pattern", R"({"words": "pin", "parts": "pass (word", "whole": "^(WORDS)$"})"},
      {"words break the whole pattern", R"({"words": "pin(", "parts": "pass word", "whole": "^(WORDS)$"})"},
  };
  for (const auto& [name, data] : rejected) EXPECT_FALSE(SecretLabels::init(data)) << name;
  EXPECT_TRUE(SecretLabels::init(R"({"words": "pin", "parts": "pass word", "whole": "^(WORDS)$", "x": 1})"));
}

TEST(SecretLabelsTest, FindsSecretWordsAfterNormalising) {
  auto labels = SecretLabels::init(example);
  ASSERT_TRUE(labels);
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Password", true},      {"passWord", true},          {"PASSWORD", true},
      {"Pass-Word", true},     {"new_password", true},      {"Enter your password", true},
      {"pass.word", true},     {"Passport", false},         {"PIN", true},
      {"pin", true},           {"Spin", false},             {"Pinned items", false},
      {"PIN code hint", false}, {"CVVCode", false},         {"CVV", true},
      {"", false},             {"Comment", false},
  };
  for (const auto& [label, secret] : cases) EXPECT_EQ(labels->contains(label), secret) << label;
}

TEST(SecretLabelsTest, KeptVerdictsAnswerAsAFreshJudgement) {
  auto labels = SecretLabels::init(example);
  ASSERT_TRUE(labels);
  SecretLabels copy = *labels;
  // The two long labels agree for their first 305 characters (300 x's, a space and pass), so a
  // verdict kept under a label cut within them would be wrong for one of the two.
  std::string longSecret = std::string(300, 'x') + " password";
  std::string longPlain = std::string(300, 'x') + " passport";
  // Asked again, through a copy, and past the bound of kept verdicts (so they are dropped midway).
  int wrong = 0;
  // Each round asks 10,000 different labels, odd i through the copy and even i through the
  // original. The second round repeats them, so a kept verdict meets the same known answer.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 5000; ++i) {
      const SecretLabels& asked = (i % 2) ? copy : *labels;
      wrong += asked.contains("Item " + std::to_string(i)) != false;
      wrong += asked.contains("Password " + std::to_string(i)) != true;
    }
    wrong += labels->contains(longSecret) != true;
    wrong += labels->contains(longPlain) != false;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(SecretLabelsTest, NormalisesCamelCaseAcronymsAndSeparators) {
  // An anchored whole-label pattern shows what the normalised label looks like.
  auto labels = SecretLabels::init(
      R"({"parts": "zzz", "whole": "^(WORDS)$", "words": "card number|cvv code|security code|pin2 code"})");
  ASSERT_TRUE(labels);
  // CVVCode has to split before the last capital of its run to give cvv code. A run of blanks and
  // tabs becomes one space, while cardnumber offers no place to split, and in security__code! the
  // ! keeps the anchored pattern from matching.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"cardNumber", true},     {"CardNumber", true},     {"CVVCode", true},       {"security_code", true},
      {"Security.Code", true},  {"SECURITY-CODE", true},  {"security  \t code", true}, {"securityCode", true},
      {"pin2Code", true},       {"card_number_x", false}, {"cardnumber", false},   {"security__code!", false},
  };
  for (const auto& [label, secret] : cases) EXPECT_EQ(labels->contains(label), secret) << label;
}

TEST(SecretLabelsTest, WordsStandForEveryPlaceholderAsPlainText) {
  // The JSON text \\$1 becomes the pattern \$1, a literal $1. In a regex replacement $1 would be
  // read as a group reference, so the words must go in unchanged, at both places where WORDS
  // stands.
  auto labels = SecretLabels::init(R"({"parts": "pass word", "whole": "^(WORDS)$|^my (WORDS)$", "words": "pin|\\$1"})");
  ASSERT_TRUE(labels);
  EXPECT_TRUE(labels->contains("my PIN"));
  EXPECT_TRUE(labels->contains("$1"));
  EXPECT_FALSE(labels->contains("your pin"));
}

TEST(SecretLabelsTest, SecretElements) {
  auto labels = SecretLabels::init(example);
  std::optional<SecretLabels> none;
  using States = std::vector<std::string>;
  struct Case {
    std::string name;
    std::optional<MacNode> element;
    bool withLabels;
    bool withoutLabels;
  };
  // Without labels an element with a name is secret, but one with neither name nor description is
  // not. States compare exactly, so Secure in capitals has no effect with labels, and the name
  // alone makes that element secret without them.
  const std::vector<Case> cases = {
      {"no element", std::nullopt, false, false},
      {"secure state", MacNode{.role = "textfield", .name = "Comment", .states = States{"focused", "secure"}}, true, true},
      {"state in capitals", MacNode{.role = "textfield", .name = "Comment", .states = States{"Secure"}}, false, true},
      {"no texts", MacNode{.role = "textfield", .value = "hunter2"}, false, false},
      {"named like a password", MacNode{.role = "textfield", .name = "Password"}, true, true},
      {"described like a password", MacNode{.role = "textfield", .name = "Login", .description = "Password"}, true, true},
      {"plain name", MacNode{.role = "textfield", .name = "Search"}, false, true},
      {"value alone never counts", MacNode{.role = "textfield", .name = "Note", .value = "password"}, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSecret(c.element, labels), c.withLabels) << c.name;
    EXPECT_EQ(isSecret(c.element, none), c.withoutLabels) << c.name;
  }
}

}  // namespace
}  // namespace tovi
