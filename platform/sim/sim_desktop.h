#pragma once
// The simulated desktop: the Accessibility interface, keyboard events, the window server and the
// workspace, all read from one world (see world.h). Key events type into the focused element and
// a tab moves the focus on.
//
// It holds its world in memory, or lives on a shared world file (see world_file.h): then every
// call first reads the file again when another program changed it, and every change it makes
// (typed text, focus, presses, launches, quits, the front app, trust) is written back, so the fake
// desktop tool and the fake open program see it, and it sees theirs. Launches and quits that
// another program made reach the observers when this desktop next notices them (any call, or
// refresh()).
//
// Extra keys it reads, besides those world.h lists:
//   app:     "axStatus" {attribute: status}, "axOther" [attribute]: scripted reads of the app element.
//   window:  "focused", "main" (bool): the app's focused and main window. When no window of the
//            app says "focused", the first on-screen window of layer 0 is focused; when none says
//            "main", the focused one is main. "pid": the owning process (default the app's first).
//            "axStatus", "axOther" as for apps.
//   node:    "axRole" (the AX role; otherwise taken from "role", "window" -> "AXWindow" ...),
//            "subrole", "title", "url" (of a web area), "frame" {x, y, width, height},
//            "placeholder" (its AXPlaceholderValue), "titleElement" (the "ref_id" of the element
//            whose value labels it: its AXTitleUIElement),
//            "axStatus", "axOther"; "states" holding "focused" marks the app's focus, holding
//            "secure" makes a secure text field.
// A tree whose root is a window element is the window itself; any other root is the window's
// only child. A focused window holding a sheet answers "AXFocusedWindow" with the sheet.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/address_opener.h"
#include "driver/accessibility.h"
#include "driver/key_events.h"
#include "driver/window_server.h"
#include "driver/workspace.h"
#include "sim/world.h"
#include "sim/world_file.h"

namespace tovi {

class SimDesktop final : public Accessibility, public KeyEvents, public WindowServer, public Workspace {
 public:
  // A desktop on a world of its own, in memory.
  explicit SimDesktop(World world);
  // A desktop on the shared world file. A file that cannot be read gives an empty world until it
  // can; a file that later becomes unreadable leaves the last world read.
  explicit SimDesktop(const std::filesystem::path& worldFile);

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

  // Workspace. Addresses open in the world's default app for them (which is launched and brought
  // to the front), or through the opener given to openAddressesWith().
  std::vector<int> processes(const std::string& bundleId) override;
  std::optional<RunningProcess> frontmost() override;
  std::vector<std::string> appsOpening(const std::string& url) override;
  std::optional<std::string> defaultApp(const std::string& url) override;
  std::vector<RunningApplication> runningApplications() override;
  WorkspaceSubscription observe(std::function<void(const WorkspaceEvent&)> handler) override;
  bool openAddress(const std::string& url) override;

  // Changes while it runs, for tests and the control client; each is false when its target is not
  // in the world (or the world file could not be written).
  bool setTrusted(bool trusted);
  // Launches the app when it does not run; with `activate` it becomes the front app.
  bool launch(const std::string& bundleId, bool activate = true);
  bool quit(const std::string& bundleId);
  // Nothing: no app in front. The app must run.
  bool setFront(const std::optional<std::string>& bundleId);
  // Presses (clicks) the element with this "ref_id": it takes the focus when it takes typing, then
  // its "onPress" effects run.
  bool press(const std::string& ref);
  // Moves the app's focus to the element with this "ref_id".
  bool focus(const std::string& ref);
  // Reads the world file again now when it changed, telling the observers of launches and quits;
  // false when the file cannot be read. In memory: true.
  bool refresh();
  // From now on addresses go to this opener instead of the simulated default app (a person trying
  // the application wants a real browser).
  void openAddressesWith(std::shared_ptr<AddressOpener> opener);
  // Told why, when the world file cannot be read or written (the desktop then stays as last read);
  // once, until it can again. Called with the desktop's lock held: keep it short.
  void onUnreadableWorld(std::function<void(const std::string& error)> told);

  // For tests and the tools that share the world.
  struct Posted {
    int pid = 0;
    KeyEvent event;
  };
  std::vector<Posted> posted() const;
  // Addresses given to openAddress(), in order.
  std::vector<std::string> openedAddresses() const;
  // The element with this "ref_id", read through its app's first process.
  std::optional<AxRef> element(const std::string& ref);
  // The current value of the element with this "ref_id".
  std::optional<std::string> value(const std::string& ref);
  // The "ref_id" of the app's focused element.
  std::optional<std::string> focusedRef(const std::string& bundleId);
  std::optional<float> messagingTimeout() const;
  std::size_t reads() const;

  struct Place;  // where an element lives in the world

 private:
  class Access;
  struct Observers;

  AxRead read(const Place& place, const std::string& name);
  AxRef ref(const Place& place) const;
  const Json* node(const Place& place) const;
  std::optional<Place> find(const std::string& ref) const;
  // Under the lock: catches up with the world file.
  bool sync(std::vector<WorkspaceEvent>& events);
  // Under the lock: applies `edit` to the world (through the file when there is one).
  bool change(const std::function<bool(World&)>& edit, std::vector<WorkspaceEvent>& events);
  void adopt(World next, std::vector<WorkspaceEvent>& events);
  void deliver(const std::vector<WorkspaceEvent>& events) const;
  // Under the lock: whether the read has a world, telling the first failure in a row.
  bool noticed(const WorldRead& read);

  mutable std::mutex lock_;
  std::optional<WorldFile> file_;
  std::optional<WorldStamp> stamp_;  // the version of the file `world_` holds
  World world_;
  std::vector<Posted> posted_;
  std::vector<std::string> opened_;
  std::shared_ptr<AddressOpener> opener_;
  std::function<void(const std::string&)> onUnreadable_;
  bool unreadable_ = false;  // the last read of the file failed
  std::optional<float> timeout_;
  std::size_t reads_ = 0;
  std::shared_ptr<Observers> observers_;
};

}  // namespace tovi
