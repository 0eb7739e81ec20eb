#include "runner/withheld_values.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kit/folded_form.h"
#include "kit/text.h"
#include "support/unicode.h"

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

// A number of digit groups is found however its groups are joined, in both directions, but only
// whole: never a part of a longer run of digits, nor its first groups alone.
TEST(WithheldValuesTest, FindsANumberWithItsGroupsJoinedOtherwise) {
  struct Case {
    std::string text;
    bool leftOut;
  };
  const std::vector<Case> cases = {
      {"4111 1111 1111 1111", true},
      {"4111111111111111", true},
      {"4111-1111-1111-1111", true},
      {"Card: 4111 1111 1111 1111.", true},
      {"4111\t1111\u00a01111 \t 1111", true},
      {"4111 - 1111\u20131111\u22121111", true},  // a spaced hyphen, an en dash, a minus sign
      {"41 11 11 11 11 11 11 11", true},
      {"4111 1111 1111 1111 2222", true},  // a match may end at a separator between groups
      {"0000-4111-1111-1111-1111", true},  // or start at one
      {"4111 1111", false},
      {"4111 1111 1111", false},
      {"44111111111111111", false},
      {"41111111111111112", false},
      {"x4111111111111111", false},
      {"4111 -- 1111 1111 1111", false},  // too long a run of separators
  };
  for (const std::string value : {"4111 1111 1111 1111", "4111111111111111", "4111-1111-1111-1111"}) {
    WithheldValues values;
    values.add(value);
    for (const Case& c : cases) EXPECT_EQ(values.leavesOut(c.text), c.leftOut) << value << " in " << c.text;
  }
  // Fewer than six digits make no number, though enough characters make a value.
  WithheldValues values;
  values.add("123-45");
  EXPECT_TRUE(values.leavesOut("code 123-45"));
  EXPECT_FALSE(values.leavesOut("code 12345"));
}

// Every form of a value is found: full-width letters and digits as their plain forms, the
// characters that show nothing left out, digit groups parted by dots too; but a date or a time
// never makes a code, as slashes, colons and commas part no groups.
TEST(WithheldValuesTest, FindsEveryFormOfAValue) {
  WithheldValues values;
  values.add("4111 1111 1111 1111");
  values.add("hunter2024x");
  values.add("152024");
  struct Case {
    std::string text;
    bool leftOut;
  };
  const std::vector<Case> cases = {
      {"\uff14\uff11\uff11\uff11 \uff11\uff11\uff11\uff11 \uff11\uff11\uff11\uff11 \uff11\uff11\uff11\uff11", true},
      {"Card 4111.1111.1111.1111", true},
      {"4111.11111111.1111", true},
      {"wifi: hun\u00adter2024x", true},
      {"wifi: hunter\u200d2024x", true},
      {"wifi: hunter\u200b2024\u2060x", true},
      {"wifi: \uff48\uff55\uff4e\uff54\uff45\uff52\uff12\uff10\uff12\uff14\uff58", true},
      {"wifi: HUNTER2024X", true},
      {"wifi: hunter2024xz", false},
      {"Due 10/15/2024, 10:15", false},
      {"15/20/24", false},
      {"15:20:24", false},
      {"15,2024", false},
      {"code 15 2024", true},
  };
  for (const Case& c : cases) EXPECT_EQ(values.leavesOut(c.text), c.leftOut) << c.text;
  // A value remembered in another form is found in the plain one.
  WithheldValues wide;
  wide.add("\uff50\uff41\uff53\uff53\u00ad\uff57\uff4f\uff52\uff44");
  EXPECT_TRUE(wide.leavesOut("the password is password"));
}

// A match is shown when it lies inside an occurrence of a text the runner typed, or when the text
// is read in the element it typed that text into and that text holds the value: reading back what
// it typed never tells whether a guess is a secret. Any other match is left out.
TEST(WithheldValuesTest, AMatchInTheRunnersOwnTextIsShown) {
  const std::string value = "alpha bravo charlie delta echo foxtrot";
  const std::string notes = "com.apple.Notes";
  struct Case {
    std::string typed, app, ref;
    std::string text, readApp, readRef;
    bool leftOut;
  };
  const std::vector<Case> cases = {
      {" alpha bravo charlie delta echo foxtrot", "", "", "Ideas: alpha bravo charlie delta echo foxtrot", "", "", false},
      {"ALPHA BRAVO CHARLIE DELTA ECHO FOXTROT", "", "", value, "", "", false},
      {"it's alpha bravo charlie delta echo foxtrot", notes, "@w1:e3",
       "Ideas: it\u2019s alpha bravo charlie delta echo foxtrot", notes, "@w1:e3", false},
      {"it's alpha bravo charlie delta echo foxtrot", notes, "@w1:e3",
       "Ideas: it\u2019s alpha bravo charlie delta echo foxtrot", notes, "@w1:e4", true},
      {"it's alpha bravo charlie delta echo foxtrot", notes, "@w1:e3",
       "Ideas: it\u2019s alpha bravo charlie delta echo foxtrot", "", "", true},
      {"it's alpha bravo charlie delta echo foxtrot", notes, "@w1:e3",
       "Ideas: it\u2019s alpha bravo charlie delta echo foxtrot", "com.apple.TextEdit", "@w1:e3", true},
      // What it typed there holds the shorter value too.
      {"it's alpha bravo charlie delta echo foxtrot", notes, "@w1:e3", "Ideas: it\u2019s delta echo foxtrot!", notes, "@w1:e3", false},
      {"Ideas: my guess alpha bravo charlie delta echo foxtrot", "", "", value, "", "", true},
      // Another copy of the value, outside the typed text, still tells.
      {"note: alpha bravo charlie delta echo foxtrot", "", "",
       "note: alpha bravo charlie delta echo foxtrot / alpha bravo charlie delta echo foxtrot", "", "", true},
      // The element's typed text holds the number in another form.
      {"4111111111111111", notes, "@w1:e3", "4111 1111 1111 1111", notes, "@w1:e3", false},
      {"4111111111111111", notes, "@w1:e3", "4111 1111 1111 1111", notes, "@w1:e4", true},
      // Typed in the element, a text that holds neither value exempts nothing there.
      {"a shopping list", notes, "@w1:e3", value, notes, "@w1:e3", true},
  };
  for (const Case& c : cases) {
    WithheldValues values;
    values.add(value);
    values.add("delta echo foxtrot");
    values.add("4111 1111 1111 1111");
    values.typed(c.typed, c.app, c.ref);
    EXPECT_EQ(values.leavesOut(c.text, c.readApp, c.readRef), c.leftOut) << c.typed << " / " << c.text << " in " << c.readRef;
  }
}

// Typed texts are kept whatever else comes and goes, until sign-out; bounded, the most recent kept.
TEST(WithheldValuesTest, KeepsTypedTextsUntilSignOut) {
  WithheldValues values;
  values.add(phrase);
  values.typed("Apple Banana Cherry Dove");
  for (int i = 0; i < 300; ++i) values.add("secret value " + std::to_string(i));
  values.add(phrase);
  EXPECT_FALSE(values.leavesOut("note: " + phrase));
  for (std::size_t i = 1; i < WithheldValues::mostTyped; ++i) values.typed("typed text " + std::to_string(i));
  EXPECT_FALSE(values.leavesOut(phrase));
  values.typed("typed text 0");
  EXPECT_TRUE(values.leavesOut(phrase));

  values.typed("Apple Banana Cherry Dove");
  values.clear();
  EXPECT_TRUE(values.empty());
  EXPECT_FALSE(values.leavesOut(phrase));
  values.add(phrase);
  EXPECT_TRUE(values.leavesOut(phrase));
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
  EXPECT_TRUE(values.leavesOut(key.substr(0, 4100) + "s"));  // the beginning needs no edge at its end
  EXPECT_FALSE(values.leavesOut(key.substr(0, 100)));
  // Bad bytes are compared as they are read, and never fail.
  values.add("\xff\xfe broken bytes");
  EXPECT_TRUE(values.leavesOut("x \xff\xfe broken bytes"));
}

// The slow, plain way, on scalars: every place of the text against every value, in both forms; a
// match is shown when an occurrence of a typed text lies around it.
class Naive {
 public:
  static std::u32string form(const std::string& text) { return testing::foldedForm(text); }

  explicit Naive(const std::string& text) : form_(form(text)) {}

  bool leavesOut(const std::vector<std::string>& values, const std::vector<std::string>& typed) const {
    for (const std::string& value : values) {
      const std::u32string v = form(value);
      const std::u32string digits = digitsOf(v);
      for (std::size_t s = 0; s < form_.size(); ++s) {
        if (!edge(s)) continue;
        if (form_.compare(s, v.size(), v) == 0 && edge(s + v.size()) && !covered(s, s + v.size(), typed)) return true;
        if (!digits.empty()) {
          const std::size_t end = digitsAt(s, digits);
          if (end != 0 && edge(end) && !covered(s, end, typed)) return true;
        }
      }
    }
    return false;
  }

 private:
  static bool separator(char32_t c) { return testing::partsDigits(c); }
  static bool digit(char32_t c) { return c >= U'0' && c <= U'9'; }

  static std::u32string digitsOf(const std::u32string& form) {
    std::u32string digits;
    int run = 0;
    for (char32_t c : form) {
      if (digit(c)) {
        digits += c;
        run = 0;
      } else if (!separator(c) || digits.empty() || ++run > 3) {
        return {};
      }
    }
    return digits.size() >= 6 && run == 0 ? digits : std::u32string();
  }

  bool edge(std::size_t at) const {
    return at == 0 || at >= form_.size() || !(continuesWord(form_[at - 1]) && continuesWord(form_[at]));
  }

  // Where the digits end when they are found from `s` on, parted by short runs of separators.
  std::size_t digitsAt(std::size_t s, const std::u32string& digits) const {
    std::size_t at = s;
    for (std::size_t k = 0; k < digits.size(); ++k) {
      for (int separators = 0; k > 0 && at < form_.size() && separator(form_[at]); ++separators, ++at) {
        if (separators == 3) return 0;
      }
      if (at >= form_.size() || form_[at] != digits[k]) return 0;
      ++at;
    }
    return at;
  }

  bool covered(std::size_t s, std::size_t e, const std::vector<std::string>& typed) const {
    for (const std::string& text : typed) {
      const std::u32string t = form(text);
      for (std::size_t at = form_.find(t); at != std::u32string::npos && at <= s; at = form_.find(t, at + 1)) {
        if (at + t.size() >= e) return true;
      }
    }
    return false;
  }

  std::u32string form_;
};

// Values that share a long beginning, end one another, repeat a word or a digit, and typed texts
// around them: the one pass answers as the slow way does, for set texts and for texts made of
// their pieces.
TEST(WithheldValuesTest, AHostileMemoryAnswersAsTheSlowWay) {
  std::string beginning;
  for (int i = 0; i < 120; ++i) beginning += "w" + std::to_string(i % 7) + " ";
  std::vector<std::string> values;
  for (int i = 0; i < 8; ++i) values.push_back(beginning + "end" + std::to_string(i));
  for (const char* v : {"one two three four five six seven", "two three four five six seven", "three four five six seven",
                        "five six seven", "six seven", "la la la", "la la la la la la", "la la la la la la la",
                        "a.b.c.d.e.f", "café crème brûlée", "111111", "1111111", "11 11 11 11", "1111-1111-1111",
                        "4111 1111 1111 1111", "1111111111111111", "hunter2024x", "11.11.11"}) {
    values.emplace_back(v);
  }
  const std::vector<std::vector<std::string>> typings = {
      {}, {"two three four five six seven eight"}, {"la la la la la la la la la la"}, {"x 1111 1111 1111 y", "a.b.c"}};
  std::vector<std::string> texts = {
      beginning + beginning + "end3",
      beginning + "end9 " + beginning + "end",
      "zero one two three four five six seven eight",
      "three four five six sevens",
      "la la la la la la la la la la la",
      "lala la la",
      "x11 11 11 11 11 11 11 11",
      "1 1 1 1 1 1",
      "11111 4111 1111 1111 1111 1",
      "x.a.b.c.d.e.f.g",
      "Café Crème Brûlée!",
      "1111\u2013 1111 \u22121111x",
  };
  const std::vector<std::string> pieces = {"one two", "three four", "five six seven", "eight", "la la", "la", "1", "11",
                                           "1111", "4111", " ", "-", " - ", "\u2013", "x", ".", "a.b", "c.d.e.f", "w3",
                                           "end2", "café crème", "brûlée", ", ", "la la la la la la la la la la",
                                           "two three four five six seven eight", "x 1111 1111 1111 y", "\uff11\uff11", "\u00ad",
                                           "1.1", "\uff4c\uff41 ", "hun\u00adter", "2024x", "\u200b"};
  std::minstd_rand random(7);
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (std::size_t n = 3 + random() % 12; n > 0; --n) text += pieces[random() % pieces.size()] + (random() % 3 == 0 ? " " : "");
    texts.push_back(std::move(text));
  }
  for (const auto& typed : typings) {
    WithheldValues memory;
    for (const std::string& v : values) memory.add(v);
    for (const std::string& t : typed) memory.typed(t);
    for (const std::string& text : texts) {
      EXPECT_EQ(memory.leavesOut(text), Naive(text).leavesOut(values, typed)) << text << " typed " << typed.size();
    }
  }
}

// A long chain of digit matches, every one inside an occurrence of a text the runner typed: the
// one pass answers as the slow way does, whether the typed text holds them all or not.
TEST(WithheldValuesTest, AChainOfDigitMatchesAnswersAsTheSlowWay) {
  std::vector<std::string> values;
  for (int ones = 6; ones < 46; ++ones) values.push_back(std::string(static_cast<std::size_t>(ones), '1'));
  const std::string typed = testing::repeat("1 ", 59) + "1";
  WithheldValues memory;
  for (const std::string& v : values) memory.add(v);
  memory.typed(typed);
  std::vector<std::string> texts = {typed, "x " + typed + " y", typed + " 1", "1 " + typed,
                                    testing::repeat("1 ", 300), testing::repeat("11 ", 100),
                                    testing::repeat("1-1.", 80), typed + "1"};
  std::minstd_rand random(11);
  for (int i = 0; i < 100; ++i) {
    std::string text;
    for (std::size_t n = 20 + random() % 120; n > 0; --n) {
      const char* pieces[] = {"1", "1", "1", " ", " ", "-", ".", "x", "11", "111111", "  "};
      text += pieces[random() % std::size(pieces)];
    }
    texts.push_back(std::move(text));
  }
  for (const std::string& text : texts) {
    EXPECT_EQ(memory.leavesOut(text), Naive(text).leavesOut(values, {typed})) << text;
  }
  EXPECT_FALSE(memory.leavesOut(typed));
  EXPECT_TRUE(memory.leavesOut("1 1 1 1 1 1 and " + typed));
}


}  // namespace
}  // namespace tovi
