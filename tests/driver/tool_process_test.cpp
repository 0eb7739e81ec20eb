// The desktop tool and the open program as real child processes: answers, time-outs, process
// groups, pipes shared by concurrent calls, exit statuses, output caps, reaping and inherited
// descriptors.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "driver/agent_desktop.h"
#include "driver/child_process.h"
#include "driver_fixture.h"
#include "kit/child.h"

namespace tovi::testing {
namespace {

using O = DriverOutcome;
using Seconds = std::chrono::duration<double>;

using ToolProcessTest = DriverTest;

// Descriptors open in this process.
int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Whether the process is still a child of ours, running or a zombie not yet reaped.
bool isUnreaped(int pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// Waits up to `limit` for `done`; whether it came.
bool waitFor(const std::function<bool()>& done, Seconds limit) {
  auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (std::chrono::steady_clock::now() - start > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::chrono::steady_clock::time_point in(double s) { return std::chrono::steady_clock::now() + seconds(s); }

// The running processes other than this one whose environment holds `entry` ("NAME=value"). A
// zombie has no environment left to read, so it does not count.
std::vector<int> runningWith(const std::string& entry) {
  std::vector<int> found;
  const std::string wanted = std::string(1, '\0') + entry + '\0';
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(name);
    if (pid == ::getpid()) continue;
    std::ifstream in(it->path() / "environ", std::ios::binary);
    const std::string environment = '\0' + std::string(std::istreambuf_iterator<char>(in), {}) + '\0';
    if (environment.find(wanted) != std::string::npos && isRunning(pid)) found.push_back(pid);
  }
  return found;
}

// Sets a variable in this process's environment for as long as it lives; children inherit it.
class EnvironmentMark {
 public:
  EnvironmentMark(std::string name, const std::string& value) : name_(std::move(name)), entry_(name_ + "=" + value) {
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~EnvironmentMark() { ::unsetenv(name_.c_str()); }
  const std::string& entry() const { return entry_; }

 private:
  std::string name_;
  std::string entry_;
};

TEST_F(ToolProcessTest, AnswerOfAFailingExitIsStillUsed) {
  auto desktop = makeDesktop(sessionless("tool", "echo '{\"ok\":true}'; exit 3"));
  EXPECT_EQ(run(desktop->click("@w1:e1")), O(O::Ok{}));
}

TEST_F(ToolProcessTest, StandardErrorIsNotRead) {
  auto desktop = makeDesktop(sessionless("tool", "echo 'noise' >&2; echo '{\"ok\":true}'"));
  EXPECT_EQ(run(desktop->click("@w1:e1")), O(O::Ok{}));
}

TEST_F(ToolProcessTest, ToolThatCannotStartGivesNoAnswer) {
  auto desktop = makeDesktop(path("missing-tool"));
  EXPECT_EQ(run(desktop->click("@w1:e1")), O(O::Unknown{}));
  EXPECT_EQ(run(desktop->snapshot("Notes", {})), AgentSnapshot(AgentSnapshot::Failed{"Tovi couldn't read the window."}));
  EXPECT_EQ(run(desktop->value("@w1:e1")), std::nullopt);
}

TEST_F(ToolProcessTest, InputIsFedWhileAnAnswerComesBack) {
  // Answers first, reads later: a large text must not stall the call.
  auto desktop = makeDesktop(sessionless("tool", "echo '{\"ok\":true}'; cat > " + path("got")));
  const std::string text(1 << 20, 'x');
  EXPECT_EQ(run(desktop->type("@w1:e1", text)), O(O::Ok{}));
  EXPECT_EQ(readFile("got"), text);
}

TEST_F(ToolProcessTest, InputToAToolThatNeverReadsIt) {
  auto desktop = makeDesktop(sessionless("tool", "exec echo '{\"ok\":true}'"));
  EXPECT_EQ(run(desktop->setValue("@w1:e1", std::string(1 << 20, 'y'))), O(O::Ok{}));
}

TEST_F(ToolProcessTest, TimeOutTerminatesTheTool) {
  // The tool sets its trap before it writes its pid. On a loaded machine the time-out may come
  // before its shell got that far; it must be gone either way, and through its trap when it had one.
  const EnvironmentMark mark("TOVI_TEST_MARK", fake.dir().string());
  auto tool = sessionless("tool", "trap 'echo term >> " + path("signals") + "; exit 0' TERM\necho $$ > " +
                                      path("pid") + "\nwhile :; do sleep 0.01; done");
  auto desktop = makeDesktop(tool, 0.15);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(desktop->click("@w1:e1")), O(O::Unknown{}));
  double took = secondsSince(start);
  EXPECT_GE(took, 0.15);
  EXPECT_LT(took, 1.9);
  EXPECT_TRUE(waitFor([&] { return runningWith(mark.entry()).empty(); }, Seconds(4)));
  if (std::filesystem::exists(path("pid"))) {
    EXPECT_EQ(readFile("signals"), "term\n");
  }
}

TEST_F(ToolProcessTest, TimeOutReadsAsEachOperationsFailure) {
  auto desktop = makeDesktop(sessionless("tool", "exec sleep 5"), 0.05);
  EXPECT_EQ(run(desktop->snapshot("Notes", {})), AgentSnapshot(AgentSnapshot::Failed{"Tovi couldn't read the window."}));
  EXPECT_EQ(run(desktop->find("Notes", "x", std::nullopt)),
            AgentSnapshot(AgentSnapshot::Failed{"Tovi couldn't search the window."}));
  EXPECT_EQ(run(desktop->snapshot("Notes", {{}, "Inbox", {}})),
            AgentSnapshot(AgentSnapshot::Failed{"No open window of the app is called Inbox."}));
  EXPECT_EQ(run(desktop->hasKeyboard("@w1:e1")), std::nullopt);
  EXPECT_EQ(run(desktop->value("@w1:e1")), std::nullopt);
  EXPECT_EQ(run(desktop->press("cmd+a", "Notes", {})), O(O::Unknown{}));
}

TEST_F(ToolProcessTest, ToolIgnoringTerminationIsKilledAfterTheGrace) {
  auto tool = sessionless("tool", "echo $$ > " + path("pid") + "\ntrap 'echo term >> " + path("signals") +
                                      "' TERM\nwhile :; do sleep 0.01; done");
  // Time-outs here leave a loaded machine's shell the time to set its trap and write its pid.
  auto desktop = makeDesktop(tool, 0.5);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(desktop->click("@w1:e1")), O(O::Unknown{}));
  EXPECT_LT(secondsSince(start), 1.9);
  int pid = readPid("pid");
  ASSERT_TRUE(waitGone(pid, Seconds(5)));
  // Terminated at the time-out, killed no sooner than 2 s after it.
  double gone = secondsSince(start);
  EXPECT_GE(gone, 2.5);
  EXPECT_LT(gone, 4.9);
  EXPECT_EQ(readFile("signals").substr(0, 5), "term\n");
}

TEST_F(ToolProcessTest, GrandchildHoldingTheOutputIsEndedWithTheGroup) {
  auto tool = sessionless("tool", "echo '{\"ok\":true}'\nsleep 30 &\necho $! > " + path("grandchild") + "\nexit 0");
  auto desktop = makeDesktop(tool, 0.6);
  auto start = std::chrono::steady_clock::now();
  // The output never ends while the grandchild holds it, so the call times out.
  EXPECT_EQ(run(desktop->click("@w1:e1")), O(O::Unknown{}));
  EXPECT_LT(secondsSince(start), 1.9);
  EXPECT_TRUE(waitGone(readPid("grandchild"), Seconds(4)));
}

TEST_F(ToolProcessTest, ToolRunsInAGroupOfItsOwn) {
  auto desktop = makeDesktop();
  run(desktop->click("@w1:e3"));
  for (const auto& call : fake.calls()) {
    EXPECT_EQ(call["pid"], call["pgid"]);
    EXPECT_NE(call["pgid"].get<int>(), static_cast<int>(::getpgrp()));
  }
}

Task<void> timedClick(AgentDesktop* desktop, std::string ref, std::chrono::steady_clock::time_point start,
                      std::shared_ptr<std::vector<std::pair<std::string, double>>> done) {
  auto op = desktop->click(ref);
  auto outcome = co_await std::move(op);
  done->emplace_back(outcome.is<O::Ok>() ? ref : "not ok", secondsSince(start));
}

TEST_F(ToolProcessTest, ConcurrentCallsDoNotHoldEachOthersPipes) {
  auto tool = sessionless("tool", "case \"$2\" in @slow*) sleep 3;; esac\necho '{\"ok\":true}'");
  auto desktop = makeDesktop(tool, 10);
  auto done = std::make_shared<std::vector<std::pair<std::string, double>>>();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) {
    spawnDetached(io.get_executor(), timedClick(desktop.get(), "@slow:e" + std::to_string(i), start, done));
    spawnDetached(io.get_executor(), timedClick(desktop.get(), "@fast:e" + std::to_string(i), start, done));
  }
  ASSERT_TRUE(clock.runUntil(io, [&] { return done->size() == 8; }));
  for (const auto& [ref, at] : *done) {
    ASSERT_NE(ref, "not ok");
    if (ref.starts_with("@fast")) {
      EXPECT_LT(at, 2.5) << ref;
    } else {
      EXPECT_GE(at, 3.0) << ref;
    }
  }
}

TEST_F(ToolProcessTest, RunToolGivesTheExitStatus) {
  ::setenv("TOVI_DRIVER_PROBE", "here", 1);
  auto desktop = makeDesktop();
  struct Case {
    std::string name, body;
    std::optional<std::int32_t> status;
  };
  const std::vector<Case> cases = {
      {"success", "exit 0", 0},
      {"failure", "exit 3", 3},
      {"killed", "kill -KILL $$", 128 + SIGKILL},
      {"terminated", "kill -TERM $$", 128 + SIGTERM},
      {"own environment", "[ \"$TOVI_DRIVER_PROBE\" = here ] && exit 0; exit 5", 0},
      {"output goes nowhere", "echo out; echo err >&2; exit 0", 0},
  };
  for (const auto& c : cases) {
    auto program = fake.script("prog-" + std::to_string(&c - cases.data()), c.body);
    EXPECT_EQ(run(desktop->runTool(program, {"-b", "x.y"})), c.status) << c.name;
  }
  EXPECT_EQ(run(desktop->runTool(path("missing"), {})), std::nullopt);
}

TEST_F(ToolProcessTest, RunToolKillsAtOnceAtTheTimeOut) {
  // Every process the program starts inherits the mark, whether or not it got far enough to say
  // who it is before the kill.
  const EnvironmentMark mark("TOVI_TEST_MARK", fake.dir().string());
  {
    ChildProcess marked("/bin/sleep", {"30"}, {mark.entry()});
    ASSERT_EQ(runningWith(mark.entry()), std::vector<int>{marked.pid()}) << "the mark is not seen";
    marked.kill();
  }
  struct Case {
    std::string name;
    std::string body;  // ignores SIGTERM, so only the kill ends it
  };
  for (const Case& c : std::vector<Case>{
           {"starts a child and becomes another", "trap '' TERM\nsleep 30 &\nexec sleep 30"},
           {"busy when the time runs out", "trap '' TERM\nsleep 5\nsleep 30 &\nexec sleep 30"}}) {
    SCOPED_TRACE(c.name);
    auto desktop = makeDesktop(fake.tool(), 0.2, std::nullopt, fake.script("slow-open", c.body));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(desktop->openURL("https://example.com", "com.apple.Notes")), O(O::Unknown{}));
    const double took = secondsSince(start);
    EXPECT_GE(took, 0.2);
    EXPECT_LT(took, 1.9);
    // The group was killed as the call answered, not 2 s later.
    const auto answered = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor([&] { return runningWith(mark.entry()).empty(); }, Seconds(5)))
        << "left running: " << ::testing::PrintToString(runningWith(mark.entry()));
    EXPECT_LT(secondsSince(answered), 1.5);
  }
}

TEST_F(ToolProcessTest, OpenProgramKilledBySignalIsNotSuccess) {
  auto desktop = makeDesktop(fake.tool(), 5, std::nullopt, fake.script("crash", "kill -SEGV $$"));
  EXPECT_EQ(run(desktop->openFile("/tmp/x", "com.apple.Notes")), O(O::Failed{"Tovi couldn't open that."}));
}

TEST_F(ToolProcessTest, TimedOutToolIsReapedAndItsDescriptorsClosed) {
  auto tool = sessionless("tool", "case \"$2\" in @quick*) echo '{\"ok\":true}'; exit 0;; esac\necho $$ > " +
                                      path("pid") + "\ntrap 'echo term >> " + path("signals") +
                                      "' TERM\nwhile :; do sleep 0.01; done");
  auto desktop = makeDesktop(tool, 0.5);
  ASSERT_EQ(run(desktop->click("@quick:e1")), O(O::Ok{}));  // whatever the runtime opens once is open now
  const int before = openDescriptors();
  EXPECT_EQ(run(desktop->click("@slow:e1")), O(O::Unknown{}));
  const int pid = readPid("pid");
  EXPECT_TRUE(isUnreaped(pid));  // still in its grace
  EXPECT_TRUE(waitFor([&] { return !isUnreaped(pid) && openDescriptors() <= before; }, Seconds(10)))
      << "unreaped: " << isUnreaped(pid) << ", descriptors " << openDescriptors() << " of " << before;
}

TEST_F(ToolProcessTest, AnswerOverTheCapIsKilledAtOnceAndReadsAsATimeOut) {
  // Ignores SIGTERM, so only a kill ends it before the grace would.
  auto tool = sessionless("tool", "echo $$ > " + path("pid") + "\ntrap '' TERM\nexec cat /dev/zero");
  auto desktop = makeDesktop(tool, 20);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(desktop->snapshot("Notes", {})), AgentSnapshot(AgentSnapshot::Failed{"Tovi couldn't read the window."}));
  EXPECT_LT(secondsSince(start), 10);  // at the cap, long before the deadline
  const int pid = readPid("pid");
  auto returned = std::chrono::steady_clock::now();
  EXPECT_TRUE(waitFor([&] { return !isUnreaped(pid); }, Seconds(5)));
  EXPECT_LT(secondsSince(returned), 1.5);  // well before the 2 s grace
}

TEST(ChildProcessTest, OutputUpToTheCapIsKept) {
  const std::size_t cap = 100000;
  for (std::size_t size : {cap, cap + 1}) {
    ChildCall call{"/usr/bin/head", {"-c", std::to_string(size), "/dev/zero"}, {}, std::nullopt, in(20)};
    call.maxOutput = cap;
    auto output = runForOutput(call);
    if (size == cap) {
      ASSERT_TRUE(output);
      EXPECT_EQ(output->size(), cap);
    } else {
      EXPECT_EQ(output, std::nullopt);
    }
  }
}

TEST(ChildProcessTest, FloodingChildStopsAtTheDeadline) {
  // The pipe is full at every read, and a pipe carries far less than the cap before the deadline.
  ChildCall call{TOVI_BIN_DIR "/tests/flood", {}, {}, std::nullopt, in(0.1)};
  call.maxOutput = std::size_t{1} << 30;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runForOutput(call), std::nullopt);
  EXPECT_GE(secondsSince(start), 0.1);
  EXPECT_LT(secondsSince(start), 1.9);
}

TEST_F(ToolProcessTest, CallTakenUpAfterItsDeadlineStartsNothing) {
  auto program = fake.script("marker", "touch " + path("started"));
  EXPECT_EQ(runForOutput({program, {}, {}, std::nullopt, in(-0.001)}), std::nullopt);
  EXPECT_EQ(runForStatus(program, {}, in(-0.001)), std::nullopt);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(path("started")));
}

TEST_F(ToolProcessTest, FailedWaitIsNotSuccess) {
  // With SIGCHLD ignored the system reaps children itself, so no exit status can be learnt.
  struct IgnoredChildSignal {
    struct sigaction old{};
    IgnoredChildSignal() {
      struct sigaction ignore{};
      ignore.sa_handler = SIG_IGN;
      ::sigaction(SIGCHLD, &ignore, &old);
    }
    ~IgnoredChildSignal() { ::sigaction(SIGCHLD, &old, nullptr); }
  };
  auto desktop = makeDesktop(sessionless("tool", "echo '{\"ok\":true}'"), 10, std::nullopt,
                             fake.script("failing-open", "exit 3"));
  O opened = O::Ok{}, clicked = O::Unknown{};
  {
    IgnoredChildSignal ignored;
    opened = run(desktop->openURL("https://example.com", "com.apple.Notes"));
    clicked = run(desktop->click("@w1:e1"));
  }
  EXPECT_EQ(opened, O(O::Unknown{}));
  EXPECT_EQ(clicked, O(O::Ok{}));  // the tool's answer does not depend on its status
}

TEST_F(ToolProcessTest, ChildInheritsNoDescriptorAboveStandardError) {
  const int stray = ::open("/dev/null", O_RDONLY);  // without close-on-exec
  ASSERT_GT(stray, 2);
  const std::string probe = TOVI_BIN_DIR "/tests/fd-probe";
  auto desktop = makeDesktop(probe, 10, std::nullopt, probe);
  EXPECT_EQ(run(desktop->value("@w1:e1")), "");
  EXPECT_EQ(run(desktop->runTool(probe, {})), 0);
  ::close(stray);
}

}  // namespace
}  // namespace tovi::testing
