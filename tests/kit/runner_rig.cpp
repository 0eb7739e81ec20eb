/*
 * Builds the runner and the small rule sets that its tests share. Settings of the rig count only
 * until the first call of runner(), which hands them over and keeps the result.
 */
#include "kit/runner_rig.h"

#include <fstream>
#include <sstream>

namespace tovi::testing {

std::optional<BlockedApps> testBlockedApps() {
  return BlockedApps::init(R"({"apps": ["com.blocked.", "com.apple.Terminal"]})");
}

std::optional<BlockedSites> testBlockedSites() {
  return BlockedSites::init(R"({"domains": ["bank.test"], "words": "crypto"})");
}

std::optional<SecretLabels> shippedSecretLabels() {
  std::ifstream in(std::string(TOVI_RESOURCES_DIR) + "/secret-labels.json", std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return SecretLabels::init(data.str());
}

FakeDriver::Hook callsForget(std::weak_ptr<CommandRunner> runner) {
  return [runner](DriverCall) -> Task<void> {
    // The hook holds the runner weakly, as the runner is given the driver and a strong pointer
    // back could close a cycle. Once the runner is gone the hook does nothing.
    std::shared_ptr<CommandRunner> held = runner.lock();
    if (!held) co_return;
    auto forgetting = held->forget();
    co_await std::move(forgetting);
  };
}

std::shared_ptr<CommandRunner> RunnerRig::runner() {
  if (!runner_) {
    runner_ = CommandRunner::make(
        io.get_executor(), clock, blocked, sites, secrets, [flag = trusted] { return flag->load(); }, driver, home,
        resolver.function(), [set = browsers](const std::string& id) { return set.contains(id); }, settle, pause,
        fileFacts ? fileFacts : facts);
  }
  return runner_;
}

}  // namespace tovi::testing
