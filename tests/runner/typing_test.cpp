/*
 * Drives the runner's typing steps against a scripted driver and compares both the outcome and the
 * calls the driver saw. typeInPage reads the field and takes the keyboard, selects all when
 * replacing, types, then reads the field back for its verdict; keyboardIsIn tells whether the
 * keyboard is still in the page's field. Values, looks and focus answers are scripted in the order
 * they are consumed, so one more or one fewer read in the runner shifts what later calls get. A
 * failed outcome means the field was left untouched; once it may have changed, a missing proof
 * gives unknown.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/batch_caller.h"
#include "kit/desktop_builders.h"
#include "kit/page_rig.h"
#include "kit/result_print.h"
#include "kit/runner_access.h"
#include "kit/runner_rig.h"
#include "kit/text.h"
#include "runner/command_runner.h"
#include "runner/runner_texts.h"

namespace tovi {
namespace {

namespace texts = runner_texts;
using testing::PageRig;
using Access = RunnerAccess;
using Lines = std::vector<std::string>;

using testing::failed;
using testing::ok;
using testing::unknown;
// The first text quotes the read and the second does not; the list holds the read in full even
// where the quote cuts it.
DriverOutcome differsFrom(std::string_view read) {
  return DriverOutcome::Differs{runner_texts::readsDifferently(read), std::string(runner_texts::readsDifferentlyUnquoted),
                                {std::string(read)}};
}

// Texts are the same when they match after trimming and without regard to case. Failing that, the
// digit rule may apply: if wanted is digits only, at least five of them, the marks that group a
// number are dropped from value. So 12 345 equals 12345, while 12 34 is too short to equal 1234
// and a minus sign at either end rules a match out.
TEST(IsSameTest, CaseAndTheDigitRule) {
  struct Case {
    std::string value;
    std::string wanted;
    bool same;
  };
  const std::vector<Case> cases = {
      {"Paris", "paris", true},
      {"  Paris\n", "PARIS ", true},  // trimmed on both sides
      {"Pariss", "Paris", false},
      {"(555) 123-4567", "5551234567", true},   // a phone number
      {"555 12 34", "5551234", true},           // seven digits in groups
      {"01/02/2024", "01022024", true},         // a date
      {"555\u00a01234", "5551234", true},       // a no-break space
      {"(12345)", "12345", false},              // looks negative
      {"-12345", "12345", false},
      {"12345-", "12345", false},
      {"1 (-2345", "12345", false},
      {"123.45", "12345", false},               // a full stop is no number mark
      {"12 34", "1234", false},                 // four digits are too short for the rule
      {"1234", "1234", true},                   // but equal texts are equal
      {"12 345", "12345", true},
      {"12 346", "12345", false},               // other digits
      {"12a345", "12345", false},
      {"123456", "12345", false},
      {"12 345", "12 345", true},
      {"12345", "12 345", false},               // the wanted text must be digits only
      {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isSame(c.value, c.wanted), c.same) << c.value << " / " << c.wanted;
}

// A combobox can be typed into unless readonly is among its states, wherever it stands in the
// list. readonly changes nothing for a role that is no list, such as textfield.
TEST(IsClosedListTest, Roles) {
  auto node = [](std::string role, std::optional<std::vector<std::string>> states = std::nullopt) {
    return std::optional<MacNode>(MacNode{.role = std::move(role), .states = std::move(states)});
  };
  EXPECT_FALSE(isClosedList(std::nullopt));
  EXPECT_TRUE(isClosedList(node("popupbutton")));
  EXPECT_TRUE(isClosedList(node("popup_button")));
  EXPECT_TRUE(isClosedList(node("listbox")));
  EXPECT_FALSE(isClosedList(node("combobox")));
  EXPECT_FALSE(isClosedList(node("combobox", std::vector<std::string>{"focused"})));
  EXPECT_TRUE(isClosedList(node("combobox", std::vector<std::string>{"focused", "readonly"})));
  EXPECT_FALSE(isClosedList(node("ComboBox", std::vector<std::string>{"readonly"})));  // roles compare exactly
  EXPECT_FALSE(isClosedList(node("textfield", std::vector<std::string>{"readonly"})));
}

class TypingTest : public ::testing::Test {
 protected:
  PageRig rig;

  DriverOutcome typeInPage(const std::string& ref, const std::string& text, bool replacing) {
    return rig.run(Access::typeInPage(rig.runner(), rig.safari, ref, text, replacing));
  }
  std::optional<WindowLook> keyboardIsIn(const std::string& ref) {
    return rig.run(Access::keyboardIsIn(rig.runner(), rig.safari, ref));
  }
  // The field's reads, in order; the last one answers for good.
  void reads(const std::string& ref, std::vector<std::optional<std::string>> values) {
    // Values queue up behind whatever an earlier call left for the same ref, so the loops that
    // reuse a ref clear it first. The list must not be empty, since back() needs an element.
    for (const auto& value : values) rig.driver->values.then(ref, value);
    rig.driver->values.always(ref, values.back());
  }
};

TEST_F(TypingTest, KeyboardIsInOnlyAFieldOfTheSameTrustedPage) {
  ASSERT_TRUE(keyboardIsIn(PageRig::nameRef));
  EXPECT_EQ(rig.driver->log(), (Lines{"look com.apple.Safari - pages", "hasKeyboard @w1:e3"}));

  // The address bar was read outside the page: no look is even taken.
  rig.driver->calls.clear();
  EXPECT_FALSE(keyboardIsIn(PageRig::addressRef));
  EXPECT_TRUE(rig.driver->calls.empty());

  struct Case {
    std::string what;
    std::function<void(WindowLook&)> change;
  };
  // Each change spoils an otherwise good look, and all but one must make keyboardIsIn come back
  // empty. The exception is another address on the same site.
  const std::vector<Case> cases = {
      {"another page of the tab", [](WindowLook& l) { l.pages = {"https://other.example/"}; }},
      {"the same site, another address", [](WindowLook& l) { l.pages = {"https://shop.example/cart"}; }},
      {"another window", [](WindowLook& l) { l.window = testing::elementId("win-2"); }},
      {"a secure field", [](WindowLook& l) { l.focusIsSecure = true; }},
      {"a field labelled as a card number", [](WindowLook& l) { l.focusLabels = {{"", "Card number", "Checkout"}}; }},
      {"labels that cannot be read", [](WindowLook& l) { l.focusLabels = std::nullopt; }},
      {"a frame", [](WindowLook& l) {
         l.focusInPage = false;
         l.focusInFrame = l.focusKnownInFrame = true;
       }},
      {"the browser's own bars", [](WindowLook& l) { l.focusInPage = false; }},
      {"another window has the keyboard", [](WindowLook& l) { l.hasKeyboard = false; }},
      {"a blocked page", [](WindowLook& l) { l.pages = {"https://www.bank.test/login"}; }},
      {"pages unknown", [](WindowLook& l) { l.pages = std::nullopt; }},
  };
  for (const Case& c : cases) {
    WindowLook look = PageRig::inPage();
    c.change(look);
    rig.looksFromNowOn(look);
    const bool sameSite = c.what == "the same site, another address";
    EXPECT_EQ(keyboardIsIn(PageRig::nameRef).has_value(), sameSite) << c.what;  // a home is its window and sites
  }
  rig.looksFromNowOn(PageRig::inPage());
  // The look is good again here, so what fails is the field itself: it does not hold the keyboard.
  rig.driver->keyboards.always(PageRig::nameRef, false);
  EXPECT_FALSE(keyboardIsIn(PageRig::nameRef));
  rig.driver->looks.clear(rig.safari.bundleId);
  EXPECT_FALSE(keyboardIsIn(PageRig::notesRef));  // no window at all
}

TEST_F(TypingTest, FocusWithoutWindows) {
  // With no window to judge, focusIsInFrame answers true and focusIsInPage false: each gives the
  // answer that holds typing back.
  rig.driver->looks.clear(rig.safari.bundleId);
  EXPECT_TRUE(rig.run(Access::focusIsInFrame(rig.runner(), rig.safari)));
  EXPECT_FALSE(rig.run(Access::focusIsInPage(rig.runner(), rig.safari)));
  rig.looksFromNowOn(PageRig::inPage());
  EXPECT_FALSE(rig.run(Access::focusIsInFrame(rig.runner(), rig.safari)));
  EXPECT_TRUE(rig.run(Access::focusIsInPage(rig.runner(), rig.safari)));
  EXPECT_EQ(rig.driver->log().back(), "look com.apple.Safari - nopages");
}

TEST_F(TypingTest, TakeKeyboard) {
  auto take = [this] { return rig.run(Access::takeKeyboard(rig.runner(), rig.notes, "@w1:e2")); };
  rig.driver->looks.always(rig.notes.bundleId, {testing::frontLook()});
  rig.driver->keyboards.always("@w1:e2", true);
  EXPECT_EQ(take(), ok);
  EXPECT_EQ(rig.driver->actingCalls(), Lines{});  // it held the keyboard already

  // Focusing gives the keyboard on the third check.
  rig.driver->calls.clear();
  // The first false answers the check before focusing, the next two the first checks after it, and
  // the standing true the third, so hasKeyboard is called four times.
  rig.driver->keyboards.clear("@w1:e2").then("@w1:e2", false).then("@w1:e2", false).then("@w1:e2", false);
  rig.driver->keyboards.always("@w1:e2", true);
  rig.driver->outcomes.then("focus @w1:e2", unknown);  // unknown focusing still goes on
  EXPECT_EQ(take(), ok);
  EXPECT_EQ(rig.driver->count("hasKeyboard"), 4);
  EXPECT_TRUE(rig.keyEventsFrom().empty());

  rig.driver->keyboards.clear("@w1:e2").always("@w1:e2", false);
  rig.driver->outcomes.then("focus @w1:e2", DriverOutcome::StaleRef{});
  rig.driver->calls.clear();
  EXPECT_EQ(take(), DriverOutcome::StaleRef{});
  EXPECT_EQ(rig.driver->count("hasKeyboard"), 1);  // no check after the failed focus

  // The keyboard never comes: four checks a settle apart, nothing typed.
  rig.driver->calls.clear();
  // One check comes before focusing and four after it, hence five calls. Three settles lie between
  // four checks, so no time is spent waiting after the last one.
  const Duration start = rig.clock.elapsed();
  EXPECT_EQ(take(), failed(texts::couldntTakeKeyboard));
  EXPECT_EQ(rig.driver->count("hasKeyboard"), 5);
  EXPECT_EQ(rig.clock.elapsed() - start, 3 * rig.settle);
  EXPECT_TRUE(rig.keyEventsFrom().empty());

  // A stop between checks.
  Access::halted(*rig.runner()) = []() -> Task<bool> { co_return true; };
  // The keyboard is still scripted never to come, so the text tells the two endings apart: the
  // stop is reported before the checks run out.
  EXPECT_EQ(take(), failed(texts::stopped));
}

TEST_F(TypingTest, ReplacingWithTheSameTextTypesNothing) {
  reads(PageRig::nameRef, {"  Ann Lee \n"});
  EXPECT_EQ(typeInPage(PageRig::nameRef, "Ann Lee", true), ok);
  EXPECT_TRUE(rig.keyEventsFrom().empty());
}

TEST_F(TypingTest, WordsAreNotTypedIntoAClosedList) {
  // New York is refused before a key goes out. Texas, a single word, is typed with its characters
  // apart, and the read-back then confirms it.
  reads(PageRig::stateRef, {"Ohio"});
  EXPECT_EQ(typeInPage(PageRig::stateRef, "New York", true), failed(texts::isAList));
  EXPECT_TRUE(rig.keyEventsFrom().empty());

  reads(PageRig::stateRef, {"Ohio", "Texas"});
  EXPECT_EQ(typeInPage(PageRig::stateRef, "Texas", true), ok);
  EXPECT_EQ(rig.keyEventsFrom(), (Lines{"press cmd+a Safari", "typeKeys com.apple.Safari Texas apart into"}));
}

TEST_F(TypingTest, TextFieldsTakeChunksOtherFieldsOneCharacterAtATime) {
  reads(PageRig::nameRef, {"", "Ann"});
  EXPECT_EQ(typeInPage(PageRig::nameRef, "Ann", false), ok);
  reads(PageRig::notesRef, {"", "Ann"});
  EXPECT_EQ(typeInPage(PageRig::notesRef, "Ann", false), ok);
  // An element read in the page but no longer in the runner's latest read.
  Access::latest(*rig.runner()).at("com.apple.Safari").byRef.erase(PageRig::cityRef);
  // With the element gone from the latest read its role is not known, so it is typed one character
  // at a time, like a field that is not a plain text field.
  reads(PageRig::cityRef, {"", "Ann"});
  EXPECT_EQ(typeInPage(PageRig::cityRef, "Ann", false), ok);
  EXPECT_EQ(rig.keyEventsFrom(), (Lines{"typeKeys com.apple.Safari Ann chunks into",
                                        "typeKeys com.apple.Safari Ann apart into",
                                        "typeKeys com.apple.Safari Ann apart into"}));
}

TEST_F(TypingTest, ClearingAFieldSelectsAllAndDeletes) {
  // The second hello is an unchanged read that has to be waited out before the empty one gives ok.
  reads(PageRig::nameRef, {"hello", "hello", ""});
  EXPECT_EQ(typeInPage(PageRig::nameRef, "", true), ok);
  EXPECT_EQ(rig.driver->actingCalls(), (Lines{"focus @w1:e3", "press cmd+a Safari", "press delete Safari"}));
  // The keyboard is found in the field before each key press.
  const Lines log = rig.driver->log();
  auto at = [&log](const std::string& line) { return std::ranges::find(log, line) - log.begin(); };
  EXPECT_EQ(log[at("press cmd+a Safari") - 1], "hasKeyboard @w1:e3");
  EXPECT_EQ(log[at("press delete Safari") - 1], "hasKeyboard @w1:e3");
}

TEST_F(TypingTest, ReadBackVerdicts) {
  struct Case {
    std::string what;
    std::string text;
    bool replacing;
    std::vector<std::optional<std::string>> reads;  // the first is the value before typing
    DriverOutcome outcome;
  };
  // Written out in full, so that a change in the wording is noticed; the other cases build the
  // text with readsDifferently.
  const DriverOutcome differs = DriverOutcome::Differs{
      "The text went in, but the field reads differently: Hello Wrld. No Return was pressed. Look at the field "
      "before going on.",
      std::string(texts::readsDifferentlyUnquoted), {"Hello Wrld"}};
  // The last read decides. Bob, then Al five times, then nothing uses up seven reads and ends in
  // unknown, although Al differed from Bob. Added text can fall short: hello wor has 9 characters,
  // fewer than the 5 + 5 of hello and world. With a tab in the text, a reading that would
  // otherwise be Differs is unknown.
  const std::vector<Case> cases = {
      {"added to a text", "world", false, {"hello", "hello world"}, ok},
      {"added, read late", "world", false, {"hello", std::nullopt, "hello", "hello world"}, ok},
      {"added, but too short", "world", false, {"hello", "hello wor"}, differsFrom("hello wor")},
      {"added to an empty field", "World", false, {"", "world"}, ok},
      {"added to an empty field, read otherwise", "World", false, {"", "World!"}, differsFrom("World!")},
      {"replaced", "Ann", true, {"Bob", "Bob", " Ann "}, ok},
      {"read back as formatted digits", "5551234567", true, {"old", "(555) 123-4567"}, ok},
      {"read back as formatted digits, added", "5551234567", false, {"", "555-123-4567"}, ok},
      {"the old value six times", "Ann", true, {"Bob"}, unknown},
      {"no value at the end", "Ann", true, {"Bob", "Al", "Al", "Al", "Al", "Al", std::nullopt}, unknown},
      {"changed into something else", "Hello World", false, {"", "Hello Wrld"}, differs},
      {"changed, with a tab in the text", "Hello\tWorld", false, {"", "Hello Wrld"}, unknown},
  };
  for (const Case& c : cases) {
    rig.driver->values.clear(PageRig::nameRef);
    reads(PageRig::nameRef, c.reads);
    rig.driver->calls.clear();
    EXPECT_EQ(typeInPage(PageRig::nameRef, c.text, c.replacing), c.outcome) << c.what;
    EXPECT_LE(rig.driver->count("value"), 7) << c.what;
  }
}

TEST_F(TypingTest, DiffersQuotesTheReadCut) {
  const std::string long_ = testing::repeat("x", 130);
  reads(PageRig::nameRef, {"", long_});
  const DriverOutcome outcome = typeInPage(PageRig::nameRef, "Hello", false);
  EXPECT_EQ(outcome, differsFrom(long_));
  EXPECT_NE(outcome.as<DriverOutcome::Differs>()->text.find(testing::repeat("x", 120) + ". No Return"),
            std::string::npos);
  // A reading that differs does not end the wait early, since the right value may still arrive:
  // one read before typing plus all six after it.
  EXPECT_EQ(rig.driver->count("value"), 7);
}

// The quote is the desktop's text: the way out judges the whole read as any read, once the step
// noted what it typed there, so that text stays the runner's own. A field that holds a value
// withheld from a secret field is not quoted, even where the quote's cut would lose it.
TEST_F(TypingTest, AlteredQuotesOnlyWhatTheWayOutShows) {
  Access::withheldValues(*rig.runner()).add("hunter2024x");
  testing::BatchCaller caller;
  caller->running = {rig.safari};
  const std::string unquoted(texts::readsDifferentlyUnquoted);
  // 30 times five characters puts the withheld value at position 150, past the 120 that the quote
  // keeps.
  const std::string past = testing::repeat("word ", 30) + "hunter2024x it\u2019s fine";
  struct Case {
    std::string what;
    std::string text;
    std::string read;
    std::string shown;
  };
  // In this order: each typed text stays noted in the field for the cases after it.
  const std::vector<Case> cases = {
      {"a remembered value beside the typed text", " it's fine", "wifi: hunter2024x it\u2019s fine", unquoted},
      {"the value past the quote's cut", " it's fine", past, unquoted},
      {"no remembered value", " it's fine", "wifi: home it\u2019s fine", texts::readsDifferently("wifi: home it\u2019s fine")},
      {"the value is in the typed text", " hunter2024x's", "hunter2024x\u2019s",
       texts::readsDifferently("hunter2024x\u2019s")},
  };
  for (const Case& c : cases) {
    rig.driver->values.clear(PageRig::nameRef);
    reads(PageRig::nameRef, {"", c.read});
    // A whole batch is run, not typeInPage alone, because the quote is judged on the batch's way
    // out. In the last case the read has a curly apostrophe where a straight one was typed; the
    // text still counts as the runner's own, so it is quoted although it holds the withheld value.
    const MacResult result = rig.run(caller.run(rig.runner(), {MacAction::Type{rig.safari.bundleId, PageRig::nameRef, c.text, false}}));
    EXPECT_EQ(result, MacResult(MacResult::Altered{0, c.shown})) << c.what;
  }
  // The quote alone, cut, would not have told.
  EXPECT_EQ(texts::readsDifferently(past).find("hunter2024x"), std::string::npos);
}

TEST_F(TypingTest, FailedOnlyWhileTheFieldIsUntouched) {
  struct Case {
    std::string what;
    bool replacing;
    std::string scriptKey;
    DriverOutcome scripted;
    DriverOutcome outcome;
  };
  const DriverOutcome moved = failed("The keyboard moved, so nothing was typed.");
  // The same refusal to type is failed when nothing was selected and unknown after select-all,
  // when the field may already have been changed. A select-all that fails and a permission denied
  // while typing are unknown too, because neither proves that no key went in.
  const std::vector<Case> cases = {
      {"focusing fails", false, "focus @w1:e3", DriverOutcome::StaleRef{}, DriverOutcome::StaleRef{}},
      {"typing refused, nothing selected", false, "typeKeys com.apple.Safari", moved, moved},
      {"typing refused after select-all", true, "typeKeys com.apple.Safari", moved, unknown},
      {"typing partly done", false, "typeKeys com.apple.Safari", unknown, unknown},
      {"typing denied", false, "typeKeys com.apple.Safari", DriverOutcome::PermissionDenied{}, unknown},
      {"select-all fails", true, "press cmd+a", failed("No."), unknown},
  };
  for (const Case& c : cases) {
    rig.driver->values.clear(PageRig::nameRef);
    reads(PageRig::nameRef, {"Bob", "Ann"});
    // The script key is the start of the logged call, so it holds whatever text and manner of
    // typing follow.
    rig.driver->outcomes.then(c.scriptKey, c.scripted);
    EXPECT_EQ(typeInPage(PageRig::nameRef, "Ann", c.replacing), c.outcome) << c.what;
  }
  rig.driver->values.clear(PageRig::nameRef);
  // With no value to start from there is nothing to compare a later read with, so the replacement
  // is refused as failed.
  reads(PageRig::nameRef, std::vector<std::optional<std::string>>{std::nullopt});
  EXPECT_EQ(typeInPage(PageRig::nameRef, "Ann", true), failed(texts::fieldUnreadable));
}

TEST_F(TypingTest, AStopAfterSelectAllIsUnknown) {
  reads(PageRig::nameRef, {"Bob"});
  auto asked = std::make_shared<int>(0);
  // The first question is answered no and the second yes, so the stop falls after cmd+a and before
  // the text. The counter is shared with the test, which sets it to 5 below so that the very first
  // question then gets a yes.
  Access::halted(*rig.runner()) = [asked]() -> Task<bool> { co_return ++*asked > 1; };
  EXPECT_EQ(typeInPage(PageRig::nameRef, "Ann", true), unknown);
  EXPECT_EQ(rig.keyEventsFrom(), (Lines{"press cmd+a Safari"}));

  *asked = 5;
  EXPECT_EQ(typeInPage(PageRig::nameRef, "Ann", true), failed(texts::stopped));  // before any key
}

// "cmd+a" goes wherever the keyboard is: when it moved to another field of the same page (a card
// number, say) after the first check, nothing is selected or typed.
TEST_F(TypingTest, NoSelectAllOnceTheKeyboardMovedToAnotherFieldOfThePage) {
  reads(PageRig::nameRef, {"Bob", "Ann"});
  // The first check passes and the one just before cmd+a does not. No key has gone out by then, so
  // the outcome is failed and not unknown.
  rig.driver->keyboards.then(PageRig::nameRef, true).then(PageRig::nameRef, false);
  EXPECT_EQ(typeInPage(PageRig::nameRef, "Ann", true), failed(texts::keyboardNotInPage));
  EXPECT_EQ(rig.keyEventsFrom(), Lines{});
  EXPECT_EQ(rig.driver->count("hasKeyboard"), 2);
}

// No key event reaches the app once the keyboard has left the page's field.
TEST_F(TypingTest, NoKeyEventAfterTheFocusLeavesThePage) {
  WindowLook bars = PageRig::inPage();
  bars.focusInPage = false;
  WindowLook frame = PageRig::inPage();
  frame.focusInPage = false;
  frame.focusInFrame = frame.focusKnownInFrame = true;
  WindowLook secure = PageRig::inPage();
  secure.focusIsSecure = true;
  WindowLook card = PageRig::inPage();  // a nameless field the look finds in a card group
  card.focusLabels = {{"", "Card number", "Checkout"}};
  struct Case {
    std::string what;
    WindowLook look;
    int from;  // the look (from 1) from which the keyboard is elsewhere
    bool replacing;
    DriverOutcome outcome;
  };
  // When replacing, the first look comes before anything is done, the second before cmd+a and the
  // third before the text. A keyboard lost at the first or second look gives failed, since nothing
  // was pressed; at the third the text is already selected, so the outcome is unknown.
  const std::vector<Case> cases = {
      {"into the bars before typing", bars, 1, false, failed(texts::keyboardNotInPage)},
      {"into a frame before typing", frame, 1, true, failed(texts::keyboardNotInPage)},
      {"onto a secure field before typing", secure, 1, true, failed(texts::keyboardNotInPage)},
      {"into the bars before select-all", bars, 2, true, failed(texts::keyboardNotInPage)},
      {"into a frame after select-all", frame, 3, true, unknown},
      {"onto a secure field after select-all", secure, 3, true, unknown},
      {"onto a card number before typing", card, 1, false, failed(texts::keyboardNotInPage)},
      {"onto a card number after select-all", card, 3, true, unknown},
  };
  for (const Case& c : cases) {
    rig.driver->values.clear(PageRig::nameRef);
    reads(PageRig::nameRef, {"Bob", "Ann"});
    rig.driver->looks.clear(rig.safari.bundleId);
    // Queues one good look fewer than from, then makes the bad one stand: with from 3, two looks
    // are fine and those after them are not.
    for (int n = 1; n < c.from; ++n) rig.driver->looks.then(rig.safari.bundleId, {PageRig::inPage()});
    rig.driver->looks.always(rig.safari.bundleId, {c.look});
    rig.driver->calls.clear();
    EXPECT_EQ(typeInPage(PageRig::nameRef, "Ann", c.replacing), c.outcome) << c.what;
    // The log from the look that first saw the keyboard elsewhere.
    std::size_t at = 0;
    // seen goes up on look calls alone, and the break comes before at moves on, so at ends on the
    // look that from names. Had the runner taken fewer looks, at would reach the end and the
    // ASSERT would fail, instead of an empty tail passing for a log without keys.
    for (int seen = 0; at < rig.driver->calls.size(); ++at) {
      if (rig.driver->calls[at].op == "look" && ++seen == c.from) break;
    }
    ASSERT_LT(at, rig.driver->calls.size()) << c.what;
    EXPECT_EQ(rig.keyEventsFrom(at), Lines{}) << c.what;
  }
}

}  // namespace
}  // namespace tovi
