#pragma once
// Test helpers around the simulated desktop: a desktop from an inline world, an Accessibility
// that scripts or slows chosen reads, and a bare element for reader tests.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "driver/accessibility.h"
#include "sim/sim_desktop.h"
#include "support/json.h"

namespace tovi::testing {

// A simulated desktop from a world written as JSON; throws when the world does not load.
std::shared_ptr<SimDesktop> simDesktop(const Json& world);

// An element that equals only elements made with the same number.
AxRef fakeElement(int id);

// Passes reads to `inner` (when there is one), except where `script` answers; `afterRead` runs
// after every read, for reads that take time.
class ScriptedAccessibility final : public Accessibility {
 public:
  explicit ScriptedAccessibility(std::shared_ptr<Accessibility> inner = nullptr) : inner_(std::move(inner)) {}

  std::function<std::optional<AxRead>(const AxRef& element, const std::string& name)> script;
  std::function<void(const std::string& name)> afterRead;

  AxRef application(int pid) override { return inner_ ? inner_->application(pid) : fakeElement(-pid); }
  AxRef systemWide() override { return inner_ ? inner_->systemWide() : fakeElement(0); }
  AxRead attribute(const AxRef& element, const std::string& name) override;
  int setMessagingTimeout(const AxRef& element, float seconds) override {
    return inner_ ? inner_->setMessagingTimeout(element, seconds) : axSuccess;
  }
  bool isTrusted(bool prompt) override { return inner_ ? inner_->isTrusted(prompt) : true; }

  int reads(const std::string& name) const {
    auto it = reads_.find(name);
    return it == reads_.end() ? 0 : it->second;
  }

 private:
  std::shared_ptr<Accessibility> inner_;
  std::map<std::string, int> reads_;
};

}  // namespace tovi::testing
