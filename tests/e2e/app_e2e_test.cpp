// The application as a running program: a copy of the bundle started as tovi-mac, on a simulated
// desktop with the fake desktop tool, paired with the stand-in planning server through a browser,
// taking pushes through tovictl. Every wait is bounded on what the stand-in recorded or on what
// the app answers; every quit must be clean (exit status 0, so no leak under the sanitizers).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kit/app_process.h"
#include "kit/child.h"
#include "kit/temp_dir.h"
#include "view_texts.h"

namespace tovi {
namespace {

using nlohmann::json;
using testing::AppProcess;
using Records = std::vector<json>;

const std::string reminders = "com.apple.reminders";
const std::string jobA = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string jobB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const std::string jobC = "16fd2706-8baf-433b-82eb-8c7fada847da";

// Reminders with one list; "New item" adds a text field to it and focuses it.
const json world = json::parse(R"({
  "front": "com.apple.reminders",
  "apps": [{
    "bundleId": "com.apple.reminders", "name": "Reminders", "pids": [4101],
    "windows": [{
      "number": 1, "title": "Groceries", "focused": true, "main": true,
      "frame": {"x": 240, "y": 120, "width": 520, "height": 640},
      "tree": {"role": "window", "name": "Groceries", "ref_id": "@w1:e1", "children": [
        {"role": "list", "name": "Groceries", "ref_id": "@w1:e3", "children": [
          {"role": "checkbox", "name": "Eggs", "ref_id": "@w1:e4"}]},
        {"role": "button", "name": "New item", "ref_id": "@w1:e6", "onPress": [
          {"add": {"role": "textfield", "name": "Item", "ref_id": "@w1:e10{n}"}, "to": "@w1:e3", "focus": true}]}
      ]}
    }]
  }],
  "tool": {"sessionId": "e2e-session"}
})");

json step(json action, const std::string& line, const std::string& key) {
  action["app"] = reminders;
  return {{"action", action}, {"line", line}, {"key", key}};
}
const json readStep = step({{"type", "read_app"}}, "Read Reminders", "read");
const json clickStep = step({{"type", "click"}, {"ref", "@w1:e6"}}, "Press New item", "new");
const json typeStep = step({{"type", "type"}, {"ref", "@w1:e101"}, {"text", "Milk"}}, "Type Milk", "type");

json act(const json& s) { return {{"status", "act"}, {"steps", {s}}}; }
json ask(const std::string& askId, const json& s) { return {{"status", "ask"}, {"askId", askId}, {"steps", {s}}}; }
json endWith(const std::string& message) {
  return {{"status", "end"}, {"result", {{"outcome", "done"}, {"message", message}}}};
}
json envelope(const std::string& id, const std::string& receipt, const json& result) {
  return {{"v", 4}, {"id", id}, {"receipt", receipt}, {"result", result}};
}
json ended(const std::string& why, bool changed) {
  return {{"status", "ended"}, {"why", why}, {"changed", changed}};
}

bool isPost(const json& r, const std::string& path) {
  return r.value("method", "") == "POST" && r.value("path", "") == path;
}
// The job's turn requests (ask polls have no "turn").
Records turnsOf(const Records& records, const std::string& id) {
  Records out;
  for (const auto& r : records) {
    if (isPost(r, "/tovi/mac/turn") && r["body"].contains("turn") && r["body"].value("id", "") == id) {
      out.push_back(r["body"]);
    }
  }
  return out;
}
// The result envelopes posted for the job.
Records resultsOf(const Records& records, const std::string& id) {
  Records out;
  for (const auto& r : records) {
    if (isPost(r, "/tovi/mac/result") && r["body"].value("id", "") == id) out.push_back(r["body"]);
  }
  return out;
}
auto hasResultFor(const std::string& id) {
  return [id](const Records& records) { return !resultsOf(records, id).empty(); };
}
auto hasTurns(const std::string& id, std::size_t n) {
  return [id, n](const Records& records) { return turnsOf(records, id).size() >= n; };
}
std::string show(const Records& records) {
  std::string out = "record:\n";
  for (const auto& r : records) out += r.dump() + "\n";
  return out;
}
namespace fs = std::filesystem;

using testing::readAll;
using testing::writeAll;
// Every file under the folders with its size and a hash of its contents (a folder as "folder"),
// short enough to show when two differ.
std::map<std::string, std::string> filesUnder(const std::vector<fs::path>& folders) {
  std::map<std::string, std::string> out;
  for (const auto& folder : folders) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file()) {
        out[it->path().string()] = "folder";
        continue;
      }
      const std::string text = readAll(it->path());
      out[it->path().string()] = std::to_string(text.size()) + " bytes, " + std::to_string(std::hash<std::string>{}(text));
    }
  }
  return out;
}
std::string lines(const std::vector<std::string>& all) {
  std::string out;
  for (const auto& line : all) out += line + "\n";
  return out;
}
std::size_t countLines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool hasNode(const json& snapshot, const std::string& key, const std::string& text) {
  const auto& nodes = snapshot.value("nodes", json::array());
  return std::any_of(nodes.begin(), nodes.end(), [&](const json& n) { return n.value(key, "") == text; });
}

class AppE2ETest : public ::testing::Test {
 protected:
  // The app keeps its credential in the Secret Service: never the keyring of the person running
  // the tests.
  void SetUp() override {
    const char* flag = std::getenv("TOVI_PRIVATE_SECRET_SERVICE");
    if (!flag || std::string(flag) != "1") GTEST_SKIP() << "needs scripts/with-secret-service";
  }

  // Starts the copy, pairs it and allows Reminders; a failed step fails the test.
  static void ready(AppProcess& app) {
    ASSERT_TRUE(app.start()) << "the app did not answer";
    ASSERT_TRUE(app.pair()) << app.status() << show(app.server().records());
    auto pressed = app.ctl({"press", "picker", "app:" + reminders, "on"});
    ASSERT_EQ(pressed.status, 0) << pressed.out << pressed.err;
  }
  static json push(const AppProcess& app, const json& asked) {
    json answer = app.server().push(asked);
    EXPECT_EQ(answer.value("ok", false), true) << answer;
    return answer;
  }
  // Waits for a record; the record is shown when it does not come.
  static void expectRecord(const AppProcess& app, const std::function<bool(const Records&)>& done,
                           const std::string& what) {
    EXPECT_TRUE(app.server().waitFor(done)) << what << "\n" << show(app.server().records());
  }
};

TEST_F(AppE2ETest, PairsThroughTheBrowserAndServesItsViewsAndControls) {
  AppProcess app(json::object(), world);
  ASSERT_TRUE(app.start());
  EXPECT_EQ(app.status().value("connection", ""), "notConnected");
  {
    SCOPED_TRACE("pairing");
    ASSERT_TRUE(app.pair()) << app.status() << show(app.server().records());
    // The browser fetched the connect page, the stand-in handed its return link to the app, and
    // the app claimed that link's code.
    Records records = app.server().records();
    auto at = [&](auto match) { return std::find_if(records.begin(), records.end(), match) - records.begin(); };
    auto connect = at([](const json& r) { return r.value("path", "").rfind("/mac/connect?challenge=", 0) == 0; });
    auto link = at([](const json& r) { return r.contains("openUrl"); });
    auto claim = at([](const json& r) { return isPost(r, "/tovi/mac/pair") && r.value("status", 0) == 200; });
    ASSERT_LT(link, static_cast<long>(records.size())) << show(records);
    ASSERT_LT(claim, static_cast<long>(records.size())) << show(records);
    EXPECT_LT(connect, claim) << show(records);
    EXPECT_EQ(records[link]["openUrl"], "tovi-mac://paired?code=" + records[claim]["body"].value("code", "?"));
    EXPECT_EQ(records[link]["reply"], (json{{"ok", true}}));
    EXPECT_EQ(app.status().value("message", ""), "");
    EXPECT_TRUE(app.credentialStored());
  }
  {
    SCOPED_TRACE("views");
    auto menu = app.ctl({"menu"});
    EXPECT_EQ(menu.status, 0);
    EXPECT_NE(menu.out.find(view_texts::signOut), std::string::npos) << menu.out;
    auto setup = app.ctl({"setup"});
    EXPECT_NE(setup.out.find(view_texts::appsStep), std::string::npos) << setup.out;
    auto picker = app.ctl({"picker"});
    EXPECT_NE(picker.out.find("Reminders"), std::string::npos) << picker.out;
    // Ticking Reminders finishes the setup.
    auto pressed = app.ctl({"press", "picker", "app:" + reminders, "on"});
    EXPECT_EQ(pressed.status, 0) << pressed.out << pressed.err;
    EXPECT_NE(app.ctl({"setup"}).out.find(view_texts::ready), std::string::npos);
    EXPECT_EQ(app.ctl({"press", "picker", "app:com.example.none", "on"}).status, 1);
  }
  {
    SCOPED_TRACE("device token");
    EXPECT_EQ(app.ctl({"device-token", "00ff10"}).status, 0);
    expectRecord(app, [](const Records& records) {
      return std::any_of(records.begin(), records.end(), [](const json& r) {
        return r.value("method", "") == "PUT" && r.value("path", "") == "/tovi/mac/device" &&
               r.value("body", json()) == json{{"token", "00ff10"}} && r.value("auth", "") == "issued";
      });
    }, "the device token was not sent");
  }
  {
    SCOPED_TRACE("hot key");
    // Shift defeats the hot key; control-option-command-period pauses.
    EXPECT_EQ(app.ctl({"hot-key", "control", "option", "command", "shift", "."}).status, 0);
    EXPECT_EQ(app.status().value("paused", true), false);
    EXPECT_EQ(app.ctl({"hot-key", "control", "option", "command", "."}).status, 0);
    EXPECT_TRUE(AppProcess::waitUntil([&] { return app.status().value("paused", false); })) << app.status();
    // A job pushed while paused is refused as paused.
    json pushed = push(app, {{"type", "job"}, {"id", jobA}, {"receipt", "r-paused"}});
    expectRecord(app, hasResultFor(jobA), "no answer to the job pushed while paused");
    EXPECT_EQ(resultsOf(app.server().records(), jobA),
              Records{envelope(jobA, "r-paused", {{"status", "refused"}, {"refusal", "paused"}})});
    EXPECT_EQ(app.ctl({"press", "menu", "paused", "off"}).status, 0);
    EXPECT_EQ(app.status().value("paused", true), false);
  }
  EXPECT_EQ(app.stop(), 0);
  // A quit and a new launch keep the pairing: the credential is in the keyring.
  ASSERT_TRUE(app.start());
  EXPECT_TRUE(AppProcess::waitUntil([&] { return app.status().value("connection", "") == "connected"; }));
  auto credential = app.storedCredential();
  EXPECT_EQ(app.ctl({"quit"}).status, 0);
  EXPECT_EQ(app.wait(), 0);

  // Standard error: the start line at each start, naming where everything is; nothing else went
  // wrong, and no line holds the credential.
  const std::string started = "tovi-mac: started: bundle " + app.bundle().string() + ", server " +
                              app.server().base() + ", control socket " +
                              (app.root() / "run" / "tovi-mac" / "control.sock").string() + ", world " +
                              app.liveWorld().string();
  EXPECT_EQ(app.errorLines(), (std::vector<std::string>{started, started}));
  ASSERT_TRUE(credential);
  for (const auto& line : app.errorLines()) EXPECT_EQ(line.find(*credential), std::string::npos) << line;
}

TEST_F(AppE2ETest, WithoutABrowserConnectingSaysSo) {
  AppProcess app(json::object(), world);
  app.removeBrowser();
  ASSERT_TRUE(app.start());
  EXPECT_EQ(app.ctl({"press", "setup", "connect"}).status, 0);
  const std::string missing = "tovi-mac: the browser could not be opened: there is no xdg-open on PATH";
  EXPECT_TRUE(AppProcess::waitUntil([&] {
    auto all = app.errorLines();
    return std::find(all.begin(), all.end(), missing) != all.end();
  })) << lines(app.errorLines());
  EXPECT_EQ(app.status().value("connection", ""), "connecting");
  EXPECT_EQ(app.stop(), 0);
  // The start line and the browser's line; the connect page's address is never said.
  EXPECT_EQ(app.errorLines().size(), 2u) << lines(app.errorLines());
  for (const auto& line : app.errorLines()) EXPECT_EQ(line.find("challenge"), std::string::npos) << line;
}

TEST_F(AppE2ETest, RunsAPushedJobThroughItsTurnsToItsResultAndDropsItsDuplicate) {
  const json script = {{"jobs",
                        {{jobA, {{"turns", {act(readStep), act(clickStep), act(typeStep), act(readStep),
                                            endWith("Added milk.")}}}},
                         {jobB, {{"turns", {endWith("Nothing to do.")}}}}}}};
  AppProcess app(script, world);
  const auto bundleBefore = filesUnder({app.bundle()});
  ASSERT_NO_FATAL_FAILURE(ready(app));
  json first = push(app, {{"type", "job"}, {"id", jobA}, {"receipt", "r-a"}});
  expectRecord(app, hasResultFor(jobA), "the job posted no result");
  Records records = app.server().records();
  SCOPED_TRACE(show(records));

  // Five turns, numbered from 0, each with the whole request.
  Records turns = turnsOf(records, jobA);
  ASSERT_EQ(turns.size(), 5u);
  for (std::size_t i = 0; i < turns.size(); ++i) {
    SCOPED_TRACE("turn " + std::to_string(i));
    EXPECT_EQ(turns[i]["turn"], i);
    EXPECT_EQ(turns[i]["v"], 4);
    EXPECT_EQ(turns[i]["receipt"], "r-a");
    for (const char* key : {"apps", "history", "windows", "read", "unknown", "declined", "fronts", "changed"}) {
      EXPECT_TRUE(turns[i].contains(key)) << key;
    }
    EXPECT_EQ(turns[i]["apps"], (json{{{"bundleId", reminders}, {"name", "Reminders"}, {"running", true}}}));
    EXPECT_EQ(turns[i]["history"].size(), i);
  }
  EXPECT_EQ(turns[0]["windows"], json::array());
  // The read window goes with the next turn; the click changes the job and adds the field.
  ASSERT_EQ(turns[1]["windows"].size(), 1u);
  EXPECT_EQ(turns[1]["windows"][0]["app"], (json{{"bundleId", reminders}, {"name", "Reminders"}}));
  EXPECT_TRUE(hasNode(turns[1]["windows"][0], "name", "New item"));
  EXPECT_FALSE(hasNode(turns[1]["windows"][0], "ref", "@w1:e101"));
  EXPECT_EQ(turns[1]["history"][0], (json{{"did", "Read Reminders"}, {"outcome", "done"}}));
  EXPECT_EQ(turns[1]["read"], json::array({reminders}));
  EXPECT_EQ(turns[1]["changed"], false);
  EXPECT_EQ(turns[2]["history"][1], (json{{"did", "Press New item"}, {"outcome", "done"}}));
  EXPECT_EQ(turns[2]["changed"], true);
  EXPECT_EQ(turns[3]["history"][2], (json{{"did", "Type Milk"}, {"outcome", "done"}}));
  // Read back: the new field holds the text.
  ASSERT_FALSE(turns[4]["windows"].empty());
  EXPECT_TRUE(hasNode(turns[4]["windows"][0], "value", "Milk"));

  EXPECT_EQ(resultsOf(records, jobA),
            Records{envelope(jobA, "r-a", {{"status", "answered"},
                                           {"answer", {{"outcome", "done"}, {"message", "Added milk."}}}})});
  // The fake tool was told to press the button.
  auto calls = app.toolCalls();
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const json& c) {
    auto args = c.value("args", json::array());
    return std::find(args.begin(), args.end(), "click") != args.end() &&
           std::find(args.begin(), args.end(), "@w1:e6") != args.end();
  }));

  // The same push again runs nothing and posts nothing; a later job still runs. (The job ends a
  // moment after its post is answered.)
  EXPECT_TRUE(AppProcess::waitUntil([&] { return !app.status().value("working", true); }));
  push(app, {{"payload", first["payload"]}});
  push(app, {{"type", "job"}, {"id", jobB}, {"receipt", "r-b"}});
  expectRecord(app, hasResultFor(jobB), "the job after the duplicate posted no result");
  records = app.server().records();
  EXPECT_EQ(turnsOf(records, jobA).size(), 5u) << show(records);
  EXPECT_EQ(resultsOf(records, jobA).size(), 1u) << show(records);
  EXPECT_EQ(resultsOf(records, jobB),
            Records{envelope(jobB, "r-b", {{"status", "answered"},
                                           {"answer", {{"outcome", "done"}, {"message", "Nothing to do."}}}})});
  EXPECT_TRUE(AppProcess::waitUntil([&] { return !app.status().value("working", true); }));
  EXPECT_EQ(app.stop(), 0);

  // The job changed the live world in the data folder; the bundle is as it was, so a later job
  // starts from the desktop this one left, never from a bundle that an earlier run wrote into.
  EXPECT_EQ(filesUnder({app.bundle()}), bundleBefore);
  EXPECT_NE(readAll(app.liveWorld()).find("\"Milk\""), std::string::npos);
  EXPECT_EQ(readAll(app.bundleWorld()).find("\"Milk\""), std::string::npos);
}

TEST_F(AppE2ETest, ASecondStartDuringAJobChangesNothingAndTheJobEndsNormally) {
  // The second turn's reply takes long enough for the second start to come while it is awaited.
  const json script = {{"jobs",
                        {{jobA, {{"turns", {act(readStep),
                                            {{"http", 200}, {"delayMs", 3000}, {"body", endWith("Read it.")}}}}}}}}};
  AppProcess app(script, world);
  ASSERT_NO_FATAL_FAILURE(ready(app));
  push(app, {{"type", "job"}, {"id", jobA}, {"receipt", "r-a"}});
  expectRecord(app, hasTurns(jobA, 2), "the job did not reach its second turn");

  // The desktop tool's state, as a real tool keeps its session there, and a save of the defaults
  // under way: what a start-up would clear.
  const fs::path state = app.root() / "data" / "com.quorvel.mac" / "agent-desktop";
  ASSERT_TRUE(fs::is_directory(state));
  writeAll(state / "session", "kept");
  const fs::path partial = app.root() / "config" / "com.quorvel.mac" / "defaults.json.Ab12Cd";
  writeAll(partial, "{\"half");
  const std::vector<fs::path> folders = {app.root() / "data", app.root() / "config", app.root() / "home"};
  const auto before = filesUnder(folders);

  auto second = app.runApp();
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "tovi-mac: Tovi is already running.\n");
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(filesUnder(folders), before);

  expectRecord(app, hasResultFor(jobA), "the job posted no result");
  EXPECT_EQ(resultsOf(app.server().records(), jobA),
            Records{envelope(jobA, "r-a", {{"status", "answered"},
                                           {"answer", {{"outcome", "done"}, {"message", "Read it."}}}})});
  EXPECT_TRUE(fs::exists(state / "session"));
  fs::remove(partial);
  EXPECT_TRUE(AppProcess::waitUntil([&] { return !app.status().value("working", true); }));
  EXPECT_EQ(app.stop(), 0);
}

TEST_F(AppE2ETest, AWorldFileThatIsNotAWorldStopsTheStartNamingTheFile) {
  AppProcess app(json::object(), world);
  // The bundle's world, at the first start: nothing is copied, nothing runs.
  writeAll(app.bundleWorld(), "{\"apps\": [");
  auto broken = app.runApp();
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err.rfind("tovi-mac: the world file " + app.bundleWorld().string() +
                                 " cannot be used: the world is not valid JSON: [json.exception.parse_error.101]",
                             0),
            0u)
      << broken.err;
  EXPECT_EQ(countLines(broken.err), 1u) << broken.err;
  EXPECT_FALSE(fs::exists(app.liveWorld()));

  // A good bundle; later the live copy nests too deep: the start names the live copy.
  writeAll(app.bundleWorld(), world.dump());
  ASSERT_TRUE(app.start());
  EXPECT_EQ(app.stop(), 0);
  writeAll(app.liveWorld(), R"({"apps": [], "deep": )" + std::string(5000, '[') + std::string(5000, ']') + "}");
  auto deep = app.runApp();
  EXPECT_EQ(deep.status, 1);
  EXPECT_EQ(deep.err, "tovi-mac: the world file " + app.liveWorld().string() +
                          " cannot be used: the world nests deeper than 256 levels; for a fresh copy of the bundle's "
                          "world, remove " +
                          app.liveWorld().string() + "\n");
  EXPECT_TRUE(fs::exists(app.liveWorld()));
  EXPECT_EQ(readAll(app.bundleWorld()), world.dump());
}

TEST_F(AppE2ETest, HelpAWrongArgumentAndAMissingHomeTouchNothing) {
  AppProcess app(json::object(), world);
  auto help = app.runApp({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: tovi-mac [--help]\n", 0), 0u) << help.out;
  for (const char* topic : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "tovictl",
                            "Tovi.app/Contents/Helpers/agent-desktop/", "login item", "tovi-mac: link handler"}) {
    EXPECT_NE(help.out.find(topic), std::string::npos) << topic;
  }
  EXPECT_EQ(help.err, "");

  auto wrong = app.runApp({"--bogus"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "tovi-mac: unknown argument \"--bogus\" (tovi-mac --help says how to use it)\n");
  EXPECT_EQ(wrong.out, "");

  const std::string program = (app.bundle() / "Contents" / "MacOS" / "tovi-mac").string();
  auto env = app.environment();
  std::vector<testing::ChildResult> homeless = {
      testing::runChild("/usr/bin/env", {"-u", "HOME", program}, env, "", std::chrono::seconds(30))};
  for (const char* home : {"", "home"}) {
    env.push_back(std::string("HOME=") + home);
    homeless.push_back(testing::runChild(program, {}, env, "", std::chrono::seconds(30)));
  }
  for (const auto& run : homeless) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("tovi-mac: Tovi can't start without a home folder: HOME ", 0), 0u) << run.err;
    EXPECT_EQ(countLines(run.err), 1u) << run.err;
  }
  // Not even the control folder was made.
  for (const char* folder : {"run", "data", "config", "home"}) {
    EXPECT_TRUE(fs::is_empty(app.root() / folder)) << folder;
  }
}

TEST_F(AppE2ETest, RefusesASecondJobAsBusyAndEndsTheRunningOneOnAStopPush) {
  // The first job waits on a consent question that nobody answers.
  const json script = {{"jobs", {{jobA, {{"turns", {ask("a1", clickStep)}}}}}}};
  AppProcess app(script, world);
  ASSERT_NO_FATAL_FAILURE(ready(app));
  push(app, {{"type", "job"}, {"id", jobA}, {"receipt", "r-a"}});
  expectRecord(app, hasTurns(jobA, 1), "the job asked no turn");
  EXPECT_TRUE(AppProcess::waitUntil([&] { return app.status().value("working", false); }));

  push(app, {{"type", "job"}, {"id", jobB}, {"receipt", "r-b"}});
  expectRecord(app, hasResultFor(jobB), "the second job got no answer");
  EXPECT_EQ(resultsOf(app.server().records(), jobB),
            Records{envelope(jobB, "r-b", {{"status", "refused"}, {"refusal", "busy"}})});
  EXPECT_TRUE(resultsOf(app.server().records(), jobA).empty());
  EXPECT_EQ(app.status().value("working", false), true);

  push(app, {{"type", "stop"}, {"id", jobA}});
  expectRecord(app, hasResultFor(jobA), "the stopped job posted no result");
  Records records = app.server().records();
  EXPECT_EQ(resultsOf(records, jobA), Records{envelope(jobA, "r-a", ended("stopped", false))}) << show(records);
  EXPECT_EQ(turnsOf(records, jobA).size(), 1u) << show(records);
  EXPECT_TRUE(AppProcess::waitUntil([&] { return !app.status().value("working", true); }));
  // The click it asked about never ran.
  for (const auto& call : app.toolCalls()) EXPECT_EQ(call["args"].dump().find("click"), std::string::npos) << call;
  EXPECT_EQ(app.stop(), 0);
}

TEST_F(AppE2ETest, SigningOutDuringAJobEndsItWithoutAResultAndForgetsTheCredential) {
  const json script = {{"jobs", {{jobA, {{"turns", {act(readStep), ask("a1", clickStep)}}}}}}};
  AppProcess app(script, world);
  ASSERT_NO_FATAL_FAILURE(ready(app));
  push(app, {{"type", "job"}, {"id", jobA}, {"receipt", "r-a"}});
  expectRecord(app, hasTurns(jobA, 2), "the job did not reach its consent question");

  auto pressed = app.ctl({"press", "menu", "sign-out"});
  EXPECT_EQ(pressed.status, 0) << pressed.out << pressed.err;
  expectRecord(app, [](const Records& records) {
    return std::any_of(records.begin(), records.end(), [](const json& r) {
      return r.value("method", "") == "DELETE" && r.value("path", "") == "/tovi/mac/device";
    });
  }, "no sign-out reached the server");
  EXPECT_TRUE(AppProcess::waitUntil([&] {
    json status = app.status();
    return status.value("connection", "") == "notConnected" && !status.value("working", true);
  })) << app.status();
  // The keyring no longer holds a credential.
  EXPECT_TRUE(AppProcess::waitUntil([&] { return !app.credentialStored(); }));
  Records records = app.server().records();
  EXPECT_TRUE(resultsOf(records, jobA).empty()) << show(records);
  EXPECT_EQ(turnsOf(records, jobA).size(), 2u) << show(records);
  EXPECT_EQ(app.stop(), 0);
}

TEST_F(AppE2ETest, AJobCutOffByAKillIsReportedInterruptedOnceAfterARestart) {
  // The second turn's reply takes long enough for the kill to land while it is awaited.
  const json script = {{"jobs",
                        {{jobA, {{"turns", {act(clickStep), {{"http", 200}, {"delayMs", 60000}, {"body", endWith("-")}}}}}},
                         {jobC, {{"turns", {endWith("Done.")}}}}}}};
  AppProcess app(script, world);
  ASSERT_NO_FATAL_FAILURE(ready(app));
  push(app, {{"type", "job"}, {"id", jobA}, {"receipt", "r-a"}});
  expectRecord(app, hasTurns(jobA, 2), "the job did not reach its second turn");
  EXPECT_TRUE(app.defaults().contains("job")) << app.defaults();
  app.kill();

  ASSERT_TRUE(app.start());
  expectRecord(app, hasResultFor(jobA), "the restarted app did not report the job");
  EXPECT_EQ(resultsOf(app.server().records(), jobA), Records{envelope(jobA, "r-a", ended("interrupted", true))});
  // The journal's entry goes once the post is answered.
  EXPECT_TRUE(AppProcess::waitUntil([&] { return !app.defaults().contains("job"); })) << app.defaults();
  EXPECT_EQ(app.stop(), 0);

  // The next launch reports nothing more; a job run then shows the app is up and paired.
  ASSERT_TRUE(app.start());
  EXPECT_TRUE(AppProcess::waitUntil([&] { return app.status().value("connection", "") == "connected"; }));
  push(app, {{"type", "job"}, {"id", jobC}, {"receipt", "r-c"}});
  expectRecord(app, hasResultFor(jobC), "the job after the restarts posted no result");
  Records records = app.server().records();
  EXPECT_EQ(resultsOf(records, jobA).size(), 1u) << show(records);
  EXPECT_EQ(turnsOf(records, jobA).size(), 2u) << show(records);
  EXPECT_EQ(app.stop(), 0);
}

}  // namespace
}  // namespace tovi
