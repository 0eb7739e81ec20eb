#pragma once
// The simulated desktop: the Accessibility interface, keyboard events, the window server and the
// workspace, all read from one world (see world.h). Key events type into the focused element and
// a tab moves the focus on.
//
// Extra keys it reads, besides those world.h lists:
//   world:   "trusted" (bool, default true): the Accessibility trust check.
//   app:     "axStatus" {attribute: status}, "axOther" [attribute]: scripted reads of the app element.
//   window:  "focused", "main" (bool): the app's focused and main window. When no window of the
//            app says "focused", the first on-screen window of layer 0 is focused; when none says
//            "main", the focused one is main. "pid": the owning process (default the app's first).
//            "axStatus", "axOther" as for apps.
//   node:    "axRole" (the AX role; otherwise taken from "role", "window" -> "AXWindow" ...),
//            "subrole", "title", "url" (of a web area), "frame" {x, y, width, height},
//            "axStatus", "axOther"; "states" holding "focused" gives the initial focus, holding
//            "secure" makes a secure text field.
// A tree whose root is a window element is the window itself; any other root is the window's
// only child. A focused window holding a sheet answers "AXFocusedWindow" with the sheet.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "driver/accessibility.h"
#include "driver/key_events.h"
#include "driver/window_server.h"
#include "driver/workspace.h"
#include "sim/world.h"

namespace tovi {

class SimDesktop final : public Accessibility, public KeyEvents, public WindowServer, public Workspace {
 public:
  explicit SimDesktop(World world);

  // Accessibility
  AxRef application(int pid) override;
  AxRef systemWide() override;
  AxRead attribute(const AxRef& element, const std::string& name) override;
  int setMessagingTimeout(const AxRef& element, float seconds) override;
  bool isTrusted(bool prompt) override;

  // KeyEvents
  std::optional<KeyEvent> make(std::uint16_t virtualKey, bool keyDown) override;
  void post(int pid, const KeyEvent& event) override;

  // WindowServer
  std::optional<std::vector<Json>> windowList(std::uint32_t options, std::uint32_t window) override;

  // Workspace
  std::vector<int> processes(const std::string& bundleId) override;
  std::optional<RunningProcess> frontmost() override;
  std::vector<std::string> appsOpening(const std::string& url) override;
  std::optional<std::string> defaultApp(const std::string& url) override;

  // For tests and the tools that share the world.
  struct Posted {
    int pid = 0;
    KeyEvent event;
  };
  std::vector<Posted> posted() const;
  // The element with this "ref_id", read through its app's first process.
  std::optional<AxRef> element(const std::string& ref);
  // The current value of the element with this "ref_id".
  std::optional<std::string> value(const std::string& ref) const;
  // The "ref_id" of the app's focused element.
  std::optional<std::string> focusedRef(const std::string& bundleId) const;
  // Moves the app's focus to the element with this "ref_id"; false when there is none.
  bool focus(const std::string& ref);
  std::optional<float> messagingTimeout() const;
  std::size_t reads() const;

  struct Place;  // where an element lives in the world

 private:
  AxRead read(const Place& place, const std::string& name);
  AxRef ref(const Place& place) const;
  const Json* node(const Place& place) const;
  Json* mutableNode(const Place& place);
  std::optional<Place> find(const std::string& ref) const;
  void typeText(int pid, const std::u16string& units);

  mutable std::mutex lock_;
  World world_;
  std::vector<std::optional<std::pair<std::size_t, std::vector<std::size_t>>>> focus_;  // per app
  std::vector<Posted> posted_;
  std::optional<float> timeout_;
  std::size_t reads_ = 0;
};

}  // namespace tovi
