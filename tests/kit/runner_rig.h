#pragma once
// A command runner on the fake driver and the virtual clock, with small rule sets of its own
// (the shipped secret labels), for the runner's tests.
//
//   RunnerRig rig;                                   // change any setting here, then:
//   auto runner = rig.runner();                      // built once, on first use
//   rig.driver->showPage(rig.safari, {"https://example.com/"}, tree);
//   auto result = rig.run(RunnerAccess::read(runner, rig.safari, ReadView{}, std::nullopt));
//
// Blocked apps: "com.blocked." (prefix) and "com.apple.Terminal". Blocked sites: "bank.test"
// and the words pattern "crypto". Browsers: `browsers` ("com.apple.Safari").

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "kit/boxed.h"
#include "kit/counting_resolver.h"
#include "kit/fake_driver.h"
#include "kit/fake_file_facts.h"
#include "kit/virtual_clock.h"
#include "runner/command_runner.h"

namespace tovi::testing {

std::optional<BlockedApps> testBlockedApps();
std::optional<BlockedSites> testBlockedSites();
std::optional<SecretLabels> shippedSecretLabels();

// A driver hook that calls the runner's forget() (and waits for it) while the call is under way.
FakeDriver::Hook callsForget(std::weak_ptr<CommandRunner> runner);

struct RunnerRig {
  boost::asio::io_context io;
  VirtualClock clock;
  std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>(clock);
  std::shared_ptr<FakeFileFacts> facts = std::make_shared<FakeFileFacts>();
  // When set, the runner reads these facts instead of `facts` (a real file system's, say).
  std::shared_ptr<FileFacts> fileFacts;
  CountingResolver resolver;
  std::set<std::string> browsers = {"com.apple.Safari"};
  // Read by the runner's trusted() at each call.
  std::shared_ptr<std::atomic<bool>> trusted = std::make_shared<std::atomic<bool>>(true);
  std::optional<BlockedApps> blocked = testBlockedApps();
  std::optional<BlockedSites> sites = testBlockedSites();
  std::optional<SecretLabels> secrets = shippedSecretLabels();
  std::filesystem::path home = "/Users/someone";
  Duration settle = std::chrono::milliseconds(150);
  Duration pause = std::chrono::milliseconds(400);

  const RunningApp safari{"com.apple.Safari", "Safari", true};
  const RunningApp notes{"com.apple.Notes", "Notes", true};

  // The runner, built on first use from the settings above.
  std::shared_ptr<CommandRunner> runner();

  // Runs the task on the virtual clock to its end.
  template <class T>
  T run(Task<T> task) {
    if constexpr (std::is_void_v<T>) {
      clock.runTask(io, std::move(task));
    } else {
      return *clock.runTask(io, boxed(std::move(task)));
    }
  }

 private:
  std::shared_ptr<CommandRunner> runner_;
};

}  // namespace tovi::testing
