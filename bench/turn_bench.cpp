// One whole turn as the running app does it, against its unavoidable parts measured bare in the
// same run.
//
// The app side is the app model's own job road: a pushed job goes through AppModel::handle, the
// turn engine and the command runner read the window through the desktop tool (the fake tool on
// the simulated desktop, a window of a few hundred elements), flatten it, and each turn request
// carries it to the stand-in server through ToviClient. The server's script answers every turn
// but the last with "read the window again", so a job of `readTurns` turns is that many whole
// turns (the closing turn, the result post and the journal are charged to them too).
//
// The bare side is one spawn of the fake tool with the arguments, environment and answer of the
// app's window read, plus one libcurl POST of the bytes of one of the app's turn requests (the
// middle one of a job) to the same server.
//
// Run the release build: turn_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_model.h"
#include "bench_kit.h"
#include "driver/ax_window_inspection.h"
#include "jobs/push.h"
#include "linux/defaults_file.h"
#include "linux/file_facts_linux.h"
#include "linux/host_computer_name.h"
#include "linux/xdg_login_item.h"
#include "sim/sim_desktop.h"
#include "stand_in/http_client.h"
#include "support/crypto.h"
#include "support/json.h"

namespace {

using namespace tovi;
using bench::TempFolder;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr int readTurns = 10;
constexpr const char* appId = "com.apple.reminders";

// A Reminders window as a person has it: a toolbar, the lists in a sidebar, and a long list.
json realisticWindow() {
  int next = 1;
  auto node = [&next](const std::string& role, const std::string& name) {
    return json{{"role", role}, {"name", name}, {"ref_id", "@w1:e" + std::to_string(next++)}};
  };
  json root = node("window", "Groceries");
  json toolbar = node("toolbar", "");
  for (const char* b : {"Show Sidebar", "Share", "Sort", "Show Completed", "New Reminder"}) {
    toolbar["children"].push_back(node("button", b));
  }
  json search = node("text field", "Search");
  search["value"] = "";
  toolbar["children"].push_back(search);
  root["children"].push_back(toolbar);

  json sidebar = node("outline", "My Lists");
  for (int i = 1; i <= 24; ++i) {
    json row = node("row", "List " + std::to_string(i));
    row["children"].push_back(node("static text", "List " + std::to_string(i)));
    row["children"].push_back(node("static text", std::to_string(i * 3) + " items"));
    sidebar["children"].push_back(row);
  }
  root["children"].push_back(sidebar);

  json list = node("list", "Groceries");
  for (int i = 1; i <= 150; ++i) {
    json row = node("row", "");
    json item = node("checkbox", "Item " + std::to_string(i) + " for the weekly shop");
    item["value"] = i % 4 == 0 ? "1" : "0";
    row["children"].push_back(item);
    list["children"].push_back(row);
  }
  root["children"].push_back(list);
  root["children"].push_back(node("button", "New item"));
  return json{{"number", 1}, {"title", "Groceries"}, {"frame", {{"x", 240}, {"y", 120}, {"width", 720}, {"height", 900}}},
              {"focused", true}, {"main", true}, {"tree", root}};
}

json world() {
  return json{{"front", appId},
              {"trusted", true},
              {"apps", {{{"bundleId", appId}, {"name", "Reminders"}, {"pids", {4101}}, {"windows", {realisticWindow()}}},
                        {{"bundleId", "com.apple.finder"}, {"name", "Finder"}, {"pids", {4001}}, {"windows", json::array()}}}},
              {"tool", {{"sessionId", "bench-session"}}}};
}

json script() {
  json read = {{"status", "act"},
               {"steps", {{{"action", {{"type", "read_app"}, {"app", appId}}}, {"line", "Read Reminders"}, {"key", "r"}}}}};
  json turns = json::array();
  for (int i = 0; i < readTurns; ++i) turns.push_back(read);
  turns.push_back({{"status", "end"}, {"result", {{"outcome", "done"}, {"message", "Read it."}}}});
  return json{{"turns", turns}};
}

class MemoryKeychain final : public Keychain {
 public:
  std::optional<std::string> find(std::string_view, std::string_view) override { return item; }
  bool add(std::string_view, std::string_view, std::string_view data) override {
    item = std::string(data);
    return true;
  }
  void remove(std::string_view, std::string_view) override { item.reset(); }
  std::optional<std::string> item;
};

class NoNotifications final : public Notifications {
 public:
  void registerForRemoteNotifications() override {}
  void setTokenHandler(TokenHandler) override {}
};

// No logind here: a benchmark takes no inhibitor lock on the machine. Per job, not per turn.
class QuietSession final : public Session {
 public:
  Task<bool> screenLocked() override { co_return false; }
  ActivityToken beginActivity(std::uint64_t, std::string) override { return 1; }
  void endActivity(ActivityToken) override {}
};

// Pairs as a browser and the app would: a connect page for a challenge, then the claim.
std::optional<std::string> pair(int port) {
  std::string verifier = base64Url(randomBytes(32).value());
  std::string challenge = base64Url(sha256(verifier));
  auto page = http::call(port, "GET", "/mac/connect?challenge=" + challenge + "&name=bench");
  auto at = page.body.find("code=");
  if (at == std::string::npos) return std::nullopt;
  std::string code = page.body.substr(at + 5, page.body.find('"', at) - at - 5);
  auto claim = http::call(port, "POST", "/tovi/mac/pair", json{{"code", code}, {"verifier", verifier}}.dump());
  auto body = parseJson(claim.body);
  if (claim.status != 200 || !body) return std::nullopt;
  return getString(*body, "credential");
}

// Everything the app needs around it: its bundle with the fake tool and the world, the stand-in
// server, and the model, paired and allowed to use Reminders.
struct App {
  TempFolder root;
  fs::path bundle = root / "Tovi.app";
  fs::path helpers = bundle / "Contents" / "Helpers" / "agent-desktop";
  bench::StandInServer server;
  std::string credential;
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard = boost::asio::make_work_guard(io);
  RealClock clock;
  std::shared_ptr<AppModel> model;
  int jobs = 0;

  App() : server(TOVI_BIN_DIR, root.path(), script()) {
    fs::create_directories(bundle / "Contents" / "Resources");
    fs::create_directories(helpers);
    for (const char* rules : {"blocked-apps.json", "blocked-sites.json", "secret-labels.json"}) {
      fs::copy_file(fs::path(TOVI_SOURCE_DIR) / "resources" / rules, bundle / "Contents" / "Resources" / rules);
    }
    std::ofstream(bundle / "Contents" / "Info.json") << json{{"ToviAppURL", server.base()}}.dump();
    fs::copy_file(fs::path(TOVI_BIN_DIR) / "platform" / "fake-agent-desktop", helpers / "agent-desktop");
    std::ofstream(helpers / "world.json") << world().dump();

    auto paired = pair(server.port);
    if (!paired) throw std::runtime_error("the stand-in did not pair");
    credential = *paired;
    auto keychain = std::make_shared<MemoryKeychain>();
    keychain->item = credential;

    auto sim = std::make_shared<SimDesktop>(helpers / "world.json");
    auto inspection = std::make_shared<AxWindowInspection>(InspectionPlatform{sim, sim, sim, sim}, clock, io.get_executor());
    AppModel::Deps deps;
    deps.main = io.get_executor();
    deps.clock = &clock;
    deps.bundle = bundle;
    deps.dataFolder = root / "data";
    deps.defaults = std::make_shared<DefaultsFile>(root / "config" / "defaults.json");
    deps.keychain = keychain;
    deps.workspace = sim;
    deps.accessibility = sim;
    deps.loginItem = std::make_shared<XdgLoginItem>(root / "autostart", "tovi-mac", "Tovi", helpers / "agent-desktop");
    deps.notifications = std::make_shared<NoNotifications>();
    deps.computerName = std::make_shared<HostComputerName>();
    deps.session = std::make_shared<QuietSession>();
    deps.makeDesktop = agentDesktopMaker((helpers / "open").string(), sim, inspection);
    deps.fileFacts = std::make_shared<LinuxFileFacts>();
    deps.home = root / "home";
    auto made = AppModel::make(deps);
    if (auto* failure = std::get_if<AppModel::StartFailure>(&made)) throw std::runtime_error(failure->message);
    model = std::get<std::shared_ptr<AppModel>>(made);
    await(model->loaded());
    model->setAllowed(appId, true);
  }

  void await(Task<void> task) {
    auto done = std::make_shared<bool>(false);
    spawnDetached(io.get_executor(), finish(std::move(task), done));
    while (!*done) io.run_one();
  }

  static Task<void> finish(Task<void> task, std::shared_ptr<bool> done) {
    co_await std::move(task);
    *done = true;
  }

  // One pushed job, from the push to its posted result.
  void runJob() {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++jobs);
    json push = {{"command", {{"id", id}, {"to", macAddressee(credential)}, {"v", macContractVersion}, {"type", "job"},
                              {"expiresAt", clock.wallMillis() + 600000}}},
                 {"receipt", "receipt-" + std::to_string(jobs)}};
    await(model->handle(push));
  }

  std::vector<json> requests(const std::string& path) const {
    std::vector<json> out;
    for (auto& r : bench::jsonLines(bench::StandInServer::record(root.path()))) {
      if (r.value("path", "") == path) out.push_back(r);
    }
    return out;
  }
};

// Whether the one job run so far did what is measured: every turn but the first carried the
// window, and the server's answer was posted.
std::optional<std::string> checkJob(const App& app) {
  auto turns = app.requests("/tovi/mac/turn");
  if (turns.size() != readTurns + 1) return "the job sent " + std::to_string(turns.size()) + " turn requests";
  for (std::size_t i = 1; i < turns.size(); ++i) {
    const json& windows = turns[i]["body"]["windows"];
    if (windows.empty() || windows[0].value("nodes", json::array()).size() < 200) return "a turn request without the window";
  }
  auto results = app.requests("/tovi/mac/result");
  json answered = {{"status", "answered"}, {"answer", {{"outcome", "done"}, {"message", "Read it."}}}};
  if (results.size() != 1 || results[0]["body"]["result"] != answered) return "no answered result";
  return std::nullopt;
}

void BM_AppTurn(benchmark::State& state) {
  App app;
  app.runJob();  // starts the desktop tool's session and builds the runner
  if (auto fault = checkJob(app)) {
    state.SkipWithError(fault->c_str());
    return;
  }
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    app.runJob();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count() / readTurns);
  }
  state.counters["turns_per_job"] = readTurns;
}
BENCHMARK(BM_AppTurn)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

struct CurlDelete {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDelete {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One POST as the app's client makes it: a fresh handle, the protocol's two headers.
long post(const std::string& url, const std::string& body, const std::string& credential, std::string* reply) {
  std::unique_ptr<CURL, CurlDelete> easy(curl_easy_init());
  std::unique_ptr<curl_slist, ListDelete> headers;
  for (std::string line : {std::string("Accept:"), std::string("Expect:"), std::string("content-type: application/json"),
                           "authorization: Bearer " + credential}) {
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, reply);
  if (curl_easy_perform(h) != CURLE_OK) return 0;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

void BM_BareSpawnAndPost(benchmark::State& state) {
  App app;
  app.runJob();
  if (auto fault = checkJob(app)) {
    state.SkipWithError(fault->c_str());
    return;
  }
  // The app's window read: its arguments and environment as the fake tool logged them.
  std::optional<json> read;
  for (auto& call : bench::jsonLines(app.helpers / "calls.jsonl")) {
    for (const auto& arg : call["args"]) {
      if (arg == "snapshot") read = call;
    }
  }
  if (!read) {
    state.SkipWithError("the app read no window");
    return;
  }
  std::vector<std::string> args = {(app.helpers / "agent-desktop").string()};
  for (const auto& arg : (*read)["args"]) args.push_back(arg.get<std::string>());
  std::vector<std::string> env;
  for (const auto& [name, value] : (*read)["env"].items()) env.push_back(name + "=" + value.get<std::string>());
  auto argv = bench::pointers(args);
  auto envp = bench::pointers(env);

  auto turns = app.requests("/tovi/mac/turn");
  std::string body = dumpJson(turns[turns.size() / 2]["body"]);
  std::string url = app.server.base() + "tovi/mac/turn";

  std::string probe;
  if (!bench::runForOutput(args[0], argv.data(), envp.data()) || post(url, body, app.credential, &probe) == 0) {
    state.SkipWithError("the bare parts failed");
    return;
  }
  for (auto _ : state) {
    auto answer = bench::runForOutput(args[0], argv.data(), envp.data());
    std::string reply;
    long status = post(url, body, app.credential, &reply);
    benchmark::DoNotOptimize(answer);
    benchmark::DoNotOptimize(status);
  }
  state.counters["request_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_BareSpawnAndPost)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace
