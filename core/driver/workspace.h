#pragma once
// The platform's workspace: running applications, the front app, the apps that open an address,
// launch and quit events, and opening an address with its default app. Linux has no counterpart;
// the simulated desktop implements it.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovi {

struct RunningProcess {
  int pid = 0;
  std::optional<std::string> bundleId;
  std::optional<std::string> name;  // the localised display name
  bool operator==(const RunningProcess&) const = default;
};

// How an application shows itself: with a Dock icon, only with windows or menus it opens, or not
// at all (the platform's activation policies).
enum class ActivationPolicy { regular, accessory, prohibited };

// One running application, one process, as the workspace lists it.
struct RunningApplication {
  int pid = 0;
  std::optional<std::string> bundleId;
  std::optional<std::string> name;  // the localised display name
  ActivationPolicy activationPolicy = ActivationPolicy::regular;

  // Whether it has a Dock presence.
  bool inDock() const { return activationPolicy == ActivationPolicy::regular; }
  bool operator==(const RunningApplication&) const = default;
};

// An application was launched or has terminated.
struct WorkspaceEvent {
  enum class Kind { launched, terminated };
  Kind kind = Kind::launched;
  RunningApplication app;
  bool operator==(const WorkspaceEvent&) const = default;
};

// Keeps a handler of workspace events registered; destroying it (or cancel()) takes the handler
// away. It may outlive the workspace. A delivery already under way on another thread may still
// finish after cancel() returns, so a handler holds what it uses weakly.
class WorkspaceSubscription {
 public:
  WorkspaceSubscription() = default;
  explicit WorkspaceSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  WorkspaceSubscription(WorkspaceSubscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  WorkspaceSubscription& operator=(WorkspaceSubscription&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  WorkspaceSubscription(const WorkspaceSubscription&) = delete;
  WorkspaceSubscription& operator=(const WorkspaceSubscription&) = delete;
  ~WorkspaceSubscription() { cancel(); }

  void cancel() {
    if (auto c = std::exchange(cancel_, nullptr)) c();
  }

 private:
  std::function<void()> cancel_;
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

  // The running applications, in the workspace's own order.
  virtual std::vector<RunningApplication> runningApplications() = 0;
  // Registers a handler for launch and quit events. It is called on whatever thread changed (or
  // noticed a change of) the running applications, never while the workspace holds a lock of its
  // own; a main-actor user re-posts each event to its executor.
  virtual WorkspaceSubscription observe(std::function<void(const WorkspaceEvent&)> handler) = 0;
  // Opens the address with the application that opens it by default (the default browser for a
  // web address); false when it could not be opened. May block while another program runs.
  virtual bool openAddress(const std::string& url) = 0;
};

}  // namespace tovi
