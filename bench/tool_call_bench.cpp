// One desktop-tool call through the driver, against a bare spawn-and-wait of the same program
// with the same arguments and environment.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_kit.h"
#include "driver/agent_desktop.h"

namespace {

namespace fs = std::filesystem;
using tovi::AgentDesktop;
using tovi::DriverOutcome;
using tovi::Task;

const char* const world = R"({"apps":[{"bundleId":"com.apple.Notes","name":"Notes","pids":[501],
  "windows":[{"number":1,"title":"Inbox","tree":{"role":"button","name":"Add","ref_id":"@w1:e3"}}]}]})";

struct Folder {
  tovi::bench::TempFolder root;
  Folder() {
    fs::copy_file(fs::path(TOVI_BIN_DIR) / "platform" / "fake-agent-desktop", root / "agent-desktop");
    std::ofstream(root / "world.json") << world;
  }
  std::string tool() const { return (root / "agent-desktop").string(); }
  std::string state() const { return (root / "state").string(); }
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
  auto argv = tovi::bench::pointers(args);
  std::string home = "AGENT_DESKTOP_HOME=" + folder.state();
  char* envp[] = {home.data(), nullptr};
  for (auto _ : state) {
    auto out = tovi::bench::runForOutput(tool, argv.data(), envp);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BareSpawnAndWait)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
