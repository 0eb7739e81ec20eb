#pragma once
// An app model on the virtual clock with a real bundle folder, a real HTTP server on 127.0.0.1,
// an in-memory keychain and defaults, the simulated desktop and a fake desktop tool.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app_model.h"
#include "kit/fake_computer_name.h"
#include "kit/fake_driver.h"
#include "kit/fake_login_item.h"
#include "kit/fake_notifications.h"
#include "kit/fake_session.h"
#include "kit/http_server.h"
#include "kit/memory_defaults.h"
#include "kit/memory_keychain.h"
#include "kit/sim_world.h"
#include "kit/temp_dir.h"
#include "kit/virtual_clock.h"

namespace tovi {

// The tests' way into the model's private members.
struct AppModelAccess {
  static void clearTicks(AppModel& m) { m.clearTicks(); }
  static Task<std::optional<std::string>> credential(AppModel& m) { return m.credential(); }
  static Task<bool> saveCredential(AppModel& m, std::string c) { return m.saveCredential(std::move(c)); }
  static void forgetCredential(AppModel& m, const std::string& c) { m.forgetCredential(c); }
  static void deleteCredential(AppModel& m) { m.deleteCredential(); }
  static bool runnerBuilt(const AppModel& m) { return m.runner_ != nullptr; }
  static bool cacheRead(const AppModel& m) { return m.cachedCredential_.has_value(); }
};

namespace testing {

// Two Dock apps, a menu-bar helper, a hidden daemon and a blocked terminal.
inline Json modelWorld() {
  return Json::parse(R"({
    "trusted": true,
    "apps": [
      {"bundleId": "com.apple.reminders", "name": "Reminders", "pids": [501]},
      {"bundleId": "com.apple.Notes", "name": "notes", "pids": [502]},
      {"bundleId": "com.example.helper", "name": "Helper", "pids": [503], "policy": "accessory"},
      {"bundleId": "com.example.daemon", "name": "Daemon", "pids": [504], "policy": "prohibited"},
      {"bundleId": "com.apple.Terminal", "name": "Terminal", "pids": [505]},
      {"bundleId": "com.apple.Safari", "name": "Safari", "pids": [506], "opens": ["https"], "defaultFor": ["https"]}
    ]})");
}

// The model's parts, without the test fixture: tables of cases make a fresh set per case.
class ModelParts {
 public:
  explicit ModelParts(const Json& world = modelWorld()) : desktop(simDesktop(world)) {
    namespace fs = std::filesystem;
    fs::create_directories(bundle / "Contents" / "Resources");
    for (const char* rules : {"blocked-apps.json", "blocked-sites.json", "secret-labels.json"}) {
      fs::copy_file(fs::path(TOVI_SOURCE_DIR) / "resources" / rules, bundle / "Contents" / "Resources" / rules);
    }
    writeInfo(Json{{"ToviAppURL", server.base() + "/"}});
    deps.main = io.get_executor();
    deps.clock = &clock;
    deps.bundle = bundle;
    deps.dataFolder = dir / "data";
    deps.defaults = defaults;
    deps.keychain = keychain;
    deps.workspace = desktop;
    deps.accessibility = desktop;
    deps.loginItem = loginItem;
    deps.notifications = notifications;
    deps.computerName = computerName;
    deps.session = session;
    deps.makeDesktop = [this](const DesktopPlace& place) {
      places.push_back(place);
      return driver;
    };
    deps.fileFacts = nullptr;
    deps.home = dir / "home";
    deps.resolve = [](const std::string&) { return std::vector<std::string>{}; };
  }

  void writeInfo(const Json& info) {
    std::ofstream(bundle / "Contents" / "Info.json") << info.dump();
  }

  // Starts the model and lets its start-up tasks run.
  std::shared_ptr<AppModel> start() {
    auto made = AppModel::make(deps);
    auto* model = std::get_if<std::shared_ptr<AppModel>>(&made);
    if (!model) throw std::runtime_error(std::get<AppModel::StartFailure>(made).message);
    settle();
    return *model;
  }

  // Runs everything that can run now, waiting for real work (HTTP, keychain) to come back.
  void settle() { clock.run(io); }

  void storeCredential(const std::string& c) { keychain->put(CredentialStore::service, CredentialStore::account, c); }
  std::optional<std::string> stored() { return keychain->find(CredentialStore::service, CredentialStore::account); }

  template <class T>
  T await(Task<T> task) {
    return clock.runTask(io, std::move(task));
  }

  boost::asio::io_context io;
  VirtualClock clock;
  TempDir dir;
  std::filesystem::path bundle = dir / "Tovi.app";
  HttpServer server;
  std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
  std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
  std::shared_ptr<SimDesktop> desktop;
  std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
  std::shared_ptr<FakeNotifications> notifications = std::make_shared<FakeNotifications>();
  std::shared_ptr<FakeComputerName> computerName = std::make_shared<FakeComputerName>();
  std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
  std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>(clock);
  std::vector<DesktopPlace> places;
  AppModel::Deps deps;
};

class ModelRig : public ::testing::Test, public ModelParts {};

}  // namespace testing
}  // namespace tovi
