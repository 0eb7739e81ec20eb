/*
 * Supplies the desktop, the elements and the scripted reads that reader tests work on.
 */
#include "kit/sim_world.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tovi::testing {
namespace {

class FakeElement final : public AxElement {
 public:
  explicit FakeElement(int id) : id_(id) {}
  bool equals(const AxElement& other) const override {
    // An element of another class gives a null pointer here and so compares unequal.
    auto* o = dynamic_cast<const FakeElement*>(&other);
    return o && o->id_ == id_;
  }
  std::size_t hash() const override { return std::hash<int>{}(id_); }

 private:
  int id_;
};

}  // namespace

std::shared_ptr<SimDesktop> simDesktop(const Json& world) {
  // From the value, not its text: a test world may nest deeper than a world file may.
  auto loaded = parseWorld(world);
  if (!loaded.world) throw std::runtime_error("bad test world: " + loaded.error);
  return std::make_shared<SimDesktop>(std::move(*loaded.world));
}

// An Accessibility without an inner one uses 0 and negated pids as numbers, so positive ids stay
// clear of those.
AxRef fakeElement(int id) { return std::make_shared<FakeElement>(id); }

AxRead ScriptedAccessibility::attribute(const AxRef& element, const std::string& name) {
  ++reads_[name];
  std::optional<AxRead> answer;
  if (script) answer = script(element, name);
  if (!answer) answer = inner_ ? inner_->attribute(element, name) : AxRead{axNoValue, std::nullopt};
  // Runs once the answer is settled, so what the hook changes shows only in later reads.
  if (afterRead) afterRead(name);
  return *answer;
}

}  // namespace tovi::testing
