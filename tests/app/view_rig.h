#pragma once
// A real app model for the view tests: the simulated desktop (workspace and trust), defaults and
// keychain in memory, the bundle's rule files, all on the virtual clock. Its server address is
// never reached: nothing here holds a credential.

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app_model.h"
#include "kit/fake_computer_name.h"
#include "kit/fake_driver.h"
#include "kit/fake_file_facts.h"
#include "kit/fake_login_item.h"
#include "kit/fake_notifications.h"
#include "kit/fake_session.h"
#include "kit/memory_defaults.h"
#include "kit/memory_keychain.h"
#include "kit/sim_world.h"
#include "kit/temp_dir.h"
#include "kit/virtual_clock.h"

namespace tovi::testing {

// Passes everything to the simulated desktop and records the prompts asked for.
class PromptRecorder final : public Accessibility {
 public:
  explicit PromptRecorder(std::shared_ptr<SimDesktop> inner) : inner_(std::move(inner)) {}
  std::vector<bool> prompts;
  AxRef application(int pid) override { return inner_->application(pid); }
  AxRef systemWide() override { return inner_->systemWide(); }
  AxRead attribute(const AxRef& element, const std::string& name) override { return inner_->attribute(element, name); }
  int setMessagingTimeout(const AxRef& element, float seconds) override {
    return inner_->setMessagingTimeout(element, seconds);
  }
  bool isTrusted(bool prompt) override {
    prompts.push_back(prompt);
    return inner_->isTrusted(prompt);
  }

 private:
  std::shared_ptr<SimDesktop> inner_;
};

struct ViewRig {
  boost::asio::io_context io;
  VirtualClock clock;
  TempDir dir;
  std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
  std::shared_ptr<SimDesktop> desktop;
  std::shared_ptr<PromptRecorder> trust;
  std::shared_ptr<AppModel> model;

  // Notes runs with a Dock icon, Helper runs without one; Maps and Terminal can be launched.
  static Json defaultWorld() {
    return Json::parse(R"({"trusted": false, "apps": [
      {"bundleId": "com.example.notes", "name": "Notes", "pids": [501]},
      {"bundleId": "com.example.helper", "name": "Helper", "pids": [502], "policy": "accessory"},
      {"bundleId": "com.example.maps", "name": "Maps"},
      {"bundleId": "com.apple.Terminal", "name": "Terminal"}]})");
  }

  explicit ViewRig(const Json& world = defaultWorld()) {
    desktop = simDesktop(world);
    trust = std::make_shared<PromptRecorder>(desktop);
    auto bundle = dir / "Tovi.app";
    std::filesystem::create_directories(bundle / "Contents" / "Resources");
    std::ofstream(bundle / "Contents" / "Info.json") << R"({"ToviAppURL": "http://127.0.0.1:9"})";
    for (const char* name : {"blocked-apps.json", "blocked-sites.json", "secret-labels.json"}) {
      std::filesystem::copy_file(std::filesystem::path(TOVI_SOURCE_DIR) / "resources" / name,
                                 bundle / "Contents" / "Resources" / name);
    }
    AppModel::Deps deps;
    deps.main = io.get_executor();
    deps.clock = &clock;
    deps.bundle = bundle;
    deps.dataFolder = dir / "data";
    deps.defaults = defaults;
    deps.keychain = std::make_shared<MemoryKeychain>();
    deps.workspace = desktop;
    deps.accessibility = trust;
    auto loginItem = std::make_shared<FakeLoginItem>();
    loginItem->now = LoginItemStatus::enabled;
    deps.loginItem = loginItem;
    deps.notifications = std::make_shared<FakeNotifications>();
    deps.computerName = std::make_shared<FakeComputerName>();
    deps.session = std::make_shared<FakeSession>();
    deps.makeDesktop = [this](const DesktopPlace&) { return std::make_shared<FakeDriver>(clock); };
    deps.fileFacts = std::make_shared<FakeFileFacts>();
    deps.home = dir / "home";
    auto made = AppModel::make(std::move(deps));
    model = std::get<std::shared_ptr<AppModel>>(made);
    settle();
  }

  // Runs everything that can run now (and real work out on other threads), without moving time.
  void settle() {
    for (;;) {
      io.restart();
      if (io.poll_one() > 0) continue;
      if (offloadsInFlight(io) == 0) break;
      io.restart();
      io.run_one_for(std::chrono::milliseconds(20));
    }
    io.restart();
  }
  // Moves time on by at least `d`, running what wakes meanwhile.
  void wait(Duration d) {
    auto end = clock.now() + d;
    clock.runUntil(io, [this, end] { return clock.now() >= end; });
    settle();
  }

  // Connected, trusted, with Notes ticked: setup done.
  void setUp() {
    desktop->setTrusted(true);
    model->setConnection(Connection::connected);
    model->setAccessibility(true);
    model->setAllowed("com.example.notes", true);
    settle();
  }
};

}  // namespace tovi::testing
