#pragma once
// The platform's workspace: running applications, the front app, and the apps that open an
// address. Linux has no counterpart; the simulated desktop implements it.

#include <optional>
#include <string>
#include <vector>

namespace tovi {

struct RunningProcess {
  int pid = 0;
  std::optional<std::string> bundleId;
  std::optional<std::string> name;  // the localised display name
  bool operator==(const RunningProcess&) const = default;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  // Process ids of the running applications with this bundle id.
  virtual std::vector<int> processes(const std::string& bundleId) = 0;
  // The frontmost application, when there is one.
  virtual std::optional<RunningProcess> frontmost() = 0;
  // Bundle ids of the applications able to open the address.
  virtual std::vector<std::string> appsOpening(const std::string& url) = 0;
  // Bundle id of the application that opens the address (or file URL) by default.
  virtual std::optional<std::string> defaultApp(const std::string& url) = 0;
};

}  // namespace tovi
