#include "runner/withheld_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kit/text.h"
#include "kit/way_out_reference.h"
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

// Word edges are drawn as the script draws them and on the characters as shown; a value of letter
// and digit groups is found however its groups are joined, and a phrase however its words are
// parted. Each note is left out with the remembered value, and shown with another in its place.
TEST(WithheldValuesTest, FindsAValueInEveryScriptAndGrouping) {
  struct Case {
    std::string value, text, other;  // `other`: the same note with another value, shown
  };
  const std::vector<Case> cases = {
      {"123456", "您的验证码是123456，5分钟内有效", "您的验证码是654321，5分钟内有效"},
      {"hunter2024", "パスワードはhunter2024です", "パスワードはhunter2025です"},
      {"hunter2024", "รหัสผ่านคือhunter2024ครับ", "รหัสผ่านคือhunter2025ครับ"},
      {"123456", "인증번호는 123456입니다.", "인증번호는 654321입니다."},
      {"123456", "인증번호123456", "인증번호654321"},
      {"hunter2024", "キーhunter2024", "キーhunter2025"},
      {"密码是我的秘密", "密码是我的秘密花园吗", "密码是你的秘密花园吗"},
      {"123456", "Код №123456", "Код №654321"},
      {"hunter2024", "hunter2024™", "hunter2025™"},
      {"hunter2024", "\u24d7\u24e4\u24dd\u24e3\u24d4\u24e1 2024", "\u24d7\u24e4\u24dd\u24e3\u24d4\u24e1 2025"},
      {"hunter2024", "wifi: hunter\u200b2024", "wifi: hunter\u200b2025"},
      {"7H3K-9QPL-2XMV-4TRW", "key 7H3K 9QPL 2XMV 4TRW", "key 7H3K 9QPL 2XMV 4TRX"},
      {"7H3K-9QPL-2XMV-4TRW", "key 7H3K9QPL2XMV4TRW", "key 7H3K9QPL2XMV4TRX"},
      {"7H3K-9QPL-2XMV-4TRW", "key 7h3k\u20139qpl\u2014 2xmv4trw", "key 7h3k\u20139qpl\u2014 2xmv4trx"},
      {"7H3K9QPL2XMV4TRW", "key 7H3K-9QPL-2XMV-4TRW.", "key 7H3K-9QPL-2XMV-4TRX."},
      {"hunter2024", "wifi: hunter 2024", "wifi: hunter 2025"},
      {"correct horse battery staple", "correct-horse-battery-staple", "correct-horse-battery-stable"},
      {"correct horse battery staple", "correct, horse, battery, staple", "correct, horse, battery, stable"},
      {"correct horse battery staple", "1. correct 2. horse 3. battery 4. staple", "1. correct 2. horse 3. battery 4. stable"},
      {"correct horse battery staple", "correct / horse / battery / staple", "correct / horse / battery / stable"},
      {"4111.1111.1111", "card 411111111111", "card 411111111112"},
  };
  for (const Case& c : cases) {
    WithheldValues values;
    values.add(c.value);
    EXPECT_TRUE(values.leavesOut(c.text)) << c.value << " in " << c.text;
    EXPECT_FALSE(values.leavesOut(c.other)) << c.value << " in " << c.other;
  }
  // Still no edge inside a word of letters and digits, nor a symbol that folds to letters taken
  // for them; one word of letters is found only as it is; dates and amounts part no digit groups.
  struct Shown {
    std::string value, text;
  };
  const std::vector<Shown> shown = {
      {"123456", "code123456"},
      {"123456", "コード123456x"},
      {"hunter", "\u2460hunter"},
      {"hunter", "hun ter"},
      {"hunter", "hun-ter"},
      {"20240315", "2024.03.15"},
      {"150324", "15.03.24"},
      {"123456", "1234.56"},
      {"2024.03.15", "20240315"},
      {"correct horse battery staple", "correct horse battery staples"},
      {"correct horse battery staple", "xcorrect horse battery staple"},
      {"correct horse battery staple", "correct horse battery staple2"},
      {"alpha bravo", "alpha, bravo"},
  };
  for (const Shown& c : shown) {
    WithheldValues values;
    values.add(c.value);
    EXPECT_FALSE(values.leavesOut(c.text)) << c.value << " in " << c.text;
  }
}

// A run of marks past the stream-safe limit is not reordered: such a text is left out, and one of
// ordinary runs still answers exactly.
TEST(WithheldValuesTest, ALongRunOfMarksIsLeftOut) {
  WithheldValues values;
  values.add("hunter2024");
  EXPECT_TRUE(values.leavesOut("a" + testing::repeat("\u0301", 31)));
  EXPECT_FALSE(values.leavesOut("a" + testing::repeat("\u0301", 30) + " b"));
  EXPECT_FALSE(values.leavesOut(testing::repeat("a\u0316\u0301 ", 1000)));
  WithheldValues marked;
  marked.add("cafe\u0301\u0316 cre\u0300me");
  EXPECT_TRUE(marked.leavesOut("Caf\u00e9\u0316 cr\u00e8me"));  // in canonical order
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

// A text is found short of every value by its bytes only where folding cannot lengthen it: a value
// regrouped takes fewer bytes than as kept, and a letter that folds to more than it shows does too.
TEST(WithheldValuesTest, AShortTextIsMeasuredInItsFoldedForm) {
  WithheldValues key;
  key.add("7H3K-9QPL");
  EXPECT_TRUE(key.leavesOut("7h3k9qpl"));
  EXPECT_FALSE(key.leavesOut("7h3k9qp"));
  WithheldValues digraphs;
  digraphs.add("\u01c6\u01c6\u01c6");  // six letters when folded, in twelve bytes
  EXPECT_TRUE(digraphs.leavesOut("\u01c6\u01c6\u01c6"));
  EXPECT_TRUE(digraphs.leavesOut("d\u017ed\u017ed\u017e"));
  EXPECT_FALSE(digraphs.leavesOut("d\u017ed\u017e"));
}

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
                        "4111 1111 1111 1111", "1111111111111111", "hunter2024x", "11.11.11", "111.111.111",
                        "7H3K-9QPL-2XMV", "la-la la", "密码是我的秘密", "인증번호 123456", "x1 x1 x1", "no tm no"}) {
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
                                           "1.1", "\uff4c\uff41 ", "hun\u00adter", "2024x", "\u200b", "111.", "7h3k",
                                           "9QPL", "2xmv", "密码", "是我的", "秘密", "인증번호", "123456", "입니다", "\u2116",
                                           "\u2122", "no", "tm", "\u24d7\u24e4", "\u2460", ", ", "1. ", "\u30fc", "x1", "\u0301", "\u0316"};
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
      EXPECT_EQ(memory.leavesOut(text), testing::PlainWayOut(text).leavesOut(values, typed)) << text << " typed " << typed.size();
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
    EXPECT_EQ(memory.leavesOut(text), testing::PlainWayOut(text).leavesOut(values, {typed})) << text;
  }
  EXPECT_FALSE(memory.leavesOut(typed));
  EXPECT_TRUE(memory.leavesOut("1 1 1 1 1 1 and " + typed));
}


}  // namespace
}  // namespace tovi
