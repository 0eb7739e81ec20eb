/*
 * Checks how an option is chosen in a page's list by typing, with a scripted driver and a test
 * clock in place of a real desktop. Two small tables cover the text comparisons; the rest runs the
 * runner's coroutines through the fixture, which scripts what the list reads as and how it changes
 * after a key. The outcomes follow one rule: a stop or a misplaced keyboard is a failure while no
 * key has gone in, and unknown once one has.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/desktop_builders.h"
#include "kit/page_rig.h"
#include "kit/runner_access.h"
#include "kit/runner_rig.h"
#include "runner/command_runner.h"
#include "runner/runner_texts.h"

namespace tovi {
namespace {

namespace texts = runner_texts;
using testing::PageRig;
using Access = RunnerAccess;
using Lines = std::vector<std::string>;
using Value = std::optional<std::string>;

using testing::failed;
using testing::ok;
using testing::unknown;

TEST(HoldsTest, Table) {
  struct Case {
    std::string value, option, before;
    bool holds;
  };
  // An exact match after trimming is enough by itself. A looser one, by case or punctuation,
  // counts only if the value changed: "(555) 123-4567" holds 5551234567 when it was empty before,
  // but not when it already read that way.
  const std::vector<Case> cases = {
      {"New York", "New York", "Ohio", true},
      {" New York\n", "New York", " New York\n", true},  // equal after trimming, even when unchanged
      {"new york", "New York", "Ohio", true},            // case ignored
      {"new york", "New York", "new york", false},       // unchanged, and only the same ignoring case
      {"(555) 123-4567", "5551234567", "", true},
      {"(555) 123-4567", "5551234567", "(555) 123-4567", false},
      {"New Jersey", "New York", "Ohio", false},
  };
  for (const Case& c : cases) EXPECT_EQ(holds(c.value, c.option, c.before), c.holds) << c.value << " / " << c.option;
}

TEST(FirstWordTest, Table) {
  // Leading blanks are skipped, a no-break space ends a word like a plain one, and a text of
  // blanks alone gives an empty word.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Saint Louis", "Saint"}, {"Paris", "Paris"},     {"New\tYork", "New"}, {"São Paulo", "São"},
      {"a\u00a0b", "a"},          {"   \n", ""},          {"", ""},             {"Rio\n", "Rio"},
  };
  for (const auto& [text, word] : cases) EXPECT_EQ(firstWord(text), word) << text;
}

class ListsTest : public ::testing::Test {
 protected:
  PageRig rig;

  DriverOutcome choose(const std::string& ref, const std::string& option) {
    return rig.run(Access::choose(rig.runner(), rig.safari, ref, option));
  }
  // Each value answers one read, and the last then answers for good. `values` must not be empty,
  // because back() is called on it. Clearing first drops answers left from an earlier script.
  void reads(const std::string& ref, std::vector<Value> values) {
    rig.driver->values.clear(ref);
    for (const Value& value : values) rig.driver->values.then(ref, value);
    rig.driver->values.always(ref, values.back());
  }
  // The list shows `value` once the n-th key event has gone in.
  void after(int n, const std::string& ref, std::string value) {
    // The number n counts on through the whole test, even after calls.clear(), so a second script
    // in one test starts after the keys of the first. The captures are copies because the callback
    // runs after this method has returned.
    rig.driver->on("typeKeys", n, [this, ref, value](const testing::DriverCall&) {
      rig.driver->values.clear(ref).always(ref, value);
    });
  }
  Value steady(std::vector<Value> values, Value expected) {
    reads("@w1:e2", std::move(values));
    return rig.run(Access::steady(rig.runner(), "@w1:e2", std::move(expected)));
  }
  Value changed(std::vector<Value> values, std::string from) {
    reads("@w1:e2", std::move(values));
    return rig.run(Access::changed(rig.runner(), "@w1:e2", std::move(from)));
  }
};

TEST_F(ListsTest, SteadyAndChanged) {
  // Two equal reads in a row settle the value: A, B, B needs exactly three.
  EXPECT_EQ(steady({"A", "B", "B"}, std::nullopt), "B");
  EXPECT_EQ(rig.driver->count("value"), 3);
  EXPECT_EQ(steady({std::nullopt, std::nullopt, "B"}, std::nullopt), "B");
  // The script would answer B again on a ninth read and so settle, which means steady has to give
  // up within eight.
  EXPECT_EQ(steady({"A", "B", "A", "B", "A", "B", "A", "B"}, std::nullopt), std::nullopt);

  // Only the expected value, never twice in a row: the element is gone once the list closed.
  const std::vector<Value> flicker = {std::nullopt, "X", std::nullopt, "X", std::nullopt, "X", std::nullopt, "X"};
  rig.driver->outcomes.then("focus @w1:e2", DriverOutcome::StaleRef{});
  // X is accepted without a repeat because it was expected, no other value was seen and the focus
  // call found the element gone.
  EXPECT_EQ(steady(flicker, "X"), "X");
  EXPECT_EQ(steady(flicker, "X"), std::nullopt);  // still there: no verdict
  EXPECT_EQ(steady(flicker, std::nullopt), std::nullopt);
  rig.driver->outcomes.then("focus @w1:e2", DriverOutcome::StaleRef{});
  rig.driver->calls.clear();
  EXPECT_EQ(steady({std::nullopt, "X", "Y", std::nullopt, "X", std::nullopt, "X", std::nullopt}, "X"), std::nullopt);
  EXPECT_EQ(rig.driver->count("focus"), 0);  // another value was seen

  rig.driver->calls.clear();
  // Unreadable answers and the old value are passed over, so B comes from the fourth read. If
  // nothing changes the old value is returned, and nullopt only if no read succeeded.
  EXPECT_EQ(changed({std::nullopt, "A", std::nullopt, "B"}, "A"), "B");
  EXPECT_EQ(rig.driver->count("value"), 4);
  EXPECT_EQ(changed({"A"}, "A"), "A");
  EXPECT_EQ(changed({std::nullopt}, "A"), std::nullopt);
  EXPECT_EQ(changed({"B", std::nullopt}, "A"), "B");
}

TEST_F(ListsTest, AListShowingTheOptionTakesNoKey) {
  reads(PageRig::stateRef, {" New York "});
  EXPECT_EQ(choose(PageRig::stateRef, "New York"), ok);
  reads(PageRig::stateRef, {std::nullopt});
  EXPECT_EQ(choose(PageRig::stateRef, "New York"), failed(texts::listUnreadable));
  rig.driver->outcomes.then("focus @w1:e6", DriverOutcome::StaleRef{});
  EXPECT_EQ(choose(PageRig::stateRef, "New York"), DriverOutcome::StaleRef{});
  EXPECT_TRUE(rig.keyEventsFrom().empty());

  reads(PageRig::stateRef, {"Ohio"});
  // The stop comes before any key, so the outcome is a definite failure.
  Access::halted(*rig.runner()) = []() -> Task<bool> { co_return true; };
  EXPECT_EQ(choose(PageRig::stateRef, "New York"), failed(texts::stopped));
  EXPECT_TRUE(rig.keyEventsFrom().empty());
}

TEST_F(ListsTest, OpenListsTakeTheWholeOption) {
  // The two equal reads settle the starting value, Paris. The later "new york" holds the option
  // despite its case because it differs from that start.
  reads(PageRig::cityRef, {"Paris", "Paris", std::nullopt, "new york"});
  EXPECT_EQ(choose(PageRig::cityRef, "New York"), ok);
  EXPECT_EQ(rig.keyEventsFrom(), (Lines{"typeKeys com.apple.Safari New York apart into"}));

  rig.driver->calls.clear();
  reads(PageRig::cityRef, {"Paris"});
  EXPECT_EQ(choose(PageRig::cityRef, "New York"), unknown);  // never differs
  EXPECT_EQ(rig.driver->count("value"), 7);

  reads(PageRig::cityRef, {"Paris"});
  rig.driver->outcomes.then("typeKeys com.apple.Safari", failed("The keyboard moved, so nothing was typed."));
  EXPECT_EQ(choose(PageRig::cityRef, "New York"), failed("The keyboard moved, so nothing was typed."));
  rig.driver->outcomes.then("typeKeys com.apple.Safari", unknown);
  EXPECT_EQ(choose(PageRig::cityRef, "New York"), unknown);
}

TEST_F(ListsTest, ClosedListsStepByTypeAhead) {
  reads(PageRig::stateRef, {"Alabama"});
  after(1, PageRig::stateRef, "New Hampshire");
  after(2, PageRig::stateRef, "New Jersey");
  after(3, PageRig::stateRef, "New Mexico");
  after(4, PageRig::stateRef, "New York");
  EXPECT_EQ(choose(PageRig::stateRef, "New York"), ok);
  // The first word moves the list to New Hampshire, then each single N moves it one item on: New
  // Jersey, New Mexico, New York.
  EXPECT_EQ(rig.keyEventsFrom(), (Lines{"typeKeys com.apple.Safari New apart into",
                                        "typeKeys com.apple.Safari N apart into",
                                        "typeKeys com.apple.Safari N apart into",
                                        "typeKeys com.apple.Safari N apart into"}));

  // A pop-up button, whose items beginning with N never include the option.
  rig.driver->calls.clear();
  reads(PageRig::countryRef, {"Austria"});
  // Numbering goes on from the four keys above. Nepal, Norway and Nepal again: the repeated value
  // shows that the list has gone round, so three keys end it.
  after(5, PageRig::countryRef, "Nepal");
  after(6, PageRig::countryRef, "Norway");
  after(7, PageRig::countryRef, "Nepal");
  EXPECT_EQ(choose(PageRig::countryRef, "New Zealand"), unknown);
  EXPECT_EQ(rig.keyEventsFrom().size(), 3u);
  EXPECT_EQ(rig.driver->calls.back().op, "value");  // it ended on the value seen before
}

TEST_F(ListsTest, AListThatNeverReachesTheOptionEndsAtTheDeadline) {
  reads(PageRig::stateRef, {"Alabama"});
  // The values all differ, so no repeat can end the stepping early and only the deadline is left
  // to do it.
  for (int n = 1; n <= 61; ++n) after(n, PageRig::stateRef, "Item " + std::to_string(n));
  rig.driver->takes["value"] = std::chrono::seconds(1);
  const Duration start = rig.clock.elapsed();
  EXPECT_EQ(choose(PageRig::stateRef, "Zanzibar"), unknown);
  const int keys = static_cast<int>(rig.keyEventsFrom().size());
  EXPECT_LT(keys, 60);  // the time limit ended it, not the count of passes
  EXPECT_GE(rig.clock.elapsed() - start, std::chrono::seconds(30));
  EXPECT_LT(rig.clock.elapsed() - start, std::chrono::seconds(45));
  // After the last key only reads came: the deadline was found at the start of the next pass.
  auto last = std::ranges::find_if(rig.driver->calls.rbegin(), rig.driver->calls.rend(),
                                   [](const testing::DriverCall& call) { return call.op == "typeKeys"; });
  // base() of a reverse iterator points one past the element found, so the loop starts at the call
  // after the last key.
  for (auto call = last.base(); call != rig.driver->calls.end(); ++call) EXPECT_EQ(call->op, "value");
}

TEST_F(ListsTest, AStopWhileSteppingIsUnknownAndTypesNoMore) {
  reads(PageRig::stateRef, {"Alabama"});
  for (int n = 1; n <= 10; ++n) after(n, PageRig::stateRef, "Item " + std::to_string(n));
  auto asked = std::make_shared<int>(0);
  auto stoppedAt = std::make_shared<std::size_t>(0);
  auto driver = rig.driver;
  // The first five questions are answered no and the later ones yes. The count of driver calls is
  // kept at the first yes, with zero meaning not yet set, so that keys typed after it can be told
  // apart.
  Access::halted(*rig.runner()) = [asked, stoppedAt, driver]() -> Task<bool> {
    if (++*asked < 6) co_return false;
    if (*stoppedAt == 0) *stoppedAt = driver->calls.size();
    co_return true;
  };
  EXPECT_EQ(choose(PageRig::stateRef, "New York"), unknown);  // not "Tovi was stopped."
  ASSERT_GT(*stoppedAt, 0u);
  EXPECT_FALSE(rig.keyEventsFrom().empty());
  EXPECT_EQ(rig.keyEventsFrom(*stoppedAt), Lines{});
}

TEST_F(ListsTest, NoKeyOnceTheKeyboardLeftTheList) {
  // Not in the page at the start: nothing is typed.
  WindowLook bars = PageRig::inPage();
  bars.focusInPage = false;
  rig.looksFromNowOn(bars);
  reads(PageRig::stateRef, {"Alabama"});
  EXPECT_EQ(choose(PageRig::stateRef, "New York"), failed(texts::keyboardNotInPage));
  EXPECT_TRUE(rig.keyEventsFrom().empty());

  // The keyboard moves into a frame after the first word: eight tries, then unknown.
  WindowLook frame = PageRig::inPage();
  frame.focusInPage = false;
  frame.focusInFrame = frame.focusKnownInFrame = true;
  rig.looksFromNowOn(PageRig::inPage());
  rig.driver->on("typeKeys", 1, [this, frame](const testing::DriverCall&) {
    rig.driver->values.clear(PageRig::stateRef).always(PageRig::stateRef, "New Hampshire");
    rig.looksFromNowOn(frame);
  });
  rig.driver->calls.clear();
  EXPECT_EQ(choose(PageRig::stateRef, "New York"), unknown);
  EXPECT_EQ(rig.keyEventsFrom(), (Lines{"typeKeys com.apple.Safari New apart into"}));
  // One focus call before the first word and the eight tries after it make nine.
  EXPECT_EQ(rig.driver->count("focus"), 9);
}

}  // namespace
}  // namespace tovi
