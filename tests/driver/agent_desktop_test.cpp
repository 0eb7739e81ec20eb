/*
 * Checks AgentDesktop against a fake command-line tool that answers from a scripted world and logs
 * its calls. A test sets the world, makes a driver, runs an operation to its end, and compares the
 * outcome and the logged command lines, environment or standard input. The first operation that
 * needs the tool also starts a session, which puts a session start and an overlay call in the log
 * and a --session prefix on later lines. Tests that compare lines either count those calls or use
 * them up with a focus beforehand. Opening things and inspecting windows take other routes and
 * leave this log empty.
 */
#include "driver/agent_desktop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <thread>

#include "driver_fixture.h"
#include "kit/text.h"

namespace tovi::testing {
namespace {

using nlohmann::json;
using O = DriverOutcome;
using Lines = std::vector<std::vector<std::string>>;
namespace fs = std::filesystem;

// sim-session is the id the fake tool gives out when no scripted answer replaces its own.
const std::vector<std::string> session = {"--session", "sim-session"};

// args is a copy, so the caller's list stays as it was: {"click", "@w1:e3"} becomes {"--session",
// "sim-session", "click", "@w1:e3"}.
std::vector<std::string> withSession(std::vector<std::string> args) {
  args.insert(args.begin(), session.begin(), session.end());
  return args;
}

// Device and inode identify the file behind descriptor 0. A child that inherits the standard input
// reports the same pair as this process, and one with a pipe of its own reports another. The
// string is empty when fstat fails.
std::string stdinIdentity() {
  struct stat st{};
  if (::fstat(0, &st) != 0) return "";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// Builds an answer for calls whose command starts with args. With nth it serves just that match,
// counted from 1; without it, it serves each match. {"press"} therefore does not answer a line
// that starts with --headed.
json scripted(std::vector<std::string> args, json output, std::optional<int> nth = std::nullopt) {
  json a = {{"args", args}, {"output", output}};
  if (nth) a["nth"] = *nth;
  return a;
}

// An error answer that also says the action did not arrive. That part matters for keys: pressing
// again after a key that did arrive would press it twice.
json notDelivered(const std::string& code) {
  return {{"ok", false}, {"error", {{"code", code}, {"disposition", {{"delivery", "not_delivered"}}}}}};
}

// Puts scripted answers on top of the notes world. A call that matches none of them is still
// answered by the simulated desktop, which is why tests with scripts get a session without
// scripting one.
json worldWith(std::vector<json> answers) {
  json world = notesWorld();
  world["tool"] = {{"answers", answers}};
  return world;
}

using AgentDesktopTest = DriverTest;

TEST_F(AgentDesktopTest, EachOperationRunsItsCommandLine) {
  auto desktop = makeDesktop();
  AgentDesktop& d = *desktop;
  run(d.focus("@w1:e3"));  // starts the session
  const std::string ref = "@w1:e2";
  struct Case {
    std::string name;
    std::function<void()> call;
    Lines lines;                          // without the session prefix
    std::optional<std::string> input;     // of the last line
  };
  // Rows with two lines give a window title, which list-windows first has to turn into an id:
  // "inbox" leads to w-1 and "(3)" to w-2, titled "Inbox (3)". Text to type or set goes through
  // standard input, so it does not appear among the arguments.
  const std::vector<Case> cases = {
      {"whole window", [&] { run(d.snapshot("Notes", {})); },
       {{"snapshot", "--app", "Notes", "--compact", "--max-depth", "20", "--timeout-ms", "8000"}}},
      {"root wins over surface", [&] { run(d.snapshot("Notes", {"menu", {}, "@w1:e1"})); },
       {{"snapshot", "--app", "Notes", "--compact", "--max-depth", "20", "--timeout-ms", "8000", "--root", "@w1:e1"}}},
      {"surface window is not passed", [&] { run(d.snapshot("Notes", {"window", {}, {}})); },
       {{"snapshot", "--app", "Notes", "--compact", "--max-depth", "20", "--timeout-ms", "8000"}}},
      {"surface Window is passed", [&] { run(d.snapshot("Notes", {"Window", {}, {}})); },
       {{"snapshot", "--app", "Notes", "--compact", "--max-depth", "20", "--timeout-ms", "8000", "--surface",
         "Window"}}},
      {"titled window", [&] { run(d.snapshot("Notes", {"menu", "inbox", {}})); },
       {{"list-windows", "--app", "Notes"},
        {"snapshot", "--app", "Notes", "--compact", "--max-depth", "20", "--timeout-ms", "8000", "--surface", "menu",
         "--window-id", "w-1"}}},
      {"title by containment", [&] { run(d.snapshot("Notes", {{}, "(3)", {}})); },
       {{"list-windows", "--app", "Notes"},
        {"snapshot", "--app", "Notes", "--compact", "--max-depth", "20", "--timeout-ms", "8000", "--window-id",
         "w-2"}}},
      {"find", [&] { run(d.find("Notes", "milk", std::nullopt)); },
       {{"find", "--app", "Notes", "--text", "milk", "--limit", "40"}}},
      {"find with an empty role", [&] { run(d.find("Notes", "milk", "")); },
       {{"find", "--app", "Notes", "--text", "milk", "--limit", "40", "--role", ""}}},
      {"launch", [&] { run(d.launch("com.apple.Notes")); },
       {{"launch", "com.apple.Notes", "--activate", "--timeout", "15000"}}},
      {"launch a dashed id", [&] { run(d.launch("-x.y")); },
       {{"launch", "--activate", "--timeout", "15000", "--", "-x.y"}}},
      {"scroll", [&] { run(d.scroll(ref, "down")); }, {{"scroll", ref, "--direction", "down", "--amount", "5"}}},
      {"focus", [&] { run(d.focus(ref)); }, {{"focus", ref}}},
      {"click", [&] { run(d.click(ref)); }, {{"click", ref}}},
      {"double click", [&] { run(d.doubleClick(ref)); }, {{"double-click", ref}}},
      {"tick", [&] { run(d.check(ref, true)); }, {{"check", ref}}},
      {"untick", [&] { run(d.check(ref, false)); }, {{"uncheck", ref}}},
      {"select", [&] { run(d.select(ref, "Large")); }, {{"select", ref, "Large"}}},
      {"select a dashed option", [&] { run(d.select(ref, "-5")); }, {{"select", ref, "--", "-5"}}},
      {"select a lone dash", [&] { run(d.select(ref, "-")); }, {{"select", ref, "--", "-"}}},
      {"type", [&] { run(d.type(ref, "héllo\nwörld")); }, {{"type", ref, "--stdin"}}, "héllo\nwörld"},
      {"set an empty value", [&] { run(d.setValue(ref, "")); }, {{"set-value", ref, "--stdin"}}, ""},
      {"has keyboard", [&] { run(d.hasKeyboard(ref)); }, {{"is", ref, "--property", "focused"}}},
      {"value", [&] { run(d.value(ref)); }, {{"get", ref, "--property", "value"}}},
      {"press", [&] { run(d.press("cmd+a", "Notes", {})); }, {{"press", "cmd+a", "--app", "Notes"}}},
      {"press the hyphen key", [&] { run(d.press("-", "Notes", {})); }, {{"press", "--app", "Notes", "--", "-"}}},
  };
  const std::string ownStdin = stdinIdentity();
  for (const auto& c : cases) {
    // The log grows from case to case, so its length beforehand marks where this case's calls
    // begin.
    std::size_t before = fake.calls().size();
    c.call();
    auto calls = fake.calls();
    // This has to stop the test, because the loop below indexes the log by the expected number of
    // lines.
    ASSERT_EQ(calls.size(), before + c.lines.size()) << c.name;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const json& call = calls[before + i];
      EXPECT_EQ(call["args"], json(withSession(c.lines[i]))) << c.name;
      // The whole environment is compared, so a variable too many fails just like a missing one.
      EXPECT_EQ(call["env"], json({{"AGENT_DESKTOP_HOME", fake.state()},
                                   {"AGENT_DESKTOP_MACOS_HELPER_PATH", fake.helper()}}))
          << c.name;
      bool last = i + 1 == c.lines.size();
      if (last && c.input) {
        EXPECT_EQ(call.value("stdin", "<none>"), *c.input) << c.name;
        EXPECT_NE(call.value("stdinId", ""), ownStdin) << c.name;
      } else {
        // No pipe of its own: the application's standard input is left as it is.
        EXPECT_EQ(call.value("stdinId", ""), ownStdin) << c.name;
      }
    }
  }
}

TEST_F(AgentDesktopTest, AnswersOfTheSimulatedDesktopComeThrough) {
  auto desktop = makeDesktop();
  auto read = run(desktop->snapshot("Notes", {{}, "Inbox (3)", {}}));
  ASSERT_TRUE(read.is<AgentSnapshot::Tree>());
  EXPECT_EQ(read.as<AgentSnapshot::Tree>()->window, "Inbox (3)");
  EXPECT_EQ(read.as<AgentSnapshot::Tree>()->id, "w-2");
  EXPECT_TRUE(read.as<AgentSnapshot::Tree>()->complete);

  auto found = run(desktop->find("Notes", "mil", std::nullopt));
  ASSERT_TRUE(found.is<AgentSnapshot::Tree>());
  // The title of a search result is made from the words searched for, here "mil", and not from a
  // window.
  EXPECT_EQ(found.as<AgentSnapshot::Tree>()->window, "Matches for \"mil\"");
  EXPECT_EQ(found.as<AgentSnapshot::Tree>()->root["children"].size(), 1u);

  EXPECT_EQ(run(desktop->snapshot("Notes", {{}, "Drafts", {}})),
            AgentSnapshot(AgentSnapshot::Failed{"No open window of the app is called Drafts."}));
  EXPECT_EQ(run(desktop->snapshot("Mail", {})), AgentSnapshot(AgentSnapshot::Failed{"Tovi couldn't read the window."}));
  EXPECT_EQ(run(desktop->click("@w1:e3")), O(O::Ok{}));
  // @w9:e9 is a reference the world does not know. An action on it gives StaleRef, while the value
  // query below gives nullopt.
  EXPECT_EQ(run(desktop->click("@w9:e9")), O(O::StaleRef{}));
  EXPECT_EQ(run(desktop->launch("com.example.Gone")), O(O::Failed{"The app isn't installed on this Mac."}));
  EXPECT_EQ(run(desktop->hasKeyboard("@w1:e2")), true);
  EXPECT_EQ(run(desktop->hasKeyboard("@w1:e3")), false);
  EXPECT_EQ(run(desktop->value("@w1:e2")), "Milk");
  // An empty value and a missing answer are kept apart: this element is found and reads as "",
  // whereas the unknown reference on the next line gives nullopt.
  EXPECT_EQ(run(desktop->value("@w1:e3")), "");
  EXPECT_EQ(run(desktop->value("@w9:e9")), std::nullopt);
}

// Holding and not holding the keyboard come only from a readable answer that says so; any other
// answer leaves the question unanswered.
TEST_F(AgentDesktopTest, AKeyboardQuestionWithoutAReadableAnswerHasNoAnswer) {
  struct Case {
    std::string what;
    json answer;
    std::optional<bool> holds;
  };
  // A boolean false is a real no, but the string "no" is the wrong type and counts as no answer.
  // Turning an unclear answer into false would tell the caller that the keyboard is somewhere
  // else.
  const std::vector<Case> cases = {
      {"says no", scripted({"is"}, {{"ok", true}, {"data", {{"result", false}}}}), false},
      {"unreadable", json{{"args", {"is"}}, {"raw", "oops"}}, std::nullopt},
      {"a failure", scripted({"is"}, notDelivered("STALE_REF")), std::nullopt},
      {"a result of another kind", scripted({"is"}, {{"ok", true}, {"data", {{"result", "no"}}}}), std::nullopt},
      {"no output, failed", json{{"args", {"is"}}, {"raw", ""}, {"exit", 1}}, std::nullopt},
  };
  for (const Case& c : cases) {
    fake.setWorld(worldWith({c.answer}));
    auto desktop = makeDesktop();
    EXPECT_EQ(run(desktop->hasKeyboard("@w1:e2")), c.holds) << c.what;
  }
}

TEST_F(AgentDesktopTest, UnknownWindowTitleIsCutAndNothingIsRead) {
  auto desktop = makeDesktop();
  // The message keeps the 99 letters and drops the emoji whole. The emoji takes four bytes in
  // UTF-8 and two units in UTF-16, so a cut after the 100th byte or unit would leave part of a
  // character.
  const std::string title = std::string(99, 'a') + "\U0001F600" + "tail";
  auto read = run(desktop->snapshot("Notes", {{}, title, {}}));
  EXPECT_EQ(read, AgentSnapshot(AgentSnapshot::Failed{"No open window of the app is called " + std::string(99, 'a') + "."}));
  // The word is searched for along the whole line, so a session prefix cannot hide it. A title
  // without a match must not lead to some other window being read.
  for (const auto& line : fake.commandLines()) EXPECT_EQ(std::count(line.begin(), line.end(), "snapshot"), 0);
}

TEST_F(AgentDesktopTest, SessionIsStartedOnceWithItsOverlay) {
  auto desktop = makeDesktop();
  run(desktop->click("@w1:e3"));
  run(desktop->click("@w1:e3"));
  // The start has no prefix, since the id comes with its answer; the overlay call already carries
  // it. The second click adds a single line.
  EXPECT_EQ(fake.commandLines(),
            (Lines{{"session", "start", "--name", "Tovi", "--no-trace"},
                   {"--session", "sim-session", "cursor-overlay", "enable", "--label", "Tovi", "--accent", "#C8956C"},
                   withSession({"click", "@w1:e3"}),
                   withSession({"click", "@w1:e3"})}));
}

TEST_F(AgentDesktopTest, WithoutHelperOnlyTheHomeIsInTheEnvironment) {
  // The nullopt stands where the helper path goes, and its variable must then be absent rather
  // than empty.
  auto desktop = makeDesktop(fake.tool(), 10, std::nullopt);
  run(desktop->click("@w1:e3"));
  for (const auto& call : fake.calls()) EXPECT_EQ(call["env"], json({{"AGENT_DESKTOP_HOME", fake.state()}}));
}

TEST_F(AgentDesktopTest, ThePlatformsEntriesFollowTheToolsOwnInTheEnvironment) {
  const std::string world = fake.worldFile().string();
  // The last argument adds entries written as NAME=value. There is no helper path here either, so
  // two variables are expected.
  AgentDesktop desktop(fake.tool(), std::nullopt, fake.state(), 10, fake.open(), workspace, inspection,
                       {"TOVI_SIM_WORLD=" + world});
  run(desktop.click("@w1:e3"));
  // Without this check the loop would also pass on an empty log.
  ASSERT_FALSE(fake.calls().empty());
  for (const auto& call : fake.calls()) {
    EXPECT_EQ(call["env"], json({{"AGENT_DESKTOP_HOME", fake.state()}, {"TOVI_SIM_WORLD", world}}));
  }
}

TEST_F(AgentDesktopTest, SessionStartWithoutIdIsTriedAgainByTheNextCall) {
  // The answer is ok but calls the id "id", and the driver looks for "session_id", so no session
  // comes of it. The click goes ahead without prefix or overlay, and the focus asks for a session
  // again.
  fake.setWorld(worldWith({scripted({"session", "start"}, {{"ok", true}, {"data", {{"id", "s"}}}})}));
  auto desktop = makeDesktop();
  run(desktop->click("@w1:e3"));
  run(desktop->focus("@w1:e3"));
  EXPECT_EQ(fake.commandLines(), (Lines{{"session", "start", "--name", "Tovi", "--no-trace"},
                                        {"click", "@w1:e3"},
                                        {"session", "start", "--name", "Tovi", "--no-trace"},
                                        {"focus", "@w1:e3"}}));
}

TEST_F(AgentDesktopTest, FailedOverlayKeepsTheSession) {
  json world = notesWorld();
  world["tool"] = {{"answers", {{{"args", {"cursor-overlay"}}, {"raw", "boom"}, {"exit", 2}}}}};
  fake.setWorld(world);
  auto desktop = makeDesktop();
  EXPECT_EQ(run(desktop->click("@w1:e3")), O(O::Ok{}));
  run(desktop->click("@w1:e3"));
  auto lines = fake.commandLines();
  // Start, overlay, click, click: the failed overlay is neither repeated nor a reason to start
  // another session.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], withSession({"click", "@w1:e3"}));
}

TEST_F(AgentDesktopTest, ResetDeletesTheStateAndForgetsTheSession) {
  auto desktop = makeDesktop();
  desktop->reset();  // nothing there yet: no failure
  run(desktop->click("@w1:e3"));
  const fs::path state = fake.state();
  ASSERT_TRUE(fs::is_directory(state));
  // Every directory the driver made is the owner's alone.
  for (fs::path p = state; p != fake.dir(); p = p.parent_path()) {
    // The mask keeps the permission bits of owner, group and others, so being equal to owner_all
    // means mode 0700. The walk goes up from the state folder and stops before the fixture's own
    // folder.
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
  }
  // Makes sure that reset also removes a folder holding a file the driver did not write.
  std::ofstream(state / "kept.json") << "{}";

  desktop->reset();
  EXPECT_FALSE(fs::exists(state));
  desktop->reset();

  run(desktop->click("@w1:e3"));
  EXPECT_TRUE(fs::is_directory(state));
  auto lines = fake.commandLines();
  // A start, an overlay and a click before the reset, and the same three after it, so index 3 is
  // the second start.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3], (std::vector<std::string>{"session", "start", "--name", "Tovi", "--no-trace"}));
}

TEST_F(AgentDesktopTest, SessionStartedBeforeAResetIsNotKept) {
  json world = notesWorld();
  // The first start takes 600 ms and then answers with the id "old", which leaves time for a reset
  // in between. The second start is not scripted and gets sim-session.
  world["tool"] = {{"answers", {{{"args", {"session", "start"}}, {"nth", 1}, {"delayMs", 600},
                                 {"output", {{"ok", true}, {"data", {{"session_id", "old"}}}}}}}}};
  fake.setWorld(world);
  auto desktop = makeDesktop();
  // Reset once the tool is inside its (slow) session start, however long it took to get there.
  std::thread resetter([&] {
    auto starting = [&] {
      for (const auto& line : fake.commandLines()) {
        // The size is checked first, because a logged line can be shorter than two words.
        if (line.size() >= 2 && line[0] == "session" && line[1] == "start") return true;
      }
      return false;
    };
    // Looks every 5 ms and gives up after 2000 rounds, about ten seconds, so a start that does not
    // show up cannot hang the test.
    for (int i = 0; i < 2000 && !starting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // This deletes the state that the running start belongs to. If its id were remembered when it
    // arrived, later calls would name a session whose state is gone.
    desktop->reset();
  });
  run(desktop->click("@w1:e3"));
  // Joined before the next click, so the reset is complete by the time that click looks for a
  // session.
  resetter.join();
  run(desktop->click("@w1:e3"));
  auto lines = fake.commandLines();
  ASSERT_EQ(lines.size(), 6u);
  // The call that asked went on with the session it got; the next call started a fresh one.
  EXPECT_EQ(lines[2], (std::vector<std::string>{"--session", "old", "click", "@w1:e3"}));
  EXPECT_EQ(lines[3], (std::vector<std::string>{"session", "start", "--name", "Tovi", "--no-trace"}));
  EXPECT_EQ(lines[5], withSession({"click", "@w1:e3"}));
}

TEST_F(AgentDesktopTest, StateThatCannotBeMadeStartsNothing) {
  // The state folder lies below "support", and no folder can be made under a plain file.
  std::ofstream(fake.dir() / "support") << "a file where a folder should be";
  auto desktop = makeDesktop();
  // When the tool cannot be run, actions give Unknown, reads fail with a sentence of their own,
  // and questions give nullopt.
  EXPECT_EQ(run(desktop->click("@w1:e3")), O(O::Unknown{}));
  EXPECT_EQ(run(desktop->snapshot("Notes", {})), AgentSnapshot(AgentSnapshot::Failed{"Tovi couldn't read the window."}));
  EXPECT_EQ(run(desktop->find("Notes", "x", std::nullopt)),
            AgentSnapshot(AgentSnapshot::Failed{"Tovi couldn't search the window."}));
  EXPECT_EQ(run(desktop->hasKeyboard("@w1:e2")), std::nullopt);
  EXPECT_EQ(run(desktop->value("@w1:e2")), std::nullopt);
  EXPECT_EQ(run(desktop->press("cmd+a", "Notes", {})), O(O::Unknown{}));
  // Not even the session start may run without its folder.
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(AgentDesktopTest, DeeplyNestedAnswerIsUnreadableWithoutACrash) {
  // The tree is well-formed JSON with 100,000 groups inside one another. Code that calls itself
  // once per level could run out of stack on it, so the answer has to be turned down before that.
  const int levels = 100000;
  const std::string tree = repeat(R"({"role":"group","children":[)", levels) + repeat("]}", levels);
  std::ofstream(path("answer-snapshot")) << R"({"ok":true,"data":{"tree":)" << tree << "}}";
  std::ofstream(path("answer-find")) << R"({"ok":true,"data":{"matches":[)" << tree << "]}}";
  // The script prints the file named after its first argument: "snapshot" gives answer-snapshot
  // and "find" gives answer-find. With a session prefix the first argument would be --session, so
  // this tool offers no session.
  auto desktop = makeDesktop(sessionless("tool", "exec cat \"" + path("answer-") + "$1\""));
  EXPECT_EQ(run(desktop->snapshot("Notes", {})), AgentSnapshot(AgentSnapshot::Failed{"Tovi couldn't read the window."}));
  EXPECT_EQ(run(desktop->find("Notes", "x", std::nullopt)),
            AgentSnapshot(AgentSnapshot::Failed{"Tovi couldn't search the window."}));
}

TEST_F(AgentDesktopTest, PressFallsBackStepByStep) {
  // This code becomes StaleRef, which ends the press at once, although the answer says that
  // nothing was delivered.
  const json failedPress = notDelivered("ELEMENT_NOT_FOUND");  // staleRef is not a failure
  // This refusal is the one that sends the driver on to its next attempt.
  const json noPress = notDelivered("POLICY_DENIED");
  const json okAnswer = {{"ok", true}};
  const std::vector<std::string> press = {"press", "cmd+a", "--app", "Notes"};
  const std::vector<std::string> focus = {"focus-window", "--app", "Notes"};
  const std::vector<std::string> headed = {"--headed", "press", "cmd+a", "--app", "Notes"};
  // The same failure with and without the app's name. The expected Failed carries both sentences
  // and the name itself.
  const std::string notInFront = "Notes wasn't in front, so Tovi didn't press the key.";
  const std::string appNotInFront = "The app wasn't in front, so Tovi didn't press the key.";
  // The process number and id are the same whenever a process is in front, so the name decides. It
  // is compared to the letter: "notes" does not count as Notes.
  auto front = [](std::string name) { return RunningProcess{501, "x.y", std::move(name)}; };
  struct Case {
    std::string name;
    std::vector<json> answers;
    std::optional<RunningProcess> front;
    DriverOutcome expected;
    Lines lines;
  };
  // The steps are a press, then focus-window and a second press, then a --headed press if the app
  // is in front. A refusal scripted for nth 1 lets the second press succeed. Without nth both
  // presses are refused, and workspace->front settles whether the headed one follows. Stale,
  // ambiguous and unreadable answers stop the steps where they occur.
  const std::vector<Case> cases = {
      {"first press works", {}, std::nullopt, O::Ok{}, {press}},
      {"stale is returned", {scripted({"press"}, failedPress)}, std::nullopt, O::StaleRef{}, {press}},
      {"unreadable first answer", {json{{"args", {"press"}}, {"raw", "oops"}}}, std::nullopt, O::Unknown{}, {press}},
      {"ambiguity at once", {scripted({"press"}, notDelivered("AMBIGUOUS_TARGET"))}, std::nullopt,
       O::Failed{"Several look like that one, so Tovi can't tell which is meant. Use one that has no twin."}, {press}},
      {"second press works", {scripted({"press"}, noPress, 1)}, std::nullopt, O::Ok{}, {press, focus, press}},
      {"focus answer is ignored",
       {scripted({"press"}, noPress, 1), json{{"args", {"focus-window"}}, {"raw", "]"}, {"exit", 9}}}, std::nullopt,
       O::Ok{}, {press, focus, press}},
      {"second answer unreadable", {scripted({"press"}, noPress, 1), json{{"args", {"press"}}, {"nth", 2}, {"raw", ""}}},
       std::nullopt, O::Unknown{}, {press, focus, press}},
      {"headed press when the app is in front", {scripted({"press"}, noPress), scripted({"--headed"}, okAnswer)},
       front("Notes"), O::Ok{}, {press, focus, press, headed}},
      {"headed press answer is the outcome",
       {scripted({"press"}, noPress), scripted({"--headed"}, notDelivered("PERM_DENIED"))}, front("Notes"),
       O::PermissionDenied{}, {press, focus, press, headed}},
      {"another app in front", {scripted({"press"}, noPress)}, front("Mail"), O::Failed{notInFront, appNotInFront, {"Notes"}},
       {press, focus, press}},
      {"front name differs in case", {scripted({"press"}, noPress)}, front("notes"), O::Failed{notInFront, appNotInFront, {"Notes"}},
       {press, focus, press}},
      {"front app without a name", {scripted({"press"}, noPress)}, RunningProcess{501, "x.y", std::nullopt},
       O::Failed{notInFront, appNotInFront, {"Notes"}}, {press, focus, press}},
      {"nothing in front", {scripted({"press"}, noPress)}, std::nullopt, O::Failed{notInFront, appNotInFront, {"Notes"}}, {press, focus, press}},
  };
  auto desktop = makeDesktop();
  run(desktop->focus("@w1:e3"));  // starts the session
  for (const auto& c : cases) {
    fake.setWorld(worldWith(c.answers));
    // Clearing the log leaves this case's own lines to compare. The driver stays, and with it the
    // session, so no start shows up again.
    fake.clearCalls();
    workspace->front = c.front;
    EXPECT_EQ(run(desktop->press("cmd+a", "Notes", {})), c.expected) << c.name;
    Lines expected;
    for (const auto& l : c.lines) expected.push_back(withSession(l));
    EXPECT_EQ(fake.commandLines(), expected) << c.name;
  }
}

// A key that puts text somewhere is pressed again, after the window came forward, only where the
// caller judged the keyboard anew; a refusal keeps the failure at hand and presses nothing more.
TEST_F(AgentDesktopTest, APressAfterTheWindowCameForwardIsJudgedFirst) {
  const json noPress = notDelivered("POLICY_DENIED");
  const std::vector<std::string> press = {"press", "1", "--app", "Notes"};
  const std::vector<std::string> focus = {"focus-window", "--app", "Notes"};
  const std::vector<std::string> headed = {"--headed", "press", "1", "--app", "Notes"};
  // What the refused first press means to the user. When the judge says no, this is the outcome,
  // not the sentence about the app not being in front.
  const O firstFailure = O::Failed{"That element can't be used without moving the pointer, which Tovi doesn't do."};
  struct Case {
    std::string name;
    std::vector<json> answers;
    std::vector<bool> verdicts;  // the judge's answers, in order
    DriverOutcome expected;
    Lines lines;
    int judged;
  };
  // With {true, false} the first verdict lets the second press go out and the second verdict stops
  // the headed one: three lines and two questions. Focusing the window needs no verdict, so it is
  // in the log even when the first one is false.
  const std::vector<Case> cases = {
      {"first press works: no judging", {}, {}, O::Ok{}, {press}, 0},
      {"refused after focus-window", {scripted({"press"}, noPress, 1)}, {false}, firstFailure, {press, focus}, 1},
      {"allowed: pressed again", {scripted({"press"}, noPress, 1)}, {true}, O::Ok{}, {press, focus, press}, 1},
      {"refused before the headed press", {scripted({"press"}, noPress)}, {true, false}, firstFailure,
       {press, focus, press}, 2},
      {"allowed twice: headed", {scripted({"press"}, noPress), scripted({"--headed"}, json{{"ok", true}})},
       {true, true}, O::Ok{}, {press, focus, press, headed}, 2},
  };
  auto desktop = makeDesktop();
  run(desktop->focus("@w1:e3"));  // starts the session
  // Notes stays in front throughout, so the verdicts alone can hold back the headed press.
  workspace->front = RunningProcess{501, "x.y", "Notes"};
  for (const auto& c : cases) {
    fake.setWorld(worldWith(c.answers));
    fake.clearCalls();
    auto verdicts = std::make_shared<std::vector<bool>>(c.verdicts);
    // Shared with the judge, so copies of the function count in the same place and the test can
    // read the total.
    auto judged = std::make_shared<int>(0);
    // A coroutine lambda reads its captures from the closure object, so `again` must outlive the
    // run. It does, as a local of the loop body.
    DesktopDriver::PressAgain again = [verdicts, judged]() -> Task<bool> {
      // at() throws if the driver asks more often than the case has verdicts; in the first case
      // even one question would be too many.
      const bool verdict = verdicts->at(static_cast<std::size_t>((*judged)++));
      co_return verdict;
    };
    EXPECT_EQ(run(desktop->press("1", "Notes", again)), c.expected) << c.name;
    EXPECT_EQ(*judged, c.judged) << c.name;
    Lines expected;
    for (const auto& l : c.lines) expected.push_back(withSession(l));
    EXPECT_EQ(fake.commandLines(), expected) << c.name;
  }
}

TEST_F(AgentDesktopTest, PressWithAFailingWorkspaceIsUnknown) {
  fake.setWorld(worldWith({scripted({"press"}, notDelivered("POLICY_DENIED"))}));
  // Both presses are refused, so the driver has to ask which app is in front. With no answer to
  // that it cannot claim that Notes was behind, and the outcome is Unknown.
  workspace->fail = true;
  auto desktop = makeDesktop();
  EXPECT_EQ(run(desktop->press("cmd+a", "Notes", {})), O(O::Unknown{}));
  EXPECT_EQ(desktop->defaultApp("https://example.com"), std::nullopt);
}

TEST_F(AgentDesktopTest, OpenRunsTheOpenProgramAndReadsItsStatus) {
  std::ofstream(fake.dir() / "list.txt") << "milk";
  auto desktop = makeDesktop();
  const std::string file = (fake.dir() / "list.txt").string();
  // The exit status of the open program decides between Ok and Failed. The scripted world accepts
  // this address for Notes and refuses the mailto one.
  EXPECT_EQ(run(desktop->openURL("https://example.com/a?b=c", "com.apple.Notes")), O(O::Ok{}));
  EXPECT_EQ(run(desktop->openURL("mailto:a@example.com", "com.apple.Notes")), O(O::Failed{"Tovi couldn't open that."}));
  EXPECT_EQ(run(desktop->openFile(file, "com.apple.Notes")), O(O::Ok{}));
  EXPECT_EQ(run(desktop->openFile(file, "com.example.Gone")), O(O::Failed{"Tovi couldn't open that."}));
  auto calls = fake.openCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0]["args"], json({"-b", "com.apple.Notes", "https://example.com/a?b=c"}));
  // Index 2 is the first openFile, after the two addresses. The path is passed as it is, not
  // turned into a file address.
  EXPECT_EQ(calls[2]["args"], json({"-b", "com.apple.Notes", file}));
  EXPECT_TRUE(fake.calls().empty());  // the desktop tool is not involved

  // A program that cannot be started gives Unknown, unlike one that ran and reported a failure.
  auto missing = makeDesktop(fake.tool(), 10, std::nullopt, path("no-such-open"));
  EXPECT_EQ(run(missing->openURL("https://example.com", "com.apple.Notes")), O(O::Unknown{}));
}

TEST_F(AgentDesktopTest, DefaultAppComesFromTheWorkspace) {
  workspace->defaults["https://example.com"] = "com.apple.Safari";
  auto desktop = makeDesktop();
  EXPECT_EQ(desktop->defaultApp("https://example.com"), "com.apple.Safari");
  EXPECT_EQ(desktop->defaultApp("file:///tmp/x.txt"), std::nullopt);
  // The last two arguments are the workspace and the inspection. Both may be null, and without a
  // workspace there is simply no default app.
  auto bare = std::make_unique<AgentDesktop>(fake.tool(), std::nullopt, fake.state(), 10, fake.open(), nullptr,
                                             nullptr);
  EXPECT_EQ(bare->defaultApp("https://example.com"), std::nullopt);
}

TEST_F(AgentDesktopTest, LooksPlacesAndKeysGoToTheInspection) {
  Rect frame{1, 2, 3, 4};
  inspection->found.frames["w-1"] = frame;
  inspection->found.onScreen = {"w-1"};
  inspection->looks.push_back(WindowLook{AnyElement(7), "Inbox"});
  inspection->typed = O::Failed{"no"};
  auto desktop = makeDesktop();
  EXPECT_EQ(run(desktop->look("com.apple.Notes", std::nullopt, true)), inspection->looks);
  EXPECT_EQ(run(desktop->places("com.apple.Notes")), inspection->found);
  EXPECT_EQ(run(desktop->typeKeys("abc", "com.apple.Notes", false, std::nullopt)), O(O::Failed{"no"}));
  // The inspection logs what it is asked, so this shows that each call reached it once and in
  // order.
  EXPECT_EQ(inspection->asked,
            (std::vector<std::string>{"look com.apple.Notes", "places com.apple.Notes", "type abc com.apple.Notes"}));

  // A failing inspection does not throw through the driver: looks come back empty, places as a
  // default value, and typing as Unknown, since it is not known whether keys arrived.
  inspection->fail = true;
  EXPECT_TRUE(run(desktop->look("com.apple.Notes", std::nullopt, false)).empty());
  EXPECT_EQ(run(desktop->places("com.apple.Notes")), WindowPlaces{});
  EXPECT_EQ(run(desktop->typeKeys("abc", "com.apple.Notes", true, AnyElement(1))), O(O::Unknown{}));

  // Having no inspection gives the same three results as a failing one.
  auto bare = std::make_unique<AgentDesktop>(fake.tool(), std::nullopt, fake.state(), 10, fake.open(),
                                             workspace, nullptr);
  EXPECT_TRUE(run(bare->look("com.apple.Notes", std::nullopt, false)).empty());
  EXPECT_EQ(run(bare->places("com.apple.Notes")), WindowPlaces{});
  EXPECT_EQ(run(bare->typeKeys("abc", "com.apple.Notes", false, std::nullopt)), O(O::Unknown{}));
  // None of these calls starts the tool, not even for a session.
  EXPECT_TRUE(fake.calls().empty());
}

TEST(ToolCommandTest, DashedPositionalsFollowDoubleDash) {
  struct Case {
    std::vector<std::string> command, positionals, options, expected;
  };
  // From the first positional with a leading dash, the words move behind "--", and the options go
  // in front of it, because what follows "--" is no longer read as an option. {"-r", "x"} moves
  // both words, {"@w1:e1", "-x"} just the second. A dash at the end, as in "x-", or an empty word
  // changes nothing.
  const std::vector<Case> cases = {
      {{"click"}, {"@w1:e1"}, {}, {"click", "@w1:e1"}},
      {{"select"}, {"@w1:e1", "-x"}, {}, {"select", "@w1:e1", "--", "-x"}},
      {{"select"}, {"-r", "x"}, {}, {"select", "--", "-r", "x"}},
      {{"select"}, {"@w1:e1", "x-"}, {}, {"select", "@w1:e1", "x-"}},
      {{"select"}, {"@w1:e1", ""}, {}, {"select", "@w1:e1", ""}},
      {{"press"}, {"-"}, {"--app", "Notes"}, {"press", "--app", "Notes", "--", "-"}},
      {{"--headed", "press"}, {"cmd+a"}, {"--app", "Notes"}, {"--headed", "press", "cmd+a", "--app", "Notes"}},
      {{"scroll"}, {"--all"}, {"--direction", "up"}, {"scroll", "--direction", "up", "--", "--all"}},
  };
  for (const auto& c : cases) EXPECT_EQ(toolCommand(c.command, c.positionals, c.options), c.expected);
}

}  // namespace
}  // namespace tovi::testing
