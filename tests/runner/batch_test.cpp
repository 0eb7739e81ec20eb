#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <map>
#include <functional>
#include <string>
#include <vector>

#include "runner/batch_scene.h"

namespace tovi {
namespace {

namespace texts = runner_texts;
using namespace std::chrono_literals;
using testing::BatchScene;
using testing::failedWith;
using testing::keyboardOn;
using testing::readNotes;
using testing::readSafari;
using testing::treeRead;

const std::string notesId = "com.apple.Notes";
const std::string safariId = "com.apple.Safari";

int countOf(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(std::ranges::count_if(lines, [&prefix](const std::string& l) { return l.starts_with(prefix); }));
}

// A Notes window without any secret field.
nlohmann::json plainNotes() {
  return testing::Element("window").name("Notes").children({
      testing::Element("textfield").name("Title").ref("@w1:e2").value("Milk"),
      testing::Element("textarea").name("Body").ref("@w1:e3"),
  });
}

class BatchTest : public ::testing::Test, protected BatchScene {
 protected:
  // A batch that read Notes, clicked `clicked` and pressed `keys`: refused at the key with only the
  // click done, or pressed.
  void keyAfterClick(const MacResult& result, const std::string& clicked, const std::string& keys, bool refused,
                     const std::string& what) {
    std::vector<std::string> acted = {"click " + clicked};
    if (refused) {
      EXPECT_EQ(result, failedWith(2, texts::secretUnsure, latest(notesId))) << what;
    } else {
      EXPECT_TRUE(result.is<MacResult::Done>()) << what;
      acted.push_back("press " + keys + " Notes");
    }
    EXPECT_EQ(rig.driver->actingCalls(), acted) << what;
  }
  // A batch of one key in Notes: the press its only act, or refused with nothing done.
  void pressedAlone(const MacResult& result, const std::string& keys, bool pressed, const std::string& what) {
    if (pressed) {
      EXPECT_TRUE(result.is<MacResult::Done>()) << what;
      EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{"press " + keys + " Notes"})) << what;
    } else {
      EXPECT_EQ(result, failedWith(0, texts::secretUnsure, latest(notesId))) << what;
      EXPECT_TRUE(rig.driver->actingCalls().empty()) << what;
    }
  }
};

// The look the app gives from now on: the keyboard among these labels (nullopt: unreadable).
void keyboardAmong(testing::FakeDriver& driver, const RunningApp& app, std::optional<std::vector<std::string>> labels) {
  WindowLook look = testing::frontLook();
  look.focusLabels = std::move(labels);
  driver.looks.clear(app.bundleId).always(app.bundleId, {look});
}


TEST_F(BatchTest, AnEmptyBatchIsDoneWithoutAskingAnything) {
  EXPECT_EQ(run({}), (MacResult::Done{}));
  EXPECT_EQ(caller->allowanceCalls, 0);
  EXPECT_EQ(caller->runningCalls, 0);
  EXPECT_EQ(caller->pauseCalls, 1);  // the hand-off's own check after the batch
  EXPECT_TRUE(rig.driver->calls.empty());
}

TEST_F(BatchTest, ListingAppsAloneGivesTheListAndNoSnapshot) {
  const MacResult result = run({MacAction::ListApps{}});
  const auto* done = result.as<MacResult::Done>();
  ASSERT_TRUE(done);
  ASSERT_TRUE(done->apps);
  EXPECT_FALSE(done->apps->empty());
  EXPECT_FALSE(done->snapshot);
  EXPECT_TRUE(rig.driver->calls.empty());
}

TEST_F(BatchTest, APauseEndsTheBatchBeforeItsStepAndKeepsEarlierSteps) {
  caller->pauseFrom = 2;
  EXPECT_EQ(run({MacAction::OpenApp{notesId}, MacAction::OpenApp{notesId}, readNotes()}), (MacResult::Paused{1}));
  // The hand-off resets the driver after a paused batch.
  EXPECT_EQ(rig.driver->log(), (std::vector<std::string>{"launch com.apple.Notes", "reset"}));
  EXPECT_EQ(caller->allowanceCalls, 1);
}

TEST_F(BatchTest, EachStepAsksTheClosuresAfresh) {
  // Notes quits while the first step runs.
  rig.driver->on("launch", 1, [this](const testing::DriverCall&) { caller->running = {}; });
  EXPECT_EQ(run({MacAction::OpenApp{notesId}, MacAction::Find{notesId, "Milk", std::nullopt}}),
            (MacResult::NotRunning{1, notesId}));
  EXPECT_EQ(caller->allowanceCalls, 2);
  EXPECT_EQ(caller->runningCalls, 2);
  caller->allowance = Allowance::Ticked{{notesId}};
  rig.driver->on("launch", 2, [this](const testing::DriverCall&) { caller->allowance = Allowance::Ticked{}; });
  EXPECT_EQ(run({MacAction::OpenApp{notesId}, MacAction::OpenApp{notesId}}), (MacResult::NotAllowed{1, notesId}));
}

// A read of an app without a Dock entry launches it, at most twice.
TEST_F(BatchTest, TheLaunchGate) {
  const RunningApp textEdit{"com.apple.TextEdit", "TextEdit", true};
  rig.driver->showWindow(textEdit, testing::frontLook(), testing::notesTree());
  struct Case {
    std::vector<DriverOutcome> launches;
    MacResult result;
    int launched;
  };
  const MacResult unsure = MacResult::Unknown{0, std::string(texts::unsureOpen)};
  const MacResult notRunning = MacResult::NotRunning{0, textEdit.bundleId};
  const std::vector<Case> cases = {
      {{DriverOutcome::Failed{"x"}, DriverOutcome::Failed{"x"}}, notRunning, 2},
      {{DriverOutcome::Failed{"x"}, DriverOutcome::StaleRef{}}, notRunning, 2},
      {{DriverOutcome::Failed{"x"}, DriverOutcome::Unknown{}}, unsure, 2},
      {{DriverOutcome::Failed{"x"}, DriverOutcome::PermissionDenied{}}, MacResult::NeedsPermission{}, 2},
      {{DriverOutcome::StaleRef{}}, notRunning, 1},
      {{DriverOutcome::Differs{"x"}}, notRunning, 1},
      {{DriverOutcome::Unknown{}}, unsure, 1},
      {{DriverOutcome::PermissionDenied{}}, MacResult::NeedsPermission{}, 1},
  };
  for (const Case& c : cases) {
    BatchScene scene;
    scene.rig.driver->showWindow(textEdit, testing::frontLook(), testing::notesTree());
    for (const DriverOutcome& outcome : c.launches) scene.rig.driver->outcomes.then("launch", outcome);
    EXPECT_EQ(scene.run({MacAction::ReadApp{textEdit.bundleId, {}}}), c.result);
    EXPECT_EQ(scene.rig.driver->count("launch"), c.launched);
    EXPECT_EQ(scene.rig.driver->count("snapshot"), 0);
  }

  // A launch that works: the running list is asked again, and the read goes on.
  rig.driver->outcomes.then("launch", DriverOutcome::Failed{"x"});
  rig.driver->on("launch", 2, [this, textEdit](const testing::DriverCall&) { caller->running.push_back(textEdit); });
  const MacResult read = run({MacAction::ReadApp{textEdit.bundleId, {}}});
  ASSERT_TRUE(read.is<MacResult::Done>());
  EXPECT_EQ(read.as<MacResult::Done>()->snapshot->app.bundleId, textEdit.bundleId);
  EXPECT_EQ(caller->allowanceCalls, 2);  // once for the step, once before the second launch
  EXPECT_EQ(caller->runningCalls, 2);

  // The second try asks the pause and the allowance first.
  rig.driver->outcomes.then("launch", DriverOutcome::Failed{"x"});
  caller->running = {};
  caller->pauseFrom = caller->pauseCalls + 2;
  EXPECT_EQ(run({MacAction::ReadApp{textEdit.bundleId, {}}}), (MacResult::Paused{0}));
  caller->pauseFrom = 0;
  rig.driver->outcomes.then("launch", DriverOutcome::Failed{"x"});
  rig.driver->on("launch", 4, [this](const testing::DriverCall&) { caller->allowance = Allowance::Ticked{}; });
  EXPECT_EQ(run({MacAction::ReadApp{textEdit.bundleId, {}}}), (MacResult::NotAllowed{0, textEdit.bundleId}));
  EXPECT_EQ(rig.driver->count("launch"), 4);
}

TEST_F(BatchTest, ABrowserThisBatchChangedLosesItsAllowedMarkAtItsNextJudgement) {
  const MacAction menuBar = readSafari(ReadView{.surface = "menubar"});
  EXPECT_TRUE(run({menuBar}).is<MacResult::Done>());
  EXPECT_EQ(mark(safariId), false);  // judged allowed in front
  EXPECT_TRUE(run({MacAction::OpenURL{safariId, testing::shopPage}, menuBar}).is<MacResult::Done>());
  EXPECT_EQ(mark(safariId), std::nullopt);  // judged again, and not kept
  EXPECT_EQ(countOf(rig.driver->log(), "snapshot Safari surface=menubar"), 2);
}

TEST_F(BatchTest, EscapeOnAnUntoldPageOnlyLooksAtTheWindow) {
  RunnerAccess::onBlockedSite(*runner())[safariId] = true;
  RunnerAccess::untold(*runner()).insert(safariId);
  WindowLook popUp = testing::frontLook();  // no page list: a pop-up covers the page
  rig.driver->looks.clear(safariId).always(safariId, {popUp});
  const MacResult result = run({MacAction::PressKey{safariId, "escape"}});
  EXPECT_TRUE(result.is<MacResult::Done>());
  const std::vector<std::string> log = rig.driver->log();
  const auto press = std::ranges::find(log, "press escape Safari");
  ASSERT_NE(press, log.end());
  EXPECT_EQ(countOf(std::vector<std::string>(log.begin(), press), "snapshot"), 0);
  EXPECT_EQ(log.front(), "look com.apple.Safari - pages");
  EXPECT_TRUE(RunnerAccess::untold(*runner()).contains(safariId));
}

TEST_F(BatchTest, ReadSteps) {
  const MacResult first = run({readSafari(), readSafari(ReadView{.root = "@w1:e3"})});
  EXPECT_EQ(first, failedWith(1, texts::browserWhole, latest(safariId)));
  EXPECT_TRUE(latest(safariId));
  const MacResult unknown = run({readNotes(ReadView{.root = "@w9:e9"})});
  EXPECT_EQ(unknown, failedWith(0, texts::unknownElement, latest(notesId)));
  rig.driver->snapshots.then("Notes", AgentSnapshot::Failed{"The app has no window open."});
  EXPECT_EQ(run({readNotes()}), failedWith(0, "The app has no window open."));
  rig.driver->snapshots.then("Notes", AgentSnapshot::PermissionDenied{});
  EXPECT_EQ(run({readNotes()}), (MacResult::NeedsPermission{}));

  // A read after the last acting step is the batch's snapshot: no re-read.
  clearLog();
  const std::size_t sleeps = rig.clock.sleeps().size();
  const MacResult read = run({readNotes(), MacAction::Click{notesId, "@w1:e3"}, readNotes()});
  ASSERT_TRUE(read.is<MacResult::Done>());
  EXPECT_EQ(read.as<MacResult::Done>()->snapshot, latest(notesId));
  EXPECT_EQ(countOf(rig.driver->log(), "snapshot"), 2);
  EXPECT_EQ(rig.clock.sleeps().size(), sleeps);
}

TEST_F(BatchTest, WaitingForText) {
  const MacAction wait = MacAction::WaitFor{notesId, "Milk"};
  // Shows at the third try: two pauses, then the settle pause and a re-read, since it counts as acting.
  rig.driver->finds.then("Notes", AgentSnapshot::Failed{"no"}).then("Notes", AgentSnapshot::Failed{"no"});
  rig.driver->finds.then("Notes", treeRead(testing::notesTree()));
  ASSERT_TRUE(run({wait}).is<MacResult::Done>());
  EXPECT_EQ(rig.driver->count("find"), 3);
  EXPECT_EQ(rig.clock.sleeps(), (std::vector<Duration>{400ms, 400ms, 150ms}));
  EXPECT_EQ(rig.driver->log().back(), "places com.apple.Notes");

  // Never shows: 25 tries.
  rig.driver->finds.fallback(AgentSnapshot::Failed{"no"});
  const MacResult never = run({readNotes(), wait});
  EXPECT_EQ(never, failedWith(1, texts::neverShowed, latest(notesId)));
  EXPECT_EQ(rig.driver->count("find"), 3 + 25);

  // Or as many as fit in 30 seconds.
  rig.driver->takes["find"] = 2s;
  const MacResult late = run({wait});
  EXPECT_EQ(late, failedWith(0, texts::neverShowed, latest(notesId)));
  EXPECT_EQ(rig.driver->count("find"), 3 + 25 + 13);
  rig.driver->takes.clear();

  // A page judged blocked ends the wait at once.
  rig.driver->showPage(rig.safari, {testing::bankPage}, testing::shopTree());
  const int before = rig.driver->count("snapshot");
  EXPECT_EQ(run({MacAction::WaitFor{safariId, "Milk"}}), failedWith(0, texts::blockedPage));
  EXPECT_EQ(rig.driver->count("snapshot") - before, 1);
}

TEST_F(BatchTest, Scrolling) {
  EXPECT_EQ(run({MacAction::Scroll{notesId, "@w1:e2", "down"}}), failedWith(0, texts::unknownElement));
  EXPECT_TRUE(rig.driver->actingCalls().empty());
  rig.driver->outcomes.then("scroll", DriverOutcome::StaleRef{});
  const MacResult stale = run({readNotes(), MacAction::Scroll{notesId, "@w1:e2", "down"}});
  ASSERT_TRUE(stale.is<MacResult::Failed>());
  EXPECT_EQ(stale.as<MacResult::Failed>()->error, texts::windowChanged);
  EXPECT_TRUE(run({readNotes(), MacAction::Scroll{notesId, "@w1:e2", "down"}}).is<MacResult::Done>());
  EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{"scroll @w1:e2 down", "scroll @w1:e2 down"}));
}

TEST_F(BatchTest, ElementChecksBeforeActing) {
  struct Case {
    const char* what;
    MacAction step;
    std::string_view text;
  };
  const std::vector<Case> refused = {
      {"a browser field outside the page", MacAction::Type{safariId, "@w1:e5", "milk", false}, texts::pageFields},
      {"a Tab typed into a browser", MacAction::Type{safariId, "@w1:e3", "milk\tbread", false}, texts::browserText},
      {"a line separator set in a browser", MacAction::SetValue{safariId, "@w1:e3", "a\u2028b"}, texts::browserText},
  };
  for (const Case& c : refused) {
    const MacResult result = run({readSafari(), c.step});
    EXPECT_EQ(result, failedWith(1, c.text, latest(safariId))) << c.what;
  }
  rig.driver->looks.clear(notesId);
  const MacResult paste = run({MacAction::PressKey{notesId, "cmd+v"}});
  EXPECT_EQ(paste, failedWith(0, texts::secretUnsure, latest(notesId)));
  EXPECT_TRUE(rig.driver->actingCalls().empty());

  // The same text goes into another app (one without secret fields); a copy from an ordinary field
  // is pressed; a click in a browser meets no keyboard check.
  rig.driver->showWindow(rig.notes, testing::frontLook(), plainNotes());
  clearLog();
  const MacResult typed = run({readNotes(), MacAction::Type{notesId, "@w1:e2", "milk\tbread", false}});
  EXPECT_NE(typed, failedWith(1, texts::browserText, latest(notesId)));
  EXPECT_FALSE(rig.driver->actingCalls().empty());
  keyboardAmong(*rig.driver, rig.notes, std::vector<std::string>{"Title", "Notes"});
  rig.driver->keyboards.always("@w1:e2", true);
  ASSERT_TRUE(run({readNotes()}).is<MacResult::Done>());
  clearLog();
  EXPECT_TRUE(run({MacAction::PressKey{notesId, "cmd+c"}}).is<MacResult::Done>());
  EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{"press cmd+c Notes"}));
  clearLog();
  EXPECT_TRUE(run({readSafari(), MacAction::Click{safariId, "@w1:e4"}}).is<MacResult::Done>());
  const std::vector<std::string> log = rig.driver->log();
  const auto click = std::ranges::find(log, "click @w1:e4");
  ASSERT_NE(click, log.end());
  EXPECT_EQ(countOf(std::vector<std::string>(click - 4, click), "look com.apple.Safari"), 2);  // the read's own
}

// A sign-in window: clicking Next brings up a code field that no read has seen.
nlohmann::json signIn() {
  return testing::Element("window").name("Sign in").children({
      testing::Element("textfield").name("Email").ref("@w1:e2"),
      testing::Element("button").name("Next").ref("@w1:e3"),
  });
}

// A key that may put text somewhere is judged by the labels around the field that holds the
// keyboard now, whatever the latest read knew: the field may have come up after it.
TEST_F(BatchTest, KeysAreJudgedByTheLabelsAroundTheKeyboardNow) {
  using Labels = std::optional<std::vector<std::string>>;
  struct Case {
    std::string what;
    Labels labels;  // around the keyboard after the click
    bool noLook = false;
    bool refused = true;
  };
  const std::vector<Case> cases = {
      {"a code field the click brought up", Labels({"Verification code", "Sign in"})},
      {"a nameless field in a group named like a secret", Labels({"", "Security code", "Confirm sign-in"})},
      {"labels that cannot be read", std::nullopt},
      {"no look at all", Labels({}), true},
      // No read saw it: nothing proves it plain.
      {"an ordinary field the click brought up", Labels({"Email", "Sign in"}), false, true},
  };
  int clicks = 0;
  for (const Case& c : cases) {
    for (const char* keys : {"1", "cmd+v"}) {
      rig.driver->showWindow(rig.notes, testing::frontLook(), signIn());
      rig.driver->on("click", ++clicks, [this, c](const testing::DriverCall&) {
        if (c.noLook) {
          rig.driver->looks.clear(notesId);
        } else {
          keyboardAmong(*rig.driver, rig.notes, c.labels);
        }
      });
      clearLog();
      const MacResult result = run({readNotes(), MacAction::Click{notesId, "@w1:e3"}, MacAction::PressKey{notesId, keys}});
      keyAfterClick(result, "@w1:e3", keys, c.refused, c.what + " " + keys);
    }
  }
}

// Whether a look came before the first line that starts with `line`.
bool lookedBefore(const std::vector<std::string>& log, const std::string& line) {
  const auto at = std::ranges::find_if(log, [&line](const std::string& l) { return l.starts_with(line); });
  return std::any_of(log.begin(), at, [](const std::string& l) { return l.starts_with("look "); });
}

// While the keyboard is in a secret field, secure or so labelled, only keys that carry no text are
// pressed, and those without a look (Return, Enter and Tab look at what they would press or
// replace): the edits of a text field, a copy and every other shortcut (which may act on the
// field) are refused.
TEST_F(BatchTest, OnlyKeysThatCarryNoTextPassASecretField) {
  rig.driver->showWindow(rig.notes, testing::frontLook(), plainNotes());
  for (const std::vector<std::string>& secret : {std::vector<std::string>{"Password", "Notes"},
                                                 std::vector<std::string>{"Recovery phrase", "Notes"}}) {
    keyboardAmong(*rig.driver, rig.notes, secret);
    for (const char* keys : {"ctrl+y", "ctrl+k", "control+d", "ctrl+shift+h", "h", "cmd+backspace", "cmd+delete",
                             "cmd+forward_delete", "cmd+c", "cmd+s", "cmd+e", "cmd+shift+l", "alt+return",
                             "option+return", "up"}) {
      clearLog();
      EXPECT_EQ(run({MacAction::PressKey{notesId, keys}}), failedWith(0, texts::secretUnsure, latest(notesId)))
          << secret[0] << " " << keys;
      EXPECT_TRUE(rig.driver->actingCalls().empty()) << secret[0] << " " << keys;
    }
    for (const char* keys : {"ctrl+a", "control+e", "tab", "shift+tab", "escape", "left"}) {
      clearLog();
      EXPECT_TRUE(run({MacAction::PressKey{notesId, keys}}).is<MacResult::Done>()) << secret[0] << " " << keys;
      const std::string press = std::string("press ") + keys + " Notes";
      EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{press})) << secret[0] << " " << keys;
      // Every key but Escape looks where the keyboard is: a Tab whether the field may hold lines,
      // where it would replace the selection, and every such key whether it may open a menu.
      EXPECT_EQ(lookedBefore(rig.driver->log(), press), std::string(keys) != "escape") << secret[0] << " " << keys;
    }
  }
  // In a plain field the read saw, any key.
  keyboardAmong(*rig.driver, rig.notes, std::vector<std::string>{"Title", "Notes"});
  rig.driver->keyboards.always("@w1:e2", true);
  ASSERT_TRUE(run({readNotes()}).is<MacResult::Done>());
  for (const char* keys : {"cmd+backspace", "cmd+e", "cmd+l"}) {
    clearLog();
    EXPECT_TRUE(run({MacAction::PressKey{notesId, keys}}).is<MacResult::Done>()) << keys;
    EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{std::string("press ") + keys + " Notes"})) << keys;
  }
}

// A form whose card field is nameless: the label is the text before it, which the look never sees.
nlohmann::json cardForm(std::vector<nlohmann::json> before = {}) {
  before.push_back(testing::Element("statictext").name("Card number"));
  before.push_back(testing::Element("textfield").ref("@w1:e7"));
  before.push_back(testing::Element("statictext").name("Name on card"));
  before.push_back(testing::Element("textfield").name("Name on card").ref("@w1:e8"));
  return testing::Element("window").name("Pay").children(std::move(before));
}

// Keys that may act on a field pass only on proof that the keyboard is in no secret field: a field
// that no whole read saw proves nothing, wherever it came from; a plain field the read judged
// proves it with one question.
TEST_F(BatchTest, KeysPassOnlyOnProofThatTheKeyboardIsInNoSecretField) {
  using testing::Element;
  const nlohmann::json sheetButton = Element("button").name("Pay with card").ref("@w1:e3");
  std::vector<nlohmann::json> rows;
  for (int i = 0; i < maxSnapshotNodes; ++i) rows.push_back(Element("row").name("Item " + std::to_string(i)));
  struct Case {
    std::string what;
    nlohmann::json window;                  // what the reads see
    std::optional<nlohmann::json> after;    // what they see once the click came
    std::vector<MacAction> before;          // the steps before the key
    std::optional<std::string> holder;      // the element that answers it holds the keyboard
    bool refused;
    int questions;
  };
  const MacAction click = MacAction::Click{notesId, "@w1:e3"};
  const std::vector<Case> cases = {
      {"in the card field of an app never read", cardForm(), std::nullopt, {}, "@w1:e7", true, 0},
      {"in the card field of a sheet the click brought up after the read",
       Element("window").name("Pay").children({Element("textfield").name("Title").ref("@w1:e2"), sheetButton}),
       cardForm({sheetButton}), {readNotes(), click}, "@w1:e7", true, 1},
      {"in the card field past the read's node limit", cardForm({Element("list").children(rows)}), std::nullopt,
       {readNotes()}, "@w1:e7", true, 0},
      {"in the card field the read judged", cardForm(), std::nullopt, {readNotes()}, "@w1:e7", true, 1},
      {"in the name field the read judged", cardForm(), std::nullopt, {readNotes()}, "@w1:e8", false, 1},
      {"in the name field clicked after the read", cardForm({sheetButton}), std::nullopt,
       {readNotes(), MacAction::Click{notesId, "@w1:e8"}}, "@w1:e8", false, 1},
  };
  int clicks = 0;
  for (const Case& c : cases) {
    for (const char* keys : {"cmd+a", "cmd+c", "4"}) {
      rig.driver->showWindow(rig.notes, testing::frontLook(), c.window);
      keyboardOn(*rig.driver, rig.notes, "AXTextField");
      rig.driver->keyboards.clear("@w1:e7").clear("@w1:e8");
      if (c.holder) rig.driver->keyboards.always(*c.holder, true);
      if (c.after) {
        rig.driver->on("click", ++clicks, [this, c](const testing::DriverCall&) {
          rig.driver->snapshots.clear(rig.notes.name).always(rig.notes.name, treeRead(*c.after));
        });
      } else if (!c.before.empty() && c.before.back().is<MacAction::Click>()) {
        ++clicks;
      }
      rig.run(runner()->forget());
      std::vector<MacAction> steps = c.before;
      steps.push_back(MacAction::PressKey{notesId, keys});
      clearLog();
      const MacResult result = run(steps);
      const std::string what = c.what + " " + keys;
      std::vector<std::string> acted;
      for (const MacAction& step : c.before) {
        if (const auto* clicked = step.as<MacAction::Click>()) acted.push_back("click " + clicked->ref);
      }
      if (c.refused) {
        EXPECT_EQ(result, failedWith(static_cast<int>(c.before.size()), texts::secretUnsure, latest(notesId))) << what;
      } else {
        EXPECT_TRUE(result.is<MacResult::Done>()) << what;
        acted.push_back("press " + std::string(keys) + " Notes");
      }
      EXPECT_EQ(rig.driver->actingCalls(), acted) << what;
      EXPECT_EQ(rig.driver->count("hasKeyboard"), c.questions) << what;
    }
  }
}

// Where the keyboard is on an element that takes no text, or on nothing, a key needs no read; in a
// text field it waits for one. Keys that carry no text need neither. A copy or paste in a list
// acts on its selection: a list proves nothing for it.
TEST_F(BatchTest, AnAppNeverReadTakesKeysOnlyWhereNoTextGoes) {
  struct Case {
    std::optional<std::string> role;
    std::string keys;
    bool pressed;
  };
  const std::vector<Case> cases = {
      {"AXButton", "cmd+n", true},      {std::nullopt, "cmd+n", true},   {"AXTextField", "cmd+s", false},
      {"AXTextField", "shift+tab", true}, {"AXList", "cmd+n", true},      {"AXList", "cmd+c", false},
      {"AXRow", "cmd+v", false},        {"AXCheckBox", "cmd+v", false},  {"AXGroup", "cmd+n", false},
      {"AXWebArea", "cmd+t", false},    {"AXStaticText", "cmd+s", false},
  };
  for (const Case& c : cases) {
    const std::string what = c.role.value_or("nothing") + " " + c.keys;
    keyboardOn(*rig.driver, rig.notes, c.role);
    rig.run(runner()->forget());  // the end of a batch that pressed read the app
    clearLog();
    const MacResult result = run({MacAction::PressKey{notesId, c.keys}});
    pressedAlone(result, c.keys, c.pressed, what);
    EXPECT_EQ(rig.driver->count("hasKeyboard"), 0) << what;
  }
  // A role the look cannot tell makes the look unreadable.
  WindowLook unreadable = testing::frontLook();
  unreadable.focusRole.reset();
  rig.driver->looks.clear(notesId).always(notesId, {unreadable});
  EXPECT_EQ(run({MacAction::PressKey{notesId, "cmd+n"}}), failedWith(0, texts::secretUnsure, latest(notesId)));
}

// A menu item acts on the field that holds the keyboard, whatever the step chooses it with.
TEST_F(BatchTest, AMenuItemTickedNeedsTheProofToo) {
  rig.driver->showWindow(rig.notes, testing::frontLook(), plainNotes());
  const AgentSnapshot menuBar = treeRead(testing::Element("menubar").children({
      testing::Element("menu").name("Find").children({
          testing::Element("menuitem").name("Use Selection for Find").ref("@m1:e4"),
      }),
  }), "Menu bar");
  rig.driver->keyboards.always("@w1:e2", true);
  const MacAction tick = MacAction::Check{notesId, "@m1:e4", true};
  struct Case {
    std::string what;
    std::vector<std::string> labels;
    bool reaches;
  };
  for (const Case& c : {Case{"in the recovery phrase", {"Recovery phrase", "Notes"}, false},
                        Case{"in the plain title field", {"Title", "Notes"}, true}}) {
    rig.driver->snapshots.then(rig.notes.name, treeRead(plainNotes(), "Notes")).then(rig.notes.name, menuBar);
    keyboardOn(*rig.driver, rig.notes, "AXTextField", {}, c.labels);
    clearLog();
    const MacResult result = run({readNotes(), readNotes(ReadView{.surface = "menubar"}), tick});
    if (c.reaches) {
      EXPECT_TRUE(result.is<MacResult::Done>()) << c.what;
      EXPECT_EQ(rig.driver->actingCalls(), std::vector<std::string>{"check @m1:e4 on"}) << c.what;
    } else {
      EXPECT_EQ(result, failedWith(2, texts::secretUnsure, latest(notesId))) << c.what;
      EXPECT_TRUE(rig.driver->actingCalls().empty()) << c.what;
    }
  }
}

// Return, Enter and space on a button act as its click: on a Copy button beside a secret field,
// refused as the click would be; on any other button, pressed. Return on a menu item chooses it.
// Whatever the role, an element whose own labels name a clipboard command is judged as one.
TEST_F(BatchTest, AKeyOnAButtonIsJudgedAsItsClick) {
  using testing::Element;
  rig.driver->showWindow(rig.notes, testing::frontLook(), Element("window").name("Backup").children({
      Element("textarea").name("Recovery phrase").ref("@w1:e2").value("apple banana cherry dove eagle fig"),
      Element("button").name("Copy").ref("@w1:e9"),
      Element("button").name("Done").ref("@w1:e10"),
  }));
  struct Case {
    std::string role;
    std::vector<std::string> own;
    std::string keys;
    bool pressed;
  };
  const std::vector<Case> cases = {
      {"AXButton", {"Copy"}, "return", false},     {"AXButton", {"Copy"}, "space", false},
      {"AXButton", {"Copy"}, "enter", false},      {"AXLink", {"", "Copy to Clipboard"}, "return", false},
      {"AXButton", {"Done"}, "return", true},      {"AXButton", {"Done"}, "space", true},
      {"AXMenuItem", {"Bold"}, "return", false},   {"AXTextField", {"Copy"}, "return", true},
      {"AXTextField", {"Title"}, "return", true},
  };
  for (const Case& c : cases) {
    const std::string what = c.role + " " + c.own.back() + " " + c.keys;
    ASSERT_TRUE(run({readNotes()}).is<MacResult::Done>()) << what;
    keyboardOn(*rig.driver, rig.notes, c.role, c.own, {"Backup"});
    clearLog();
    const MacResult result = run({MacAction::PressKey{notesId, c.keys}});
    pressedAlone(result, c.keys, c.pressed, what);
    EXPECT_EQ(countOf(rig.driver->log(), "look "), c.pressed ? 3 : 1) << what;  // the end of the batch reads
  }
  // Return needs no proof otherwise: pressed in a secret field, where nothing can be read of the
  // labels too; a look that cannot tell what holds the keyboard refuses it.
  keyboardOn(*rig.driver, rig.notes, "AXTextField", {"Recovery phrase"});
  EXPECT_TRUE(run({MacAction::PressKey{notesId, "return"}}).is<MacResult::Done>());
  rig.driver->looks.clear(notesId);
  EXPECT_EQ(run({MacAction::PressKey{notesId, "return"}}), failedWith(0, texts::secretUnsure, latest(notesId)));
}

// In a browser the keyboard is often on the page itself: a page read whole without a secret field
// proves it, one holding a password field does not.
TEST_F(BatchTest, TheWebAreaOfAPlainPageProvesTheKeyboard) {
  using testing::Element;
  auto page = [](std::vector<nlohmann::json> inside) {
    return Element("window").name("Shop").children({Element("webarea").name("Shop").ref("@w1:e2").children(inside)});
  };
  struct Case {
    std::string what;
    nlohmann::json tree;
    std::string keys;
    bool pressed;
  };
  const std::vector<Case> cases = {
      {"a page without a secret field", page({Element("link").name("Milk").ref("@w1:e3")}), "cmd+t", true},
      {"a page holding a password field",
       page({Element("textfield").name("Password").ref("@w1:e3"), Element("link").name("Milk").ref("@w1:e4")}),
       "cmd+a", false},
  };
  for (const Case& c : cases) {
    WindowLook look = testing::pageLook({testing::shopPage});
    look.focusInPage = true;
    look.focusRole = "AXWebArea";
    rig.driver->showWindow(rig.safari, look, c.tree);
    rig.driver->keyboards.always("@w1:e2", true);
    clearLog();
    const MacResult result = run({readSafari(), MacAction::PressKey{safariId, c.keys}});
    if (c.pressed) {
      EXPECT_TRUE(result.is<MacResult::Done>()) << c.what;
      EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{"press " + c.keys + " Safari"})) << c.what;
    } else {
      EXPECT_EQ(result, failedWith(1, texts::secretUnsure, latest(safariId))) << c.what;
      EXPECT_TRUE(rig.driver->actingCalls().empty()) << c.what;
    }
  }
}

// Text goes into or out of the field that holds the keyboard through the clipboard: the keys and
// a click, double click or select of a clipboard command, however it is worded, are judged by one
// look, and refused while the keyboard is in a secret field, secure or so labelled. So is every
// menu item, whatever it is called: it acts on that field.
TEST_F(BatchTest, TheClipboardIsJudgedBothWays) {
  rig.driver->showWindow(rig.notes, testing::frontLook(), testing::Element("window").name("Notes").children({
      testing::Element("textfield").name("Email").ref("@w1:e20"),
      testing::Element("button").name("Paste").ref("@w1:e7"),
      testing::Element("button").name("Copy").ref("@w1:e8"),
      testing::Element("button").name("Paste Special…").ref("@w1:e9"),
      testing::Element("button").description("Paste from Clipboard").ref("@w1:e10"),
      testing::Element("menuitem").name("Indsæt").ref("@w1:e11"),
      testing::Element("popupbutton").name("Actions").ref("@w1:e12"),
      testing::Element("menubutton").name("More").ref("@w1:e13"),
  }));
  const AgentSnapshot menuBar = treeRead(testing::Element("menubar").children({
      testing::Element("menubaritem").name("Edit").ref("@m1:e1").children({testing::Element("menu").children({
          testing::Element("menuitem").name("Copy").ref("@m1:e2"),
          testing::Element("menuitem").name("Paste…").ref("@m1:e3"),
          testing::Element("menuitem").name("Use Selection for Find").ref("@m1:e4"),
      })}),
  }), "Menu bar");
  const MacAction readMenuBar = readNotes(ReadView{.surface = "menubar"});
  rig.driver->keyboards.always("@w1:e20", true);  // the keyboard is there when not in a secret field
  const std::vector<std::string> password = {"Password", "Notes"};
  const std::vector<std::string> phrase = {"Recovery phrase", "Notes"};  // secret by its label alone
  struct Case {
    std::string what;
    std::vector<std::string> secret;  // the labels around the keyboard that refuse the step
    MacAction step;
    std::string call;
    bool inMenuBar = false;
  };
  const std::vector<Case> cases = {
      {"a Paste button", password, MacAction::Click{notesId, "@w1:e7"}, "click @w1:e7"},
      {"a Paste button, double", password, MacAction::DoubleClick{notesId, "@w1:e7"}, "doubleClick @w1:e7"},
      {"Edit > Paste", password, MacAction::Click{notesId, "@m1:e3"}, "click @m1:e3", true},
      {"Paste Special", password, MacAction::Click{notesId, "@w1:e9"}, "click @w1:e9"},
      {"a nameless button described Paste from Clipboard", password, MacAction::Click{notesId, "@w1:e10"},
       "click @w1:e10"},
      {"a translated paste item", password, MacAction::Click{notesId, "@w1:e11"}, "click @w1:e11"},
      {"the option Paste of a pop-up", password, MacAction::Select{notesId, "@w1:e12", "Paste"},
       "select @w1:e12 Paste"},
      {"cmd+c", phrase, MacAction::PressKey{notesId, "cmd+c"}, "press cmd+c Notes"},
      {"ctrl+x", phrase, MacAction::PressKey{notesId, "ctrl+x"}, "press ctrl+x Notes"},
      {"Edit > Copy", phrase, MacAction::Click{notesId, "@m1:e2"}, "click @m1:e2", true},
      {"a Copy button", password, MacAction::Click{notesId, "@w1:e8"}, "click @w1:e8"},
      {"Edit > Use Selection for Find", phrase, MacAction::Click{notesId, "@m1:e4"}, "click @m1:e4", true},
      {"Use Selection for Find chosen in a menu button", phrase,
       MacAction::Select{notesId, "@w1:e13", "Use Selection for Find"}, "select @w1:e13 Use Selection for Find"},
      {"any option of a pop-up, a menu item too", password, MacAction::Select{notesId, "@w1:e12", "Share"},
       "select @w1:e12 Share"},
  };
  for (const Case& c : cases) {
    if (c.inMenuBar) rig.driver->snapshots.then(rig.notes.name, menuBar);
    ASSERT_TRUE(run({c.inMenuBar ? readMenuBar : readNotes()}).is<MacResult::Done>()) << c.what;
    keyboardAmong(*rig.driver, rig.notes, c.secret);
    clearLog();
    const MacResult refused = run({c.step});
    EXPECT_EQ(refused, failedWith(0, texts::secretUnsure, latest(notesId))) << c.what;
    EXPECT_TRUE(rig.driver->actingCalls().empty()) << c.what;
    keyboardAmong(*rig.driver, rig.notes, std::vector<std::string>{"Email", "Notes"});
    clearLog();
    EXPECT_TRUE(run({c.step}).is<MacResult::Done>()) << c.what;
    EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{c.call})) << c.what;
    EXPECT_EQ(rig.driver->log().front(), "look com.apple.Notes - nopages") << c.what;
  }
  // Other clicks make no look.
  ASSERT_TRUE(run({readNotes()}).is<MacResult::Done>());
  keyboardAmong(*rig.driver, rig.notes, password);
  clearLog();
  EXPECT_TRUE(run({MacAction::Click{notesId, "@w1:e20"}}).is<MacResult::Done>());
  EXPECT_EQ(rig.driver->log().front(), "click @w1:e20");
}

// An app's own Copy or Paste button works on a field it picks itself, wherever the keyboard is:
// it is judged as a Tab in typed text is, on the app's latest whole read, and refused while that
// read holds a secret field or after anything that read did not see.
TEST_F(BatchTest, AnAppsOwnClipboardButtonIsJudgedAsATabIs) {
  using testing::Element;
  const nlohmann::json copy = Element("button").name("Copy").ref("@w1:e9");
  std::vector<nlohmann::json> codeBoxes = {Element("statictext").name("Verification code").ref("@w1:e1")};
  for (int i = 2; i <= 7; ++i) codeBoxes.push_back(Element("textfield").ref("@w1:e" + std::to_string(i)));
  codeBoxes.push_back(Element("button").name("Paste").ref("@w1:e9"));
  struct Case {
    std::string what;
    nlohmann::json window;
    bool clickFirst;  // an act on the app after its read
    bool refused;
  };
  const std::vector<Case> cases = {
      {"Copy beside a recovery phrase",
       Element("window").name("Backup").children({
           Element("textarea").name("Recovery phrase").ref("@w1:e2").value("apple banana cherry dove eagle fig"),
           copy}),
       false, true},
      {"Paste beside six nameless code boxes", Element("window").name("Verify").children(codeBoxes), false, true},
      {"a button described Copy to Clipboard beside an API key",
       Element("window").name("Keys").children({
           Element("textfield").name("API key").ref("@w1:e2").value("sk-live-0123456789abcdef"),
           Element("button").description("Copy to Clipboard").ref("@w1:e9")}),
       false, true},
      {"Copy in a window without a secret field",
       Element("window").name("Share").children({
           Element("textfield").name("Link").ref("@w1:e2").value("https://shop.example/milk"), copy}),
       false, false},
      {"Copy in that window after a click", Element("window").name("Share").children({
           Element("textfield").name("Link").ref("@w1:e2").value("https://shop.example/milk"), copy}),
       true, true},
  };
  for (const Case& c : cases) {
    rig.driver->showWindow(rig.notes, testing::frontLook(), c.window);
    keyboardOn(*rig.driver, rig.notes, std::nullopt);  // the keyboard in no field
    std::vector<MacAction> steps = {readNotes()};
    std::vector<std::string> acted;
    if (c.clickFirst) {
      steps.push_back(MacAction::Click{notesId, "@w1:e2"});
      acted.push_back("click @w1:e2");
    }
    steps.push_back(MacAction::Click{notesId, "@w1:e9"});
    clearLog();
    const MacResult result = run(steps);
    if (c.refused) {
      EXPECT_EQ(result, failedWith(static_cast<int>(steps.size()) - 1, texts::secretUnsure, latest(notesId))) << c.what;
    } else {
      EXPECT_TRUE(result.is<MacResult::Done>()) << c.what;
      acted.push_back("click @w1:e9");
    }
    EXPECT_EQ(rig.driver->actingCalls(), acted) << c.what;
  }
}

// When the driver must bring the window forward and press again, the keyboard is judged anew
// first: the window that came forward may hold it in another field.
TEST_F(BatchTest, AKeyPressedAgainIsJudgedAgain) {
  rig.driver->showWindow(rig.notes, testing::frontLook(), plainNotes());
  keyboardAmong(*rig.driver, rig.notes, std::vector<std::string>{"Title", "Notes"});
  rig.driver->keyboards.always("@w1:e2", true);
  ASSERT_TRUE(run({readNotes(), MacAction::PressKey{notesId, "1"}}).is<MacResult::Done>());
  const auto again = rig.driver->pressAgain;
  ASSERT_TRUE(again);
  EXPECT_TRUE(rig.run(again()));
  keyboardAmong(*rig.driver, rig.notes, std::vector<std::string>{"Password", "Notes"});
  EXPECT_FALSE(rig.run(again()));
  keyboardAmong(*rig.driver, rig.notes, std::nullopt);
  EXPECT_FALSE(rig.run(again()));
  rig.driver->looks.clear(notesId);
  EXPECT_FALSE(rig.run(again()));
  // A copy takes text out of the field and a shortcut may act on it: judged again too. So is a Tab,
  // which replaces the selection of an element that holds lines. A key that carries no text and
  // replaces nothing needs no judge.
  for (const char* keys : {"cmd+c", "cmd+s"}) {
    keyboardAmong(*rig.driver, rig.notes, std::vector<std::string>{"Title", "Notes"});
    ASSERT_TRUE(run({MacAction::PressKey{notesId, keys}}).is<MacResult::Done>()) << keys;
    ASSERT_TRUE(rig.driver->pressAgain) << keys;
    keyboardAmong(*rig.driver, rig.notes, std::vector<std::string>{"Recovery phrase", "Notes"});
    EXPECT_FALSE(rig.run(rig.driver->pressAgain())) << keys;
  }
  keyboardAmong(*rig.driver, rig.notes, std::vector<std::string>{"Title", "Notes"});
  ASSERT_TRUE(run({MacAction::PressKey{notesId, "tab"}}).is<MacResult::Done>());
  ASSERT_TRUE(rig.driver->pressAgain);
  keyboardOn(*rig.driver, rig.notes, "AXTextArea", {}, {"Recovery phrase", "Notes"});
  EXPECT_FALSE(rig.run(rig.driver->pressAgain()));
  ASSERT_TRUE(run({MacAction::PressKey{notesId, "escape"}}).is<MacResult::Done>());
  EXPECT_FALSE(rig.driver->pressAgain);

  // The judge asks for the proof as the first judgement does: the plain field must still hold the
  // keyboard.
  for (const std::optional<bool> title : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
    keyboardAmong(*rig.driver, rig.notes, std::vector<std::string>{"Title", "Notes"});
    rig.driver->keyboards.clear("@w1:e2").always("@w1:e2", true);
    ASSERT_TRUE(run({MacAction::PressKey{notesId, "1"}}).is<MacResult::Done>());
    const auto judge = rig.driver->pressAgain;
    ASSERT_TRUE(judge);
    rig.driver->keyboards.clear("@w1:e2").always("@w1:e2", title);
    EXPECT_EQ(rig.run(judge()), title == true) << ::testing::PrintToString(title);
  }

  // Return is pressed again only while it would not press a Copy button beside a secret field.
  rig.driver->showWindow(rig.notes, testing::frontLook(), testing::notesTree());
  keyboardAmong(*rig.driver, rig.notes, std::vector<std::string>{"Title", "Notes"});
  ASSERT_TRUE(run({readNotes(), MacAction::PressKey{notesId, "return"}}).is<MacResult::Done>());
  const auto pressing = rig.driver->pressAgain;
  ASSERT_TRUE(pressing);
  EXPECT_TRUE(rig.run(pressing()));
  keyboardOn(*rig.driver, rig.notes, "AXButton", {"Copy"});
  EXPECT_FALSE(rig.run(pressing()));
}

// The key check's look decides alone when it sees a secret field: a read of another window in
// between, or a window full of secret fields, changes nothing. A look that sees none asks a plain
// field of the read whether it holds the keyboard, however many secret fields the window holds.
TEST_F(BatchTest, OneLookPerKeyAndAQuestionOrTwo) {
  // Into Password, then a titled read of another window, then a key: still Password.
  rig.driver->on("click", 1, [this](const testing::DriverCall&) {
    keyboardAmong(*rig.driver, rig.notes, std::vector<std::string>{"Password", "Notes"});
    rig.driver->snapshots.clear(rig.notes.name).always(rig.notes.name, testing::treeRead(plainNotes(), "Drafts"));
  });
  MacResult result = run({readNotes(), MacAction::Click{notesId, "@w1:e4"}, readNotes(ReadView{.window = "Drafts"}),
                          MacAction::PressKey{notesId, "h"}});
  EXPECT_EQ(result, failedWith(3, texts::secretUnsure, latest(notesId)));
  EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{"click @w1:e4"}));

  // The look sees the Title field though the window holds password and card fields, and a few
  // hundred code boxes: the Title field is asked once.
  std::vector<nlohmann::json> boxes = {testing::Element("statictext").name("Verification code")};
  for (int i = 10; i < 310; ++i) boxes.push_back(testing::Element("textfield").ref("@w1:e" + std::to_string(i)));
  boxes.push_back(testing::Element("statictext").name("Title"));
  boxes.push_back(testing::Element("textfield").name("Title").ref("@w1:e2").value("Milk"));
  for (const nlohmann::json& window :
       std::vector<nlohmann::json>{testing::notesTree(), testing::Element("window").name("Verify").children(boxes)}) {
    rig.driver->showWindow(rig.notes, testing::frontLook(), window);
    keyboardAmong(*rig.driver, rig.notes, std::vector<std::string>{"Title", "Notes"});
    rig.driver->keyboards.always("@w1:e2", true);
    ASSERT_TRUE(run({readNotes()}).is<MacResult::Done>());
    clearLog();
    EXPECT_TRUE(run({MacAction::PressKey{notesId, "4"}}).is<MacResult::Done>());
    EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{"press 4 Notes"}));
    const std::vector<std::string> log = rig.driver->log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3),
              (std::vector<std::string>{"look com.apple.Notes - nopages", "hasKeyboard @w1:e2", "press 4 Notes"}));
  }

  // "Reset password" makes every one of its 398 fields secret: one look decides.
  std::vector<nlohmann::json> fields;
  for (int i = 2; i < 400; ++i) fields.push_back(testing::Element("textfield").ref("@w1:e" + std::to_string(i)).value("x"));
  rig.driver->showWindow(rig.notes, testing::frontLook(), testing::Element("window").name("Reset password").children(fields));
  keyboardAmong(*rig.driver, rig.notes, std::vector<std::string>{"Reset password"});
  ASSERT_TRUE(run({readNotes()}).is<MacResult::Done>());
  clearLog();
  EXPECT_EQ(run({MacAction::PressKey{notesId, "h"}}), failedWith(0, texts::secretUnsure, latest(notesId)));
  EXPECT_EQ(rig.driver->count("look"), 1);
  EXPECT_EQ(rig.driver->count("hasKeyboard"), 0);
}

// After an act on the app, a Tab or a line break may move the keyboard into a field that no read
// has seen: refused until the app is read again.
TEST_F(BatchTest, ActingTextAfterAnActWaitsForARead) {
  rig.driver->showWindow(rig.notes, testing::frontLook(), signIn());
  for (const MacAction& step : std::vector<MacAction>{MacAction::Type{notesId, "@w1:e2", "x\t123456", false},
                                                      MacAction::Type{notesId, "@w1:e2", "ann@example.com\n", false},
                                                      MacAction::SetValue{notesId, "@w1:e2", "a\u2028b"}}) {
    clearLog();
    const MacResult result = run({readNotes(), MacAction::Click{notesId, "@w1:e3"}, step});
    EXPECT_EQ(result, failedWith(2, texts::secretUnsure, latest(notesId))) << ::testing::PrintToString(result);
    EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{"click @w1:e3"}));
  }
  // A plain text after the click is typed; a read after the act lets a line feed through.
  clearLog();
  EXPECT_TRUE(run({readNotes(), MacAction::Click{notesId, "@w1:e3"}, MacAction::Type{notesId, "@w1:e2", "ann", false}})
                  .is<MacResult::Done>());
  EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{"click @w1:e3", "type @w1:e2 ann"}));
  rig.driver->showWindow(rig.notes, testing::frontLook(), plainNotes());
  clearLog();
  EXPECT_TRUE(run({MacAction::Click{notesId, "@w1:e2"}, readNotes(), MacAction::Type{notesId, "@w1:e3", "milk\tbread", false}})
                  .is<MacResult::Done>());
  EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{"click @w1:e2", "type @w1:e3 milk\tbread"}));
}

// Outside browsers a Tab or a line break in the text moves the keyboard on; next to a secret field
// that text is refused, whatever ref the tool gave that field, and in a window without one it is
// typed.
TEST_F(BatchTest, ActingTextOnlyWhereTheWindowHasNoSecretField) {
  auto window = [](nlohmann::json secret) {
    return testing::Element("window").name("Pay").children({
        testing::Element("textfield").name("Name on card").ref("@w1:e2"),
        std::move(secret),
    });
  };
  struct Window {
    std::string what;
    nlohmann::json tree;
  };
  const std::vector<Window> windows = {
      {"a card field", window(testing::Element("textfield").name("Card number").ref("@w1:e3"))},
      {"a secure field without a ref", window(testing::Element("textfield").name("Password").states({"secure"}))},
      {"a secure field with a ref not in the tool's form",
       window(testing::Element("textfield").name("PIN").ref("w1-e3").states({"secure"}))},
      {"a secure field the read cannot show", window(testing::Element("textfield").states({"secure"}))},
  };
  const std::vector<MacAction> refused = {
      MacAction::Type{notesId, "@w1:e2", "Ann\t4111111111111111", false},
      MacAction::Type{notesId, "@w1:e2", "Ann\n", true},
      MacAction::SetValue{notesId, "@w1:e2", "Ann\u2029"},
  };
  for (const Window& w : windows) {
    rig.driver->showWindow(rig.notes, testing::frontLook(), w.tree);
    for (const MacAction& step : refused) {
      clearLog();
      const MacResult result = run({readNotes(), step});
      EXPECT_EQ(result, failedWith(1, texts::secretUnsure, latest(notesId))) << w.what;
      EXPECT_TRUE(rig.driver->actingCalls().empty()) << w.what;
    }
    clearLog();
    EXPECT_TRUE(run({readNotes(), MacAction::Type{notesId, "@w1:e2", "Ann", false}}).is<MacResult::Done>()) << w.what;
    EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{"type @w1:e2 Ann"})) << w.what;
  }

  rig.driver->showWindow(rig.notes, testing::frontLook(), plainNotes());
  clearLog();
  EXPECT_TRUE(run({readNotes(), MacAction::Type{notesId, "@w1:e3", "milk\tbread", false}}).is<MacResult::Done>());
  EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{"type @w1:e3 milk\tbread"}));
}

// The tool's answer to a search: the matches alone, below one list.
AgentSnapshot matches(std::vector<nlohmann::json> found) {
  return treeRead(testing::Element("list").children(std::move(found)), "Matches", "-");
}

// Only a whole-window read saw the field the click brought up: a search, a wait, a read below an
// element or of another surface leave the act standing.
TEST_F(BatchTest, OnlyAWholeReadEndsActedSinceTheRead) {
  rig.driver->showWindow(rig.notes, testing::frontLook(), signIn());
  rig.driver->finds.always("Notes", matches({testing::Element("textfield").name("Email").ref("@w1:e2")}));
  const MacAction tabbed = MacAction::Type{notesId, "@w1:e2", "ann@example.com\t123456", false};
  struct Case {
    std::string what;
    MacAction between;
    bool typed;
  };
  const std::vector<Case> cases = {
      {"find", MacAction::Find{notesId, "Email", std::nullopt}, false},
      {"wait_for", MacAction::WaitFor{notesId, "Email"}, false},
      {"a read below an element", readNotes(ReadView{.root = "@w1:e2"}), false},
      {"a read of the menu bar", readNotes(ReadView{.surface = "menubar"}), false},
      {"a whole read", readNotes(), true},
  };
  for (const Case& c : cases) {
    clearLog();
    const MacResult result = run({readNotes(), MacAction::Click{notesId, "@w1:e3"}, c.between, tabbed});
    std::vector<std::string> acted = {"click @w1:e3"};
    if (c.typed) {
      EXPECT_TRUE(result.is<MacResult::Done>()) << c.what;
      acted.push_back("type @w1:e2 ann@example.com\t123456");
    } else {
      EXPECT_EQ(result, failedWith(3, texts::secretUnsure, latest(notesId))) << c.what;
    }
    EXPECT_EQ(rig.driver->actingCalls(), acted) << c.what;
  }
}

// The act is remembered across batches, until a whole read of the app.
TEST_F(BatchTest, AnActInOneBatchHoldsTheTabTextOfTheNext) {
  rig.driver->showWindow(rig.notes, testing::frontLook(), signIn());
  const MacAction tabbed = MacAction::Type{notesId, "@w1:e2", "ann@example.com\t123456", false};
  // Ends with a read of another app, so nothing re-reads Notes.
  ASSERT_TRUE(run({readNotes(), MacAction::Click{notesId, "@w1:e3"}, readSafari()}).is<MacResult::Done>());
  clearLog();
  const MacResult refused = run({tabbed});
  EXPECT_EQ(refused, failedWith(0, texts::secretUnsure, latest(notesId)));
  EXPECT_TRUE(rig.driver->actingCalls().empty());
  // The end-of-batch re-read of Notes is a whole read.
  ASSERT_TRUE(run({MacAction::Click{notesId, "@w1:e3"}}).is<MacResult::Done>());
  clearLog();
  EXPECT_TRUE(run({tabbed}).is<MacResult::Done>());
  EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{"type @w1:e2 ann@example.com\t123456"}));
}

// A card's digits in a nameless-looking field: only the group around it says what it is.
nlohmann::json payWindow() {
  return testing::Element("window").name("Pay").children({
      testing::Element("textfield").name("Title").ref("@w1:e2").value("Milk"),
      testing::Element("group").name("Card number").children({
          testing::Element("textfield").name("Digits").ref("@w1:e6").value("4111111111111111"),
      }),
  });
}
const nlohmann::json digits = testing::Element("textfield").name("Digits").ref("@w1:e6").value("4111111111111111");
const nlohmann::json title = testing::Element("textfield").name("Title").ref("@w1:e2").value("Milk");

// Outside browsers text goes only into a field that the app's latest whole read holds: a search
// answers the matches without the group around them.
TEST_F(BatchTest, TextGoesOnlyIntoAFieldTheWholeReadHolds) {
  // Each road by which a step puts its text into a named field, with the driver call it makes.
  struct Road {
    std::string what;
    std::function<MacAction(const std::string& ref, const std::string& text)> step;
    std::string call;
  };
  const std::vector<Road> roads = {
      {"typed", [](auto& ref, auto& text) { return MacAction::Type{notesId, ref, text, false}; }, "type"},
      {"set", [](auto& ref, auto& text) { return MacAction::SetValue{notesId, ref, text}; }, "setValue"},
      {"selected", [](auto& ref, auto& text) { return MacAction::Select{notesId, ref, text}; }, "select"},
  };
  for (const std::string text : {"4242", "Eggs"}) {
    for (const Road& road : roads) {
      auto into = [&](const std::string& ref) { return road.step(ref, text); };
      const std::string what = text + " " + road.what;
      rig.driver->showWindow(rig.notes, testing::frontLook(), payWindow());
      rig.driver->finds.clear("Notes").always("Notes", matches({digits}));
      rig.run(runner()->forget());

      // Known only from a search.
      clearLog();
      const MacResult found = run({MacAction::Find{notesId, "Digits", std::nullopt}, into("@w1:e6")});
      EXPECT_EQ(found, failedWith(1, texts::secretUnsure, latest(notesId))) << what;
      EXPECT_TRUE(rig.driver->actingCalls().empty()) << what;

      // Found again after a titled read of another window took the place of the read that held it.
      ASSERT_TRUE(run({readNotes()}).is<MacResult::Done>());
      rig.driver->snapshots.clear(rig.notes.name).always(rig.notes.name, treeRead(plainNotes(), "Drafts"));
      clearLog();
      const MacResult elsewhere = run(
          {readNotes(ReadView{.window = "Drafts"}), MacAction::Find{notesId, "Digits", std::nullopt}, into("@w1:e6")});
      EXPECT_EQ(elsewhere, failedWith(2, texts::secretUnsure, latest(notesId))) << what;
      EXPECT_TRUE(rig.driver->actingCalls().empty()) << what;

      // A field of the whole read, found again by a search, takes the text.
      rig.driver->showWindow(rig.notes, testing::frontLook(), payWindow());
      rig.driver->finds.clear("Notes").always("Notes", matches({title}));
      clearLog();
      EXPECT_TRUE(run({readNotes(), MacAction::Find{notesId, "Title", std::nullopt}, into("@w1:e2")})
                      .is<MacResult::Done>())
          << what;
      EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{road.call + " @w1:e2 " + text})) << what;
    }
  }
  // An option of a pop-up button the whole read held is chosen (a menu item, judged where the
  // keyboard is: here on the pop-up itself).
  rig.driver->showWindow(rig.notes, testing::frontLook(),
                         testing::Element("window").name("Print").children({
                             testing::Element("popupbutton").name("Paper size").ref("@w1:e2").value("A4"),
                         }));
  keyboardOn(*rig.driver, rig.notes, "AXPopUpButton");
  clearLog();
  EXPECT_TRUE(run({readNotes(), MacAction::Select{notesId, "@w1:e2", "Letter"}}).is<MacResult::Done>());
  EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{"select @w1:e2 Letter"}));
}

// A window the whole read did not see to its end may hold the secret field a Tab moves into.
TEST_F(BatchTest, ActingTextNeedsAWholeReadThatSawTheWholeWindow) {
  std::vector<nlohmann::json> fields;
  for (int i = 0; i < 398; ++i) fields.push_back(testing::Element("button").name("Tag").ref("@w1:b" + std::to_string(i)));
  fields.push_back(testing::Element("textfield").name("User name").ref("@w1:e2"));
  fields.push_back(testing::Element("textfield").name("Password").ref("@w1:e3").states({"secure"}));
  const nlohmann::json crowded = testing::Element("window").name("Sign in").children(fields);
  struct Case {
    std::string what;
    AgentSnapshot read;
  };
  const std::vector<Case> cases = {
      {"cut at the node limit", treeRead(crowded, "win-1")},
      {"cut by the tool", treeRead(signIn(), "win-1", "w-1", false)},
  };
  for (const Case& c : cases) {
    rig.driver->showWindow(rig.notes, testing::frontLook(), signIn());
    rig.driver->snapshots.clear(rig.notes.name).always(rig.notes.name, c.read);
    for (const MacAction& step : std::vector<MacAction>{MacAction::Type{notesId, "@w1:e2", "ann\thunter2", false},
                                                        MacAction::SetValue{notesId, "@w1:e2", "ann\n"}}) {
      clearLog();
      const MacResult result = run({readNotes(), step});
      EXPECT_EQ(result, failedWith(1, texts::secretUnsure, latest(notesId))) << c.what;
      EXPECT_FALSE(latest(notesId)->complete) << c.what;
      EXPECT_TRUE(rig.driver->actingCalls().empty()) << c.what;
    }
    clearLog();
    EXPECT_TRUE(run({readNotes(), MacAction::Type{notesId, "@w1:e2", "ann", false}}).is<MacResult::Done>()) << c.what;
    EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{"type @w1:e2 ann"})) << c.what;
  }
}

// An act in one app may bring up a prompt in another: it counts for every app until its next
// whole read.
TEST_F(BatchTest, AnActInOneAppHoldsTheTabTextOfAnother) {
  const RunningApp mail{"com.apple.mail", "Mail", true};
  caller->running.push_back(mail);
  rig.driver->showWindow(mail, testing::frontLook("mail-1"), testing::Element("window").name("Inbox").children({
      testing::Element("button").name("Get Mail").ref("@w1:e3"),
  }));
  rig.driver->showWindow(rig.notes, testing::frontLook(), signIn());
  const MacAction readMail = MacAction::ReadApp{mail.bundleId, {}};
  const MacAction clickMail = MacAction::Click{mail.bundleId, "@w1:e3"};
  const MacAction tabbed = MacAction::Type{notesId, "@w1:e2", "ann@example.com\t123456", false};
  clearLog();
  const MacResult refused = run({readMail, readNotes(), clickMail, tabbed});
  EXPECT_EQ(refused, failedWith(3, texts::secretUnsure, latest(notesId)));
  EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{"click @w1:e3"}));
  clearLog();
  EXPECT_TRUE(run({readMail, clickMail, readNotes(), tabbed}).is<MacResult::Done>());
  EXPECT_EQ(rig.driver->actingCalls(),
            (std::vector<std::string>{"click @w1:e3", "type @w1:e2 ann@example.com\t123456"}));
}

// Outside browsers a search shows a value only where the whole read showed it, and a match that
// only a value left out made one is not shown at all: it would tell what the field holds.
TEST_F(BatchTest, ASearchShowsOnlyValuesTheWholeReadShowed) {
  rig.driver->showWindow(rig.notes, testing::frontLook(), payWindow());
  auto found = [this](bool readFirst, const std::string& text, const nlohmann::json& match) {
    rig.run(runner()->forget());
    rig.driver->finds.clear("Notes").always("Notes", matches({match}));
    std::vector<MacAction> steps;
    if (readFirst) steps.push_back(readNotes());
    steps.push_back(MacAction::Find{notesId, text, std::nullopt});
    const MacResult result = run(steps);
    const auto* done = result.as<MacResult::Done>();
    return done && done->snapshot ? done->snapshot->nodes : std::vector<MacNode>{};
  };
  struct Case {
    std::string what;
    bool readFirst;
    std::string text;
    nlohmann::json match;
    std::optional<MacNode> shown;
  };
  const MacNode digitsField{.depth = 1, .ref = "@w1:e6", .role = "textfield", .name = "Digits"};
  const MacNode titleField{.depth = 1, .ref = "@w1:e2", .role = "textfield", .name = "Title"};
  MacNode titleShown = titleField;
  titleShown.value = "Milk";
  // The tool may answer a match without a ref, or with one the flattening drops.
  const nlohmann::json noRef = testing::Element("textfield").name("Card number").value("4111111111111111");
  const nlohmann::json oddRef = testing::Element("textfield").name("Card number").ref("w1-e6").value("4111111111111111");
  const MacNode cardField{.depth = 1, .role = "textfield", .name = "Card number"};
  const std::vector<Case> cases = {
      {"the card field after the whole read", true, "Digits", digits, digitsField},
      {"the card field without a read", false, "Digits", digits, digitsField},
      {"the card's digits after the whole read", true, "4111", digits, std::nullopt},
      {"the card's digits without a read", false, "4111", digits, std::nullopt},
      {"an ordinary field of the whole read", true, "Milk", title, titleShown},
      {"an ordinary field no whole read judged", false, "Title", title, titleField},
      {"a card's digits in a match without a ref", true, "4111", noRef, std::nullopt},
      {"a card's digits in a match with a dropped ref", true, "4111", oddRef, std::nullopt},
      {"a card field without a ref, by its name", true, "Card number", noRef, cardField},
  };
  for (const Case& c : cases) {
    const std::vector<MacNode> nodes = found(c.readFirst, c.text, c.match);
    EXPECT_EQ(nodes, c.shown ? std::vector<MacNode>{*c.shown} : std::vector<MacNode>{}) << c.what;
  }
  // Nothing the server was not shown is kept as shown: the memory holds the same nodes.
  found(false, "Digits", digits);
  EXPECT_EQ(latest(notesId)->nodes, std::vector<MacNode>{digitsField});

  // A wait finds only what such a search shows: the digits never show, the name does.
  rig.driver->finds.clear("Notes").always("Notes", matches({noRef}));
  const MacResult never = run({readNotes(), MacAction::WaitFor{notesId, "4111"}});
  EXPECT_EQ(never, failedWith(1, texts::neverShowed, latest(notesId)));
  EXPECT_TRUE(run({MacAction::WaitFor{notesId, "Card number"}}).is<MacResult::Done>());
}

// A read below an element shows values only below one that the whole read judged no secret field.
TEST_F(BatchTest, AReadBelowAnElementShowsValuesOnlyBelowAJudgedOne) {
  rig.driver->showWindow(rig.notes, testing::frontLook(), payWindow());
  rig.driver->snapshots.clear(rig.notes.name).then(rig.notes.name, treeRead(payWindow()));
  rig.driver->snapshots.always(rig.notes.name, treeRead(digits));
  const MacResult result = run({readNotes(), readNotes(ReadView{.root = "@w1:e6"})});
  ASSERT_TRUE(result.is<MacResult::Done>());
  ASSERT_TRUE(result.as<MacResult::Done>()->snapshot);
  for (const MacNode& node : result.as<MacResult::Done>()->snapshot->nodes) EXPECT_FALSE(node.value) << node.role;

  rig.driver->snapshots.clear(rig.notes.name).then(rig.notes.name, treeRead(payWindow()));
  rig.driver->snapshots.always(rig.notes.name, treeRead(title));
  const MacResult ordinary = run({readNotes(), readNotes(ReadView{.root = "@w1:e2"})});
  ASSERT_TRUE(ordinary.is<MacResult::Done>());
  EXPECT_EQ(ordinary.as<MacResult::Done>()->snapshot->nodes.at(0).value, "Milk");
}

// A surface read shows a value only where the whole read showed it: never one the whole read
// withheld, whatever the surface puts around it, nor one of a field no whole read judged.
TEST_F(BatchTest, ASurfaceReadShowsOnlyValuesTheWholeReadShowed) {
  rig.driver->showWindow(rig.notes, testing::frontLook(), payWindow());
  const nlohmann::json popover = testing::Element("popover").name("Autofill").children({
      testing::Element("group").name("Saved").children({digits}),
      title,
      testing::Element("textfield").name("Coupon").ref("@w1:e9").value("SAVE10"),
  });
  rig.driver->snapshots.clear(rig.notes.name).then(rig.notes.name, treeRead(payWindow()));
  rig.driver->snapshots.always(rig.notes.name, treeRead(popover, "Autofill"));
  const MacResult result = run({readNotes(), readNotes(ReadView{.surface = "popover"})});
  ASSERT_TRUE(result.is<MacResult::Done>());
  ASSERT_TRUE(result.as<MacResult::Done>()->snapshot);
  std::map<std::string, std::optional<std::string>> values;
  for (const MacNode& node : result.as<MacResult::Done>()->snapshot->nodes) {
    if (node.ref) values[*node.ref] = node.value;
  }
  const std::map<std::string, std::optional<std::string>> expected = {
      {"@w1:e6", std::nullopt},  // withheld by the whole read
      {"@w1:e2", "Milk"},        // shown by it
      {"@w1:e9", std::nullopt},  // never judged
  };
  EXPECT_EQ(values, expected);
  // The memory holds what was sent.
  EXPECT_FALSE(RunnerAccess::latest(*runner()).at(notesId).byRef.at("@w1:e9").value);
}

// A form may label a field only by the text before it: the field is judged by that text, in
// every read and for every text into it, whatever the field itself says.
TEST_F(BatchTest, AFieldLabelledByTheTextBeforeItIsJudgedByIt) {
  rig.driver->showWindow(rig.notes, testing::frontLook(), testing::Element("window").name("Pay").children({
      testing::Element("statictext").name("Card number"),
      testing::Element("textfield").ref("@w1:e2").value("4111111111111111"),
      testing::Element("statictext").name("Full name"),
      testing::Element("textfield").ref("@w1:e3").value("Ann Lee"),
  }));
  const MacResult read = run({readNotes()});
  ASSERT_TRUE(read.is<MacResult::Done>());
  std::map<std::string, std::optional<std::string>> values;
  for (const MacNode& node : read.as<MacResult::Done>()->snapshot->nodes) {
    if (node.ref) values[*node.ref] = node.value;
  }
  EXPECT_EQ(values, (std::map<std::string, std::optional<std::string>>{{"@w1:e2", std::nullopt}, {"@w1:e3", "Ann Lee"}}));
  for (const MacAction& step : std::vector<MacAction>{MacAction::Type{notesId, "@w1:e2", "4242", false},
                                                      MacAction::SetValue{notesId, "@w1:e2", "4242"}}) {
    clearLog();
    const MacResult refused = run({readNotes(), step});
    EXPECT_EQ(refused, failedWith(1, texts::secretField, latest(notesId)));
    EXPECT_TRUE(rig.driver->actingCalls().empty());
  }
  clearLog();
  EXPECT_TRUE(run({readNotes(), MacAction::Type{notesId, "@w1:e3", "Ann", false}}).is<MacResult::Done>());
  EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{"type @w1:e3 Ann"}));

  // "Show password" turns the secure field into a plain one: the text before it still tells.
  auto signIn = [](testing::Element field) {
    return testing::Element("window").name("Sign in").children({
        testing::Element("statictext").value("Password:"),
        std::move(field),
        testing::Element("checkbox").name("Show password").ref("@w1:e5"),
    });
  };
  rig.driver->showWindow(rig.notes, testing::frontLook(), signIn(testing::Element("textfield").ref("@w1:e4").states({"secure"})));
  rig.driver->on("check", 1, [this, signIn](const testing::DriverCall&) {
    rig.driver->showWindow(rig.notes, testing::frontLook(), signIn(testing::Element("textfield").ref("@w1:e4").value("hunter2")));
  });
  const MacResult shown = run({readNotes(), MacAction::Check{notesId, "@w1:e5", true}});
  ASSERT_TRUE(shown.is<MacResult::Done>());
  ASSERT_TRUE(shown.as<MacResult::Done>()->snapshot);
  const std::vector<MacNode>& nodes = shown.as<MacResult::Done>()->snapshot->nodes;
  const auto field = std::ranges::find(nodes, std::optional<std::string>("@w1:e4"), &MacNode::ref);
  ASSERT_NE(field, nodes.end());
  EXPECT_FALSE(field->states);  // the end of the batch read the plain field
  EXPECT_FALSE(field->value);
}

TEST_F(BatchTest, TheEndOfTheBatchReReadsWhatChanged) {
  // After a click: the settle pause, then the clicked app's whole window.
  const MacResult clicked = run({readNotes(), MacAction::Click{notesId, "@w1:e3"}});
  ASSERT_TRUE(clicked.is<MacResult::Done>());
  EXPECT_TRUE(clicked.as<MacResult::Done>()->snapshot);
  EXPECT_EQ(rig.clock.sleeps(), (std::vector<Duration>{150ms}));

  // An unsteady browser shows the attempt count: 12 after an opened address, else its own 4.
  rig.driver->windowPlaces.clear(safariId).always(safariId, testing::placesOf({}));
  clearLog();
  EXPECT_EQ(run({MacAction::OpenURL{safariId, testing::shopPage}}), (MacResult::Done{}));
  EXPECT_EQ(countOf(rig.driver->log(), "snapshot"), 12);
  clearLog();
  const MacResult listed = run({MacAction::OpenURL{safariId, testing::shopPage}, MacAction::ListApps{}});
  EXPECT_EQ(countOf(rig.driver->log(), "snapshot"), 4);
  ASSERT_TRUE(listed.is<MacResult::Done>());
  EXPECT_TRUE(listed.as<MacResult::Done>()->apps);
  EXPECT_FALSE(listed.as<MacResult::Done>()->snapshot);

  // No re-read when the app is gone or the permission is.
  clearLog();
  caller->running = {};
  EXPECT_EQ(run({MacAction::OpenApp{notesId}}), (MacResult::Done{}));
  caller->running = {rig.notes};
  *rig.trusted = false;
  EXPECT_EQ(run({MacAction::OpenApp{notesId}}), (MacResult::Done{}));
  EXPECT_EQ(countOf(rig.driver->log(), "snapshot"), 0);
}

}  // namespace
}  // namespace tovi
