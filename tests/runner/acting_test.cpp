#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/desktop_builders.h"
#include "kit/page_rig.h"
#include "kit/runner_access.h"
#include "kit/runner_rig.h"
#include "kit/text.h"
#include "runner/command_runner.h"
#include "runner/runner_texts.h"

namespace tovi {
namespace {

namespace texts = runner_texts;
using nlohmann::json;
using testing::Element;
using testing::PageRig;
using Access = RunnerAccess;
using Lines = std::vector<std::string>;
using A = MacAction;

using testing::failed;
using testing::ok;
using testing::unknown;

TEST(KeyCombinationTest, SplitsAndAliases) {
  struct Case {
    std::string keys;
    std::set<std::string> modifiers;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"cmd+shift+3", {"cmd", "shift"}, "3"},
      {"Cmd+Shift+3", {"cmd", "shift"}, "3"},
      {"command + shift + 3", {"cmd", "shift"}, "3"},
      {"meta+shift+3", {"cmd", "shift"}, "3"},
      {"control+option+delete", {"ctrl", "alt"}, "delete"},
      {"return", {}, "return"},
      {"cmd++a", {"cmd"}, "a"},  // empty pieces dropped
      {"+", {}, ""},
      {"", {}, ""},
      {"cmd+", {}, "cmd"},
      {"ctrl+cmd+shift+3", {"ctrl", "cmd", "shift"}, "3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyCombination(c.keys), (KeyCombination{c.modifiers, c.key})) << c.keys;
  }
}

TEST(RefusalTest, ScreenshotsFinderAndPrograms) {
  const RunningApp notes{"com.apple.Notes", "Notes", true};
  const RunningApp finder{"com.apple.Finder", "Finder", true};
  auto named = [](std::optional<std::string> name, std::optional<std::string> value = std::nullopt) {
    return std::optional<MacNode>(MacNode{.ref = "@w1:e2", .role = "cell", .name = name, .value = value});
  };
  const std::string screenshot(texts::noScreenshots);
  const std::string finderText(texts::finderReadOnly);
  const std::string programs(texts::noPrograms);
  struct Case {
    std::string what;
    MacAction step;
    std::optional<MacNode> node;
    RunningApp app;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {"cmd+shift+4", A::PressKey{"com.apple.Notes", "cmd+shift+4"}, std::nullopt, notes, screenshot},
      {"ctrl+cmd+shift+3", A::PressKey{"com.apple.Notes", "ctrl+cmd+shift+3"}, std::nullopt, notes, screenshot},
      {"Command + Shift + 6", A::PressKey{"com.apple.Notes", "Command + Shift + 6"}, std::nullopt, notes, screenshot},
      {"meta+shift+5", A::PressKey{"com.apple.Notes", "meta+shift+5"}, std::nullopt, notes, screenshot},
      {"cmd+3", A::PressKey{"com.apple.Notes", "cmd+3"}, std::nullopt, notes, std::nullopt},
      {"shift+4", A::PressKey{"com.apple.Notes", "shift+4"}, std::nullopt, notes, std::nullopt},
      {"cmd+shift+7", A::PressKey{"com.apple.Notes", "cmd+shift+7"}, std::nullopt, notes, std::nullopt},
      {"a screenshot in Finder", A::PressKey{"com.apple.finder", "cmd+shift+3"}, std::nullopt, finder, screenshot},
      {"a click in Finder", A::Click{"com.apple.finder", "@w1:e2"}, std::nullopt, finder, finderText},
      {"Finder in other letters", A::Click{"COM.APPLE.FINDER", "@w1:e2"}, std::nullopt,
       RunningApp{"COM.APPLE.FINDER", "Finder", true}, finderText},
      {"an installer", A::DoubleClick{"com.apple.Notes", "@w1:e2"}, named("Installer.PKG"), notes, programs},
      {"a script by value", A::DoubleClick{"com.apple.Notes", "@w1:e2"}, named(std::nullopt, "run.sh"), notes,
       programs},
      {"an app in a path", A::DoubleClick{"com.apple.Notes", "@w1:e2"}, named("/Applications/Tool.app/"), notes,
       programs},
      {"a text file", A::DoubleClick{"com.apple.Notes", "@w1:e2"}, named("notes.txt"), notes, std::nullopt},
      {"the name wins over the value", A::DoubleClick{"com.apple.Notes", "@w1:e2"}, named("notes.txt", "run.sh"),
       notes, std::nullopt},
      {"a folder with a dot", A::DoubleClick{"com.apple.Notes", "@w1:e2"}, named("my.app.d/readme"), notes,
       std::nullopt},
      {"no node", A::DoubleClick{"com.apple.Notes", "@w1:e2"}, std::nullopt, notes, std::nullopt},
      {"a click on a program", A::Click{"com.apple.Notes", "@w1:e2"}, named("Installer.pkg"), notes, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.step, c.node, c.app), c.refusal) << c.what;
}

TEST(OutcomeFailureTest, Mapping) {
  using R = MacResult;
  testing::RunnerRig rig;
  const CommandRunner& r = *rig.runner();
  EXPECT_EQ(Access::outcomeFailure(r, DriverOutcome::Differs{"It reads 5."}, 2), R(R::Altered{2, "It reads 5."}));
  EXPECT_EQ(Access::outcomeFailure(r, failed("No such menu."), 1), R(R::Failed{1, "No such menu.", std::nullopt}));
  EXPECT_EQ(Access::outcomeFailure(r, ok, 0), R(R::Failed{0, std::string(texts::couldntDoThat), std::nullopt}));
  EXPECT_EQ(Access::outcomeFailure(r, DriverOutcome::StaleRef{}, 3),
            R(R::Failed{3, std::string(texts::windowChanged), std::nullopt}));
  EXPECT_EQ(Access::outcomeFailure(r, DriverOutcome::PermissionDenied{}, 3), R(R::NeedsPermission{}));
  EXPECT_EQ(Access::outcomeFailure(r, unknown, 4), R(R::Unknown{4, std::string(texts::cantTell)}));
  // A failure that quotes the desktop is told without its quote when that holds a withheld value.
  const DriverOutcome quoting = DriverOutcome::Failed{"hunter2024x wasn't in front.", "The app wasn't in front.",
                                                      {"hunter2024x"}};
  EXPECT_EQ(Access::outcomeFailure(r, quoting, 1), R(R::Failed{1, "hunter2024x wasn't in front.", std::nullopt}));
}

// The texts a failure quotes are judged whole, as read, whatever the sentence kept of them; a
// field's read is judged as read in the step's element, where the runner's own typed text is its
// own.
TEST(OutcomeFailureTest, QuotesAreJudgedWhole) {
  using R = MacResult;
  testing::RunnerRig rig;
  const CommandRunner& r = *rig.runner();
  const std::string notes = "com.apple.Notes";
  Access::withheldValues(*rig.runner()).add("hunter2024x");
  Access::withheldValues(*rig.runner()).typed("it's hunter2024x", notes, "@w1:e3");
  const std::string away = "The app wasn't in front.";
  const std::string unquoted(texts::readsDifferentlyUnquoted);
  const std::string whole = "Saved copy: hunter2024x";
  struct Case {
    std::string what;
    DriverOutcome outcome;
    std::string app, ref;
    R result;
  };
  const std::vector<Case> cases = {
      {"a name that holds the value", DriverOutcome::Failed{"hunter2024x wasn't in front.", away, {"hunter2024x"}}, "",
       "", R::Failed{1, away, std::nullopt}},
      {"a quote cut short of the value", DriverOutcome::Failed{"\"Saved copy:\" wasn't in front.", away, {whole}}, "",
       "", R::Failed{1, away, std::nullopt}},
      {"a quote without the value", DriverOutcome::Failed{"Notes wasn't in front.", away, {"Notes"}}, "", "",
       R::Failed{1, "Notes wasn't in front.", std::nullopt}},
      {"the system's own sentence", failed("hunter2024x"), "", "", R::Failed{1, "hunter2024x", std::nullopt}},
      {"a read cut short of the value", DriverOutcome::Differs{texts::readsDifferently("Saved copy:"), unquoted, {whole}},
       notes, "@w1:e5", R::Altered{1, unquoted}},
      {"the runner's own text in its field",
       DriverOutcome::Differs{texts::readsDifferently("it\u2019s hunter2024x"), unquoted, {"it\u2019s hunter2024x"}},
       notes, "@w1:e3", R::Altered{1, texts::readsDifferently("it\u2019s hunter2024x")}},
      {"the runner's own text read in another field",
       DriverOutcome::Differs{texts::readsDifferently("it\u2019s hunter2024x"), unquoted, {"it\u2019s hunter2024x"}},
       notes, "@w1:e4", R::Altered{1, unquoted}},
  };
  for (const Case& c : cases) EXPECT_EQ(Access::outcomeFailure(r, c.outcome, 1, c.app, c.ref), c.result) << c.what;
}

json notesTree() {
  return Element("window").name("Notes").children({
      Element("textfield").name("Title").ref("@w1:e2").value("Milk"),
      Element("textarea").name("Body").ref("@w1:e3"),
      Element("button").name("Share").ref("@w1:e4"),
  });
}

class ActingTest : public ::testing::Test {
 protected:
  PageRig rig;
  std::shared_ptr<bool> paused = std::make_shared<bool>(false);

  ActingTest() {
    rig.driver->showWindow(rig.notes, testing::frontLook(), notesTree());
    auto read = Access::read(rig.runner(), rig.notes, ReadView{}, std::nullopt);
    rig.run(std::move(read));
    rig.driver->calls.clear();
  }
  DriverOutcome perform(MacAction step, const RunningApp& app) {
    auto flag = paused;
    return rig.run(Access::perform(rig.runner(), std::move(step), app, [flag]() -> Task<bool> { co_return *flag; }));
  }
};

TEST_F(ActingTest, UnknownElementCarriesTheLatestSnapshot) {
  const MacResult known = Access::unknownElement(*rig.runner(), 2, "com.apple.Notes");
  ASSERT_TRUE(known.is<MacResult::Failed>());
  EXPECT_EQ(known.as<MacResult::Failed>()->error, texts::unknownElement);
  ASSERT_TRUE(known.as<MacResult::Failed>()->snapshot);
  EXPECT_EQ(known.as<MacResult::Failed>()->snapshot->app.bundleId, "com.apple.Notes");
  EXPECT_EQ(Access::unknownElement(*rig.runner(), 0, "com.apple.Mail"),
            MacResult(MacResult::Failed{0, std::string(texts::unknownElement), std::nullopt}));
}

TEST_F(ActingTest, StraightToTheDriver) {
  struct Case {
    MacAction step;
    const RunningApp* app;
    Lines calls;
  };
  const std::vector<Case> cases = {
      {A::Click{"com.apple.Notes", "@w1:e4"}, &rig.notes, {"click @w1:e4"}},
      {A::DoubleClick{"com.apple.Safari", PageRig::buyRef}, &rig.safari, {"doubleClick @w1:e8"}},
      {A::Check{"com.apple.Notes", "@w1:e4", true}, &rig.notes, {"check @w1:e4 on"}},
      {A::Check{"com.apple.Notes", "@w1:e4", false}, &rig.notes, {"check @w1:e4 off"}},
      {A::Select{"com.apple.Notes", "@w1:e4", "Blue"}, &rig.notes, {"select @w1:e4 Blue"}},  // any role
      {A::SetValue{"com.apple.Notes", "@w1:e2", "Eggs"}, &rig.notes, {"setValue @w1:e2 Eggs"}},
      {A::PressKey{"com.apple.Safari", "cmd+l"}, &rig.safari, {"press cmd+l Safari"}},
      {A::Type{"com.apple.Notes", "@w1:e4", "Eggs", false}, &rig.notes, {"type @w1:e4 Eggs"}},  // any role
  };
  for (const Case& c : cases) {
    rig.driver->calls.clear();
    rig.driver->outcomes.then("*", DriverOutcome::StaleRef{});
    EXPECT_EQ(perform(c.step, *c.app), DriverOutcome::StaleRef{}) << c.calls.front();  // returned unchanged
    EXPECT_EQ(rig.driver->log(), c.calls);
  }
  // Steps that are not acting steps.
  for (MacAction step : {MacAction(A::ReadApp{"com.apple.Notes", {}}), MacAction(A::ListApps{}),
                         MacAction(A::Scroll{"com.apple.Notes", "@w1:e3", "down"}),
                         MacAction(A::OpenApp{"com.apple.Notes"})}) {
    rig.driver->calls.clear();
    EXPECT_EQ(perform(step, rig.notes), failed(texts::cantDoThat));
    EXPECT_TRUE(rig.driver->calls.empty());
  }
}

TEST_F(ActingTest, SelectInABrowserChoosesOnlyFromLists) {
  rig.driver->values.then(PageRig::cityRef, "Paris");
  EXPECT_EQ(perform(A::Select{"com.apple.Safari", PageRig::cityRef, " Paris "}, rig.safari), ok);
  EXPECT_EQ(rig.driver->actingCalls(), (Lines{"focus @w1:e5"}));  // choose found it shown already

  for (const char* ref : {PageRig::buyRef, "@w1:e99"}) {
    rig.driver->calls.clear();
    EXPECT_EQ(perform(A::Select{"com.apple.Safari", ref, "Paris"}, rig.safari), failed(texts::notAList));
    EXPECT_TRUE(rig.driver->calls.empty());
  }
  rig.run(rig.runner()->forget());  // no snapshot at all
  EXPECT_EQ(perform(A::Select{"com.apple.Safari", PageRig::cityRef, "Paris"}, rig.safari), failed(texts::notAList));
  EXPECT_TRUE(rig.driver->calls.empty());
}

TEST_F(ActingTest, TypingThatPressesReturnOutsideBrowsers) {
  rig.driver->looks.always(rig.notes.bundleId, {testing::frontLook()});
  // A line break needs a text field holding the keyboard, and presses no Return of its own.
  EXPECT_EQ(perform(A::Type{"com.apple.Notes", "@w1:e3", "a\nb", false}, rig.notes), ok);
  EXPECT_EQ(rig.driver->actingCalls(), (Lines{"type @w1:e3 a\nb"}));  // the keyboard was there already
  EXPECT_EQ(rig.driver->count("hasKeyboard"), 1);

  rig.driver->calls.clear();
  EXPECT_EQ(perform(A::Type{"com.apple.Notes", "@w1:e4", "a\nb", false}, rig.notes), failed(texts::notATextField));
  EXPECT_EQ(perform(A::Type{"com.apple.Notes", "@w1:e4", "ab", true}, rig.notes), failed(texts::notATextField));
  EXPECT_EQ(perform(A::Type{"com.apple.Notes", "@w1:e9", "ab", true}, rig.notes), failed(texts::notATextField));
  EXPECT_TRUE(rig.driver->calls.empty());

  // With submit: Return after the typing while the keyboard stays.
  EXPECT_EQ(perform(A::Type{"com.apple.Notes", "@w1:e3", "Eggs", true}, rig.notes), ok);
  EXPECT_EQ(rig.driver->actingCalls(), (Lines{"type @w1:e3 Eggs", "press return Notes"}));

  struct Case {
    std::string what;
    std::function<void()> script;
    DriverOutcome outcome;
    Lines acting;
  };
  const std::vector<Case> cases = {
      {"paused", [this] { *paused = true; }, unknown, {"type @w1:e3 Eggs"}},  // asked only after the typing
      {"the keyboard left", [this] {
         rig.driver->keyboards.then("@w1:e3", true).then("@w1:e3", false);
       }, unknown, {"type @w1:e3 Eggs"}},
      {"Return failed", [this] { rig.driver->outcomes.then("press return", failed("No.")); }, unknown,
       {"type @w1:e3 Eggs", "press return Notes"}},
      {"typing failed", [this] { rig.driver->outcomes.then("type @w1:e3", failed("No.")); }, failed("No."),
       {"type @w1:e3 Eggs"}},
      {"never took the keyboard", [this] { rig.driver->keyboards.clear("@w1:e3").always("@w1:e3", false); },
       failed(texts::couldntTakeKeyboard), {"focus @w1:e3"}},
  };
  for (const Case& c : cases) {
    *paused = false;
    c.script();
    rig.driver->calls.clear();
    EXPECT_EQ(perform(A::Type{"com.apple.Notes", "@w1:e3", "Eggs", true}, rig.notes), c.outcome) << c.what;
    EXPECT_EQ(rig.driver->actingCalls(), c.acting) << c.what;
  }
}

TEST_F(ActingTest, TypingInABrowserPressesReturnOnlyWhileTheKeyboardIsInTheField) {
  rig.driver->values.then(PageRig::nameRef, "").always(PageRig::nameRef, "Ann");
  EXPECT_EQ(perform(A::Type{"com.apple.Safari", PageRig::nameRef, "Ann", true}, rig.safari), ok);
  EXPECT_EQ(rig.driver->actingCalls(),
            (Lines{"focus @w1:e3", "typeKeys com.apple.Safari Ann chunks into", "press return Safari"}));

  // The keyboard leaves the page after the typing: no Return.
  WindowLook bars = PageRig::inPage();
  bars.focusInPage = false;
  rig.driver->values.then(PageRig::nameRef, "").always(PageRig::nameRef, "Ann");
  rig.driver->calls.clear();
  rig.driver->on("typeKeys", 2, [this, bars](const testing::DriverCall&) { rig.looksFromNowOn(bars); });
  EXPECT_EQ(perform(A::Type{"com.apple.Safari", PageRig::nameRef, "Ann", true}, rig.safari), unknown);
  EXPECT_EQ(rig.keyEventsFrom(), (Lines{"typeKeys com.apple.Safari Ann chunks into"}));

  // Without submit nothing more is asked after the typing.
  rig.looksFromNowOn(PageRig::inPage());
  rig.driver->values.then(PageRig::nameRef, "").always(PageRig::nameRef, "Ann");
  rig.driver->calls.clear();
  *paused = true;
  EXPECT_EQ(perform(A::Type{"com.apple.Safari", PageRig::nameRef, "Ann", false}, rig.safari), ok);
  EXPECT_EQ(rig.keyEventsFrom(), (Lines{"typeKeys com.apple.Safari Ann chunks into"}));

  // setValue replaces.
  rig.driver->values.then(PageRig::nameRef, "Bob").always(PageRig::nameRef, "Ann");
  rig.driver->calls.clear();
  EXPECT_EQ(perform(A::SetValue{"com.apple.Safari", PageRig::nameRef, "Ann"}, rig.safari), ok);
  EXPECT_EQ(rig.keyEventsFrom(), (Lines{"press cmd+a Safari", "typeKeys com.apple.Safari Ann chunks into"}));
}

TEST(ListAppsTest, WhatTheServerMaySee) {
  testing::RunnerRig rig;
  auto runner = rig.runner();
  const std::vector<RunningApp> running = {
      {"com.apple.Notes", "Notes", true},
      {"com.apple.Notes", "Notes (2)", true},  // twins: the first name wins
      {"com.apple.Safari", "Safari", false},  // no Dock entry
      {"com.blocked.tool", "Tool", true},
      {"com.Zeta.app", "Zeta " + testing::repeat("z", 300), true},
      {"not an id", "Odd", true},
  };
  EXPECT_EQ(Access::listApps(*runner, Allowance::EveryApp{}, running),
            (std::vector<MacApp>{{"com.Zeta.app", "Zeta " + testing::repeat("z", 195), true},
                                 {"com.apple.Notes", "Notes", true}}));
  EXPECT_EQ(Access::listApps(*runner, Allowance::Ticked{{"com.apple.Notes", "com.apple.Mail", "com.blocked.x",
                                                         "com.apple.Safari", "com.apple.notes"}},
                             running),
            (std::vector<MacApp>{{"com.apple.Mail", "com.apple.Mail", false},
                                 {"com.apple.Notes", "Notes", true},
                                 {"com.apple.Safari", "com.apple.Safari", false},  // not in the Dock
                                 {"com.apple.notes", "com.apple.notes", false}}));

  std::vector<RunningApp> many;
  for (int i = 149; i >= 0; --i) many.push_back({"com.app.n" + std::to_string(1000 + i), "App", true});
  const std::vector<MacApp> listed = Access::listApps(*runner, Allowance::EveryApp{}, many);
  ASSERT_EQ(listed.size(), 100u);
  EXPECT_EQ(listed.front().bundleId, "com.app.n1000");
  EXPECT_EQ(listed.back().bundleId, "com.app.n1099");

  testing::RunnerRig bare;
  bare.blocked = std::nullopt;
  EXPECT_TRUE(Access::listApps(*bare.runner(), Allowance::EveryApp{}, running).empty());
}

}  // namespace
}  // namespace tovi
