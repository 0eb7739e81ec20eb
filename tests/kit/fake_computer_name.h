#pragma once
// The computer's name for tests: whatever a test sets, none included.

#include <optional>
#include <string>

#include "app/computer_name.h"

namespace tovi::testing {

class FakeComputerName final : public ComputerName {
 public:
  std::optional<std::string> name = "Ada's Mac";
  std::optional<std::string> localizedName() override { return name; }
};

}  // namespace tovi::testing
