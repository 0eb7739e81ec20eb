#pragma once
// The computer's name on Linux: the pretty host name ("PRETTY_HOSTNAME" in /etc/machine-info, as
// the desktop's settings show and set it), else the host name.

#include <filesystem>
#include <optional>
#include <string>

#include "app/computer_name.h"

namespace tovi {

class HostComputerName final : public ComputerName {
 public:
  explicit HostComputerName(std::filesystem::path machineInfo = "/etc/machine-info");

  std::optional<std::string> localizedName() override;

 private:
  std::filesystem::path machineInfo_;
};

// The value of "PRETTY_HOSTNAME" in the text of a machine-info file (shell-style assignments,
// quoted or not); nothing when it is missing or empty.
std::optional<std::string> prettyHostName(const std::string& machineInfo);

}  // namespace tovi
