// One desktop-tool call through the driver, against a bare spawn-and-wait of the same program
// with the same arguments and environment.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/agent_desktop.h"

namespace {

namespace fs = std::filesystem;
using tovi::AgentDesktop;
using tovi::DriverOutcome;
using tovi::Task;

const char* const world = R"({"apps":[{"bundleId":"com.apple.Notes","name":"Notes","pids":[501],
  "windows":[{"number":1,"title":"Inbox","tree":{"role":"button","name":"Add","ref_id":"@w1:e3"}}]}]})";

struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "tovi-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    path = pattern;
    fs::copy_file(fs::path(TOVI_BIN_DIR) / "platform" / "fake-agent-desktop", path / "agent-desktop");
    std::ofstream(path / "world.json") << world;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string tool() const { return (path / "agent-desktop").string(); }
  std::string state() const { return (path / "state").string(); }
};

Task<void> clickOnce(AgentDesktop* desktop, bool* ok, bool* done) {
  auto op = desktop->click("@w1:e3");
  DriverOutcome outcome = co_await std::move(op);
  *ok = outcome.is<DriverOutcome::Ok>();
  *done = true;
}

bool driverCall(boost::asio::io_context& io, AgentDesktop& desktop) {
  bool ok = false, done = false;
  boost::asio::co_spawn(io, clickOnce(&desktop, &ok, &done), boost::asio::detached);
  while (!done) io.run_one();
  return ok;
}

void BM_DriverToolCall(benchmark::State& state) {
  Folder folder;
  AgentDesktop desktop(folder.tool(), std::nullopt, folder.state(), AgentDesktop::callTimeout,
                       std::string(AgentDesktop::defaultOpenProgram), nullptr, nullptr);
  boost::asio::io_context io;
  auto guard = boost::asio::make_work_guard(io);
  if (!driverCall(io, desktop)) state.SkipWithError("the first call failed");  // starts the session
  for (auto _ : state) {
    bool ok = driverCall(io, desktop);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_DriverToolCall)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The same program, arguments and environment: spawn, read the output to its end, wait.
void BM_BareSpawnAndWait(benchmark::State& state) {
  Folder folder;
  fs::create_directories(folder.state());
  std::string tool = folder.tool();
  std::vector<std::string> args = {tool, "--session", "sim-session", "click", "@w1:e3"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string home = "AGENT_DESKTOP_HOME=" + folder.state();
  char* envp[] = {home.data(), nullptr};
  for (auto _ : state) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) state.SkipWithError("no pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, tool.c_str(), &fa, nullptr, argv.data(), envp) != 0) state.SkipWithError("no spawn");
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BareSpawnAndWait)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
