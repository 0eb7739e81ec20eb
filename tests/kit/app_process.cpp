#include "kit/app_process.h"

#include <poll.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "kit/json_lines.h"
#include "sim/world_file.h"
#include "support/json.h"

namespace tovi::testing {
namespace {

namespace fs = std::filesystem;

void require(bool held, const std::string& what) {
  if (!held) throw std::runtime_error("AppProcess: " + what);
}

// A file that cannot be opened reads as empty text; text that parseJson rejects comes back as a
// null value, which callers tell apart with is_object().
nlohmann::json readJsonFile(const fs::path& file) {
  std::ifstream in(file);
  std::string text(std::istreambuf_iterator<char>(in), {});
  auto parsed = parseJson(text);
  return parsed ? *parsed : nlohmann::json();
}

}  // namespace

AppProcess::AppProcess(const nlohmann::json& script, const std::optional<nlohmann::json>& world,
                       const fs::path& binDir)
    : binDir_(binDir) {
  // A fresh install: no credential left in the keyring by an earlier copy. Only ever a throw-away
  // keyring: the item is the real app's.
  const char* privateKeyring = std::getenv("TOVI_PRIVATE_SECRET_SERVICE");
  require(privateKeyring && std::string(privateKeyring) == "1", "runs only inside scripts/with-secret-service");
  auto removed = keyring("remove");
  require(removed.out == "removed\n", "cannot clear the keyring: " + removed.err);

  std::error_code ec;
  fs::copy(binDir / "Tovi.app", bundle(), fs::copy_options::recursive, ec);
  require(!ec, "cannot copy the bundle: " + ec.message());
  if (world) require(WorldFile(bundleWorld()).write(*world), "cannot write the world");
  for (const char* folder : {"run", "data", "config", "home", "bin"}) fs::create_directory(dir_ / folder);
  // XDG_RUNTIME_DIR has to be accessible to its owner alone, so the mode becomes exactly 0700
  // whatever the umask left.
  fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_symlink(binDir / "tools" / "stand_in" / "tovi-open-page", dir_ / "bin" / "xdg-open", ec);
  require(!ec, "cannot make bin/xdg-open: " + ec.message());

  const char* path = std::getenv("PATH");
  env_ = {"XDG_RUNTIME_DIR=" + (dir_ / "run").string(), "XDG_DATA_HOME=" + (dir_ / "data").string(),
          "XDG_CONFIG_HOME=" + (dir_ / "config").string(), "HOME=" + (dir_ / "home").string(),
          "PATH=" + (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")};
  server_ = std::make_unique<StandIn>(script, env_, binDir, bundle() / "Contents" / "MacOS" / "tovictl");

  // The copy's server is the stand-in.
  const fs::path info = bundle() / "Contents" / "Info.json";
  nlohmann::json plist = readJsonFile(info);
  require(plist.is_object(), "the bundle has no Info.json");
  plist["ToviAppURL"] = server_->base();
  std::ofstream(info, std::ios::trunc) << dumpJson(plist) << "\n";
}

AppProcess::~AppProcess() {
  // The app is ended in the body, while server_ and the folder still exist; members are destroyed
  // only afterwards.
  if (child_) child_->stop(std::chrono::seconds(20));
}

bool AppProcess::start() {
  // A second start is allowed once stop(), kill() or a successful wait() has cleared child_.
  require(!child_, "started twice");
  child_ = std::make_unique<ChildProcess>((bundle() / "Contents" / "MacOS" / "tovi-mac").string(),
                                          std::vector<std::string>{}, env_, (dir_ / "app.err").string());
  // status() gives null until tovictl succeeds, and contains() on null is false, so polling just
  // goes on.
  return waitUntil([this] { return status().contains("connection"); }, std::chrono::seconds(30));
}

void AppProcess::kill() {
  if (child_) child_->kill();
  child_.reset();
}

int AppProcess::stop() {
  if (!child_) return -1;
  // A clean quit under the sanitizers also runs the leak check, which takes a moment.
  int status = child_->stop(std::chrono::seconds(20));
  child_.reset();
  return status;
}

nlohmann::json AppProcess::defaults() const {
  nlohmann::json read = readJsonFile(dir_ / "config" / "com.quorvel.mac" / "defaults.json");
  return read.is_object() ? read : nlohmann::json::object();
}

ChildResult AppProcess::keyring(const std::string& call) const {
  return runChild((binDir_ / "tests" / "keychain-probe").string(), {call}, {"ASAN_OPTIONS=detect_leaks=0"});
}

bool AppProcess::credentialStored() const { return keyring("read").out != "read none\n"; }

std::optional<std::string> AppProcess::storedCredential() const {
  std::string out = keyring("read").out;
  // The prefix test also rejects empty output, so back() is never called on an empty string.
  if (out == "read none\n" || out.rfind("read ", 0) != 0 || out.back() != '\n') return std::nullopt;
  // Drops the five characters of "read " and the final newline: "read abc\n" has 9 characters, so
  // 9 - 6 = 3 are taken from index 5, giving "abc".
  return out.substr(5, out.size() - 6);
}

fs::path AppProcess::bundleWorld() const { return bundle() / "Contents" / "Helpers" / "agent-desktop" / "world.json"; }

fs::path AppProcess::liveWorld() const {
  return dir_ / "data" / "com.quorvel.mac" / "simulated-desktop" / "world.json";
}

void AppProcess::removeBrowser() {
  // start() hands env_ to the app, so a later change to PATH would not reach it.
  require(!child_, "the browser goes before the start");
  fs::remove(dir_ / "bin" / "xdg-open");
  for (auto& entry : env_) {
    // Removing the link alone could leave a system xdg-open to be found, so PATH shrinks to bin/
    // only.
    if (entry.rfind("PATH=", 0) == 0) entry = "PATH=" + (dir_ / "bin").string();
  }
}

ChildResult AppProcess::runApp(const std::vector<std::string>& args, const std::vector<std::string>& env) const {
  std::vector<std::string> all = env_;
  all.insert(all.end(), env.begin(), env.end());  // later entries win
  return runChild((bundle() / "Contents" / "MacOS" / "tovi-mac").string(), args, all, "", std::chrono::seconds(30));
}

std::vector<std::string> AppProcess::errorLines() const {
  std::ifstream in(dir_ / "app.err");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::optional<int> AppProcess::wait(std::chrono::milliseconds limit) {
  if (!child_) return std::nullopt;
  auto status = child_->wait(limit);
  // On a timeout child_ stays, so running() remains true and the wait can be repeated.
  if (status) child_.reset();
  return status;
}

ChildResult AppProcess::ctl(const std::vector<std::string>& args) const {
  return runChild((bundle() / "Contents" / "MacOS" / "tovictl").string(), args, env_, "", std::chrono::seconds(20));
}

nlohmann::json AppProcess::status() const {
  ChildResult result = ctl({"status"});
  auto parsed = result.status == 0 ? parseJson(result.out) : std::nullopt;
  return parsed ? *parsed : nlohmann::json();
}

bool AppProcess::pair() const {
  if (ctl({"press", "setup", "connect"}).status != 0) return false;
  return waitUntil([this] { return status().value("connection", "") == "connected"; });
}

std::vector<nlohmann::json> AppProcess::toolCalls() const {
  return readJsonLines(liveWorld().parent_path() / "calls.jsonl");
}

bool AppProcess::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Checked before the deadline, so done() runs at least once even with a limit of zero.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::poll(nullptr, 0, 20);
  }
}

}  // namespace tovi::testing
