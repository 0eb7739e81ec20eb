/*
 * Builds an AgentDesktop whose programs come from FakeTool and whose workspace and inspection are
 * in-memory stubs. A test sets the stubs' fields, makes a desktop, and drives its tasks to the end
 * through run(), which uses the virtual clock. Helpers for real child processes read files from
 * the fake's directory and poll /proc, so they wait in real time instead.
 */
#pragma once
// A desktop driver on the fake desktop tool, with a workspace and an inspection the test sets.

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <iterator>
#include <map>
#include <stdexcept>
#include <thread>
#include <string>

#include "driver/agent_desktop.h"
#include "kit/boxed.h"
#include "kit/fake_tool.h"
#include "kit/virtual_clock.h"
#include "driver_print.h"

namespace tovi::testing {

// Only frontmost() and defaultApp() answer from the fields and obey fail; the other calls give
// fixed empty or false results.
struct StubWorkspace final : Workspace {
  std::optional<RunningProcess> front;
  std::map<std::string, std::string> defaults;  // address -> bundle id
  bool fail = false;

  std::vector<int> processes(const std::string&) override { return {}; }
  std::optional<RunningProcess> frontmost() override {
    if (fail) throw std::runtime_error("workspace gone");
    return front;
  }
  std::vector<std::string> appsOpening(const std::string&) override { return {}; }
  std::optional<std::string> defaultApp(const std::string& url) override {
    if (fail) throw std::runtime_error("workspace gone");
    // The address must match a key exactly; one that is not in the map gives nullopt, not an
    // error.
    auto it = defaults.find(url);
    return it == defaults.end() ? std::nullopt : std::optional(it->second);
  }
  std::vector<RunningApplication> runningApplications() override { return {}; }
  WorkspaceSubscription observe(std::function<void(const WorkspaceEvent&)>) override { return {}; }
  bool openAddress(const std::string&) override { return false; }
};

// Each call is noted in asked before fail is looked at, so a failing call still leaves its entry.
// The methods are coroutines, so their exceptions go through the task's promise.
struct StubInspection final : WindowInspection {
  std::vector<WindowLook> looks;
  WindowPlaces found;
  DriverOutcome typed = DriverOutcome::Ok{};
  bool fail = false;
  std::vector<std::string> asked;

  Task<std::vector<WindowLook>> look(std::string bundleId, std::optional<std::string>, bool) override {
    asked.push_back("look " + bundleId);
    if (fail) throw std::runtime_error("no look");
    co_return looks;
  }
  Task<WindowPlaces> places(std::string bundleId) override {
    asked.push_back("places " + bundleId);
    if (fail) throw std::runtime_error("no places");
    co_return found;
  }
  Task<DriverOutcome> typeKeys(std::string text, std::string bundleId, bool, std::optional<AnyElement>) override {
    // Typing "hi" into com.apple.Notes is noted as "type hi com.apple.Notes"; the flag and the
    // element are not recorded.
    asked.push_back("type " + text + " " + bundleId);
    if (fail) throw std::runtime_error("no keys");
    co_return typed;
  }
};

// The notes app with two windows, as the fake tool and the tests see it.
inline nlohmann::json notesWorld() {
  using nlohmann::json;
  // In nlohmann's braced lists, a list whose items are all pairs starting with a string becomes an
  // object, and other lists become arrays. So {"focused"} is an array of one string, and {field,
  // button} below an array of two nodes.
  json field = {{"role", "textfield"}, {"name", "Title"}, {"value", "Milk"}, {"ref_id", "@w1:e2"},
                {"states", {"focused"}}};
  json button = {{"role", "button"}, {"name", "Add"}, {"ref_id", "@w1:e3"}};
  json inbox = {{"role", "window"}, {"name", "Inbox"}, {"ref_id", "@w1:e1"}, {"children", {field, button}}};
  json second = {{"role", "window"}, {"name", "Inbox (3)"}, {"ref_id", "@w2:e1"}};
  return {{"front", "com.apple.Notes"},
          {"apps",
           {{{"bundleId", "com.apple.Notes"},
             {"name", "Notes"},
             {"pids", {501}},
             {"opens", {"https"}},
             {"windows",
              {{{"number", 1}, {"title", "Inbox"}, {"tree", inbox}},
               {{"number", 2}, {"title", "Inbox (3)"}, {"tree", second}}}}}}}};
}

// The default world lets TEST_F construct the fixture, while a derived fixture can pass its own.
// GoogleTest makes a new fixture for each test, so stub settings don't carry over.
class DriverTest : public ::testing::Test {
 protected:
  explicit DriverTest(const nlohmann::json& world = notesWorld()) : fake(world) {}

  // Given only a tool, the desktop has no helper and uses defaultOpenProgram; the overload without
  // arguments passes the fake's helper and open program.
  std::unique_ptr<AgentDesktop> makeDesktop(std::string tool, double timeout = 10,
                                            std::optional<std::string> helper = std::nullopt,
                                            std::string openProgram = std::string(AgentDesktop::defaultOpenProgram)) {
    return std::make_unique<AgentDesktop>(std::move(tool), std::move(helper), fake.state(), timeout,
                                          std::move(openProgram), workspace, inspection);
  }
  std::unique_ptr<AgentDesktop> makeDesktop() { return makeDesktop(fake.tool(), 10, fake.helper(), fake.open()); }

  // Runs a driver call to its end. The result is boxed because the runner needs a default value.
  template <class T>
  T run(Task<T> task) {
    return *clock.runTask(io, testing::boxed(std::move(task)));
  }

  // Writes a tool script whose "session start" answers without an id, so calls run without one.
  std::string sessionless(const std::string& name, const std::string& body) {
    // Every call whose first argument is "session" prints {} and exits 0 before body is reached;
    // body handles the rest.
    return fake.script(name, "case \"$1\" in session) echo '{}'; exit 0;; esac\n" + body);
  }

  std::string path(const std::string& name) const { return (fake.dir() / name).string(); }

  std::string readFile(const std::string& name) const {
    // A file that can't be opened reads as an empty string, which readPid relies on while it waits
    // for the file to appear.
    std::ifstream in(fake.dir() / name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  int readPid(const std::string& name) const {
    for (int i = 0; i < 200; ++i) {
      std::string text = readFile(name);
      // The final newline marks a complete write: without this check, "12" from a half-written
      // "1234\n" would pass as a pid. 200 tries 10 ms apart give the script about two seconds.
      if (!text.empty() && text.back() == '\n') return std::stoi(text);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("no pid in " + name);
  }

  boost::asio::io_context io;
  VirtualClock clock;
  FakeTool fake;
  std::shared_ptr<StubWorkspace> workspace = std::make_shared<StubWorkspace>();
  std::shared_ptr<StubInspection> inspection = std::make_shared<StubInspection>();
};

// Whether the process runs (a zombie does not count).
inline bool isRunning(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  // The state letter follows the parenthesized program name, which may itself hold spaces or
  // parentheses, so the search is for the last one. In "42 (a) b) S" it is at index 8 and the
  // state at 10.
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Waits up to `limit` for the process to stop running; the time it took, or nothing.
inline std::optional<std::chrono::duration<double>> waitGone(int pid, std::chrono::duration<double> limit) {
  auto start = std::chrono::steady_clock::now();
  // The limit is tested before each poll, so a limit of zero returns nothing even if the process
  // has already ended.
  while (std::chrono::steady_clock::now() - start < limit) {
    if (!isRunning(pid)) return std::chrono::steady_clock::now() - start;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tovi::testing
