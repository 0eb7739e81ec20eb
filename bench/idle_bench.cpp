// The idle program: resident memory and wake-ups of `tovi-mac` paired and idle, against a bare idle
// process (`sleep`) measured alike in the same run.
//
// The app runs from a copy of the built bundle against the stand-in server, paired the way a
// person pairs it (setup's "connect", the connect page fetched by a browser stand-in on PATH as
// xdg-open, the return link delivered through tovictl), then the setup window is closed. Once it
// has settled, the counters are read from /proc: VmRSS, and the voluntary and involuntary context
// switches of all its threads over the window (the benchmark's argument, in seconds), scaled to a
// minute, in all and by thread name.
//
// The credential goes to the Secret Service, so run it inside the throw-away keyring:
//   scripts/with-secret-service build/release/bench/idle_bench
// Without a built bundle or outside that keyring it skips with a message.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_kit.h"

namespace {

using namespace tovi;
using bench::TempFolder;
using nlohmann::json;
namespace fs = std::filesystem;

const fs::path builtBundle = fs::path(TOVI_BIN_DIR) / "Tovi.app";
constexpr auto settleTime = std::chrono::seconds(3);

struct Thread {
  std::string name;
  double switches = 0;  // voluntary + involuntary
};

struct Figures {
  double rssKiB = 0;
  std::map<std::string, Thread> threads;  // by thread id
};

std::optional<double> field(const fs::path& status, const std::string& name) {
  std::ifstream in(status);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::strtod(line.c_str() + name.size() + 1, nullptr);
  }
  return std::nullopt;
}

Figures figures(pid_t pid) {
  Figures f;
  fs::path proc = "/proc/" + std::to_string(pid);
  f.rssKiB = field(proc / "status", "VmRSS").value_or(0);
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
    Thread t;
    t.switches = field(task.path() / "status", "voluntary_ctxt_switches").value_or(0) +
                 field(task.path() / "status", "nonvoluntary_ctxt_switches").value_or(0);
    std::getline(std::ifstream(task.path() / "comm"), t.name);
    f.threads[task.path().filename().string()] = t;
  }
  return f;
}

// Reads the figures over the window and reports them as counters; true when the process lived.
// A thread that starts within the window counts all its switches; one that ends in it, none.
bool measure(benchmark::State& state, bench::Child& process) {
  const auto window = std::chrono::seconds(state.range(0));
  std::this_thread::sleep_for(settleTime);
  Figures before = figures(process.pid());
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(window);
  Figures after = figures(process.pid());
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (process.exited()) return false;
  state.SetIterationTime(took.count());
  double perMinute = 60.0 / took.count();
  double total = 0;
  std::map<std::string, double> byName;
  for (const auto& [id, thread] : after.threads) {
    auto was = before.threads.find(id);
    double woke = thread.switches - (was == before.threads.end() ? 0 : was->second.switches);
    total += woke;
    byName[thread.name] += woke;
  }
  state.counters["rss_MB"] = after.rssKiB / 1024.0;
  state.counters["wakeups_per_min"] = total * perMinute;
  state.counters["threads"] = static_cast<double>(after.threads.size());
  for (const auto& [name, woke] : byName) {
    if (woke > 0) state.counters["per_min[" + name + "]"] = woke * perMinute;
  }
  return true;
}

std::optional<std::string> skipReason() {
  if (!fs::is_regular_file(builtBundle / "Contents" / "MacOS" / "tovi-mac")) {
    return "skipped: no tovi-mac bundle at " + builtBundle.string() + " (build the tovi_bundle target)";
  }
  const char* secrets = std::getenv("TOVI_PRIVATE_SECRET_SERVICE");
  if (!secrets || std::string(secrets) != "1" || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    return "skipped: no private Secret Service; run it under scripts/with-secret-service";
  }
  return std::nullopt;
}

// The app's reply line through tovictl, or nothing.
std::optional<json> control(const fs::path& tovictl, const std::vector<std::string>& env, std::vector<std::string> args) {
  args.insert(args.begin(), {tovictl.string(), "--json"});
  auto out = bench::runForOutput(args, env);
  if (!out) return std::nullopt;
  return parseJson(out->substr(0, out->find('\n')));
}

// Asks `tovictl status` until its connection is `want`, for at most 20 s.
bool waitForConnection(const fs::path& tovictl, const std::vector<std::string>& env, const std::string& want) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    auto status = control(tovictl, env, {"status"});
    if (status && status->is_object() && status->value("connection", "") == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void BM_IdlePairedApp(benchmark::State& state) {
  if (auto reason = skipReason()) {
    state.SkipWithError(reason->c_str());
    return;
  }
  for (auto _ : state) {
    TempFolder root;
    fs::path bundle = root / "Tovi.app";
    fs::copy(builtBundle, bundle, fs::copy_options::recursive);  // the fake tool writes beside itself
    for (const char* folder : {"run", "data", "config", "home", "bin"}) fs::create_directories(root / folder);
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_symlink(fs::path(TOVI_BIN_DIR) / "tools" / "stand_in" / "tovi-open-page", root / "bin" / "xdg-open");
    const char* path = std::getenv("PATH");
    auto env = bench::environment({"XDG_RUNTIME_DIR=" + (root / "run").string(), "XDG_DATA_HOME=" + (root / "data").string(),
                                   "XDG_CONFIG_HOME=" + (root / "config").string(), "HOME=" + (root / "home").string(),
                                   "PATH=" + (root / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")});
    fs::path tovictl = bundle / "Contents" / "MacOS" / "tovictl";
    bench::StandInServer server(TOVI_BIN_DIR, root.path(), json::object(), {"--tovictl", tovictl.string()}, env);

    std::ifstream infoFile(bundle / "Contents" / "Info.json");
    json info = parseJson(std::string(std::istreambuf_iterator<char>(infoFile), {})).value_or(json::object());
    info["ToviAppURL"] = server.base();
    std::ofstream(bundle / "Contents" / "Info.json") << info.dump();

    bench::Child app({(bundle / "Contents" / "MacOS" / "tovi-mac").string()}, env);
    if (!waitForConnection(tovictl, env, "notConnected")) {
      state.SkipWithError("the app did not start");
      break;
    }
    if (!control(tovictl, env, {"press", "setup", "connect"}) || !waitForConnection(tovictl, env, "connected")) {
      auto status = control(tovictl, env, {"status"});
      std::string why = "the app did not pair: " + (status ? status->dump() : std::string("no status"));
      state.SkipWithError(why.c_str());
      break;
    }
    // Idle is with the setup window closed: while it is shown it asks for the trust every second.
    if (!control(tovictl, env, {"press", "setup", "close"})) {
      state.SkipWithError("the setup window did not close");
      break;
    }
    if (!measure(state, app)) {
      state.SkipWithError("the app ended while idle");
      break;
    }
    control(tovictl, env, {"quit"});
  }
}
BENCHMARK(BM_IdlePairedApp)->Arg(30)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_IdleSleep(benchmark::State& state) {
  for (auto _ : state) {
    bench::Child idle({"/bin/sleep", "1000"}, bench::environment());
    if (!measure(state, idle)) {
      state.SkipWithError("sleep ended");
      break;
    }
  }
}
BENCHMARK(BM_IdleSleep)->Arg(30)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
