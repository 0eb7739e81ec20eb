/*
 * Answers accessibility, window list, workspace and key event calls from a World that is held in
 * memory or backed by a file. Calls that depend on the world open an Access, which takes the lock
 * and has sync reload a changed file; reads then look at world_, and edits go through change. Both
 * sync and change hand a new world to adopt, which compares the process lists and collects
 * launches and quits. Access delivers those after it unlocks. Elements given to callers hold just
 * a Place, which is looked up again at each read, so they can go stale when the world changes.
 */
#include "sim/sim_desktop.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "sim/world_changes.h"
#include "support/json.h"
#include "support/url.h"
#include "support/utf16.h"

namespace tovi {

// An address by index instead of by pointer, so it outlives the replacement of world_. Which
// fields count depends on the kind; the others keep their defaults, which lets the plain
// comparison tell places apart.
struct SimDesktop::Place {
  enum class Kind { system, app, window, node };
  Kind kind = Kind::system;
  int pid = 0;
  std::size_t app = 0;
  std::size_t window = 0;
  std::vector<std::size_t> path;  // child indices from the tree root
  bool operator==(const Place&) const = default;
};

namespace {

using Place = SimDesktop::Place;

class SimElement final : public AxElement {
 public:
  SimElement(const void* owner, Place place) : owner_(owner), place_(std::move(place)) {}
  // The owner is compared too, so equal places in two desktops stay different elements.
  bool equals(const AxElement& other) const override {
    auto* o = dynamic_cast<const SimElement*>(&other);
    return o && o->owner_ == owner_ && o->place_ == place_;
  }
  // Leaves out the owner and the app index. Equal elements still hash alike, as they must; places
  // that differ in just those fields merely collide.
  std::size_t hash() const override {
    std::size_t h = std::hash<int>{}(static_cast<int>(place_.kind)) * 31 + std::hash<int>{}(place_.pid);
    h = h * 31 + place_.window;
    for (auto i : place_.path) h = h * 31 + i;
    return h;
  }
  const void* owner() const { return owner_; }
  const Place& place() const { return place_; }

 private:
  const void* owner_;
  Place place_;
};

// A window's tree may start at the window itself or at its content. The code that builds elements
// and lists children must treat the two cases differently, and asks here.
bool isWindowRoot(const WorldWindow& window) { return window.tree.is_object() && axRoleOf(window.tree) == "AXWindow"; }

// A scripted status or odd value for one attribute ("axStatus", "axOther"), when there is one.
std::optional<AxRead> scripted(const Json& object, const std::string& name) {
  // A status is looked up first, so a name in both "axStatus" and "axOther" gives the status. It
  // comes without a value whatever its number is.
  if (const Json* statuses = getObject(object, "axStatus")) {
    if (auto status = getInt(*statuses, name)) return AxRead{static_cast<int>(*status), std::nullopt};
  }
  if (const Json* others = getArray(object, "axOther")) {
    for (const Json& o : *others) {
      if (o.is_string() && o == name) return AxRead{axSuccess, AxValue{AxOther{}}};
    }
  }
  return std::nullopt;
}

AxRead found(AxValue value) { return AxRead{axSuccess, std::move(value)}; }
AxRead noValue() { return AxRead{axNoValue, std::nullopt}; }
AxRead unsupported() { return AxRead{axAttributeUnsupported, std::nullopt}; }
AxRead cannotComplete() { return AxRead{axCannotComplete, std::nullopt}; }

AxRead textOrNone(const std::optional<std::string>& text) { return text ? found(*text) : noValue(); }

// The first element of `role` under `node`, breadth first.
std::optional<std::vector<std::size_t>> findRole(const Json& root, const std::string& role) {
  std::deque<std::pair<const Json*, std::vector<std::size_t>>> queue{{&root, {}}};
  while (!queue.empty()) {
    auto [node, path] = queue.front();
    queue.pop_front();
    // The empty path is the root, which is never a match itself; the search is for something
    // inside it.
    if (!path.empty() && axRoleOf(*node) == role) return path;
    if (const Json* children = getArray(*node, "children")) {
      for (std::size_t i = 0; i < children->size(); ++i) {
        // Entries that are not objects are skipped but keep their index: with children ["x",
        // {sheet}] the path is {1}, which still fits the array when it is followed later.
        if (!(*children)[i].is_object()) continue;
        auto next = path;
        next.push_back(i);
        queue.emplace_back(&(*children)[i], std::move(next));
      }
    }
  }
  return std::nullopt;
}

// A "focused" flag on any window, even a false one, means the world decides: with a single window
// marked false the answer is none. Without such flags the first on-screen window of layer 0 is
// taken.
std::optional<std::size_t> focusedWindow(const WorldApp& app) {
  bool says = false;
  for (std::size_t i = 0; i < app.windows.size(); ++i) {
    auto focused = getBool(app.windows[i].raw, "focused");
    says = says || focused.has_value();
    if (focused == true) return i;
  }
  if (says) return std::nullopt;
  for (std::size_t i = 0; i < app.windows.size(); ++i) {
    if (app.windows[i].onScreen && app.windows[i].layer == 0) return i;
  }
  return std::nullopt;
}

// Follows the same rule with the "main" flag; when no window has one, the main window is whatever
// focusedWindow gives.
std::optional<std::size_t> mainWindow(const WorldApp& app) {
  bool says = false;
  for (std::size_t i = 0; i < app.windows.size(); ++i) {
    auto main = getBool(app.windows[i].raw, "main");
    says = says || main.has_value();
    if (main == true) return i;
  }
  if (says) return std::nullopt;
  return focusedWindow(app);
}

// Callers must have checked the name: anything but "AXPosition" is answered with the size.
AxRead frameRead(const std::string& name, double x, double y, double width, double height) {
  if (name == "AXPosition") return found(AxPoint{x, y});
  return found(AxSize{width, height});
}

}  // namespace

// Holds the desktop's lock with the world brought up to date; tells the observers of the launches
// and quits it saw once the lock is let go.
class SimDesktop::Access {
 public:
  // The lock is taken before sync runs, since sync may replace world_.
  explicit Access(SimDesktop& sim) : sim_(sim), hold_(sim.lock_) { fresh_ = sim_.sync(events); }
  // The order matters: the mutex is not recursive, so an observer that calls back into the desktop
  // would deadlock if it were told before the unlock.
  ~Access() {
    hold_.unlock();
    sim_.deliver(events);
  }
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;
  // False when the file could not be read; the last world that was read then goes on answering.
  bool fresh() const { return fresh_; }
  std::vector<WorkspaceEvent> events;

 private:
  SimDesktop& sim_;
  std::unique_lock<std::mutex> hold_;
  bool fresh_ = true;
};

// Has a lock of its own and is held by shared pointer, so a subscription can remove its handler
// without touching the desktop, even after the desktop is gone.
struct SimDesktop::Observers {
  using Handler = std::function<void(const WorkspaceEvent&)>;
  std::mutex lock;
  std::uint64_t next = 0;
  std::map<std::uint64_t, std::shared_ptr<Handler>> handlers;
};

namespace {

// The running processes of a world, each as the workspace lists it.
std::vector<RunningApplication> running(const World& world) {
  std::vector<RunningApplication> out;
  for (const auto& app : world.apps) {
    // One entry per process: an app with two pids is listed twice, so each of them can end or
    // begin by itself.
    for (int pid : app.pids) out.push_back({pid, app.bundleId, getString(app.raw, "name"), app.policy});
  }
  return out;
}

// A web address is matched by its scheme, a file by its lower-cased extension. A path of
// /a/Report.PDF looks for "pdf" and archive.tar.gz for "gz", while .profile or a name without a
// dot has no default app. The first app in the world's order wins.
std::optional<std::string> defaultAppIn(const World& world, const std::string& url) {
  auto parsed = parseAbsoluteUrl(url);
  if (!parsed) return std::nullopt;
  std::string kind = parsed->scheme;
  if (kind == "file") {
    auto slash = parsed->path.find_last_of('/');
    auto name = slash == std::string::npos ? parsed->path : parsed->path.substr(slash + 1);
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    kind = name.substr(dot + 1);
    // tolower needs a non-negative value, hence unsigned char; bytes above 127 could otherwise
    // arrive as negative numbers.
    std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::tolower(c); });
  }
  for (const auto& app : world.apps) {
    if (std::find(app.defaultFor.begin(), app.defaultFor.end(), kind) != app.defaultFor.end()) return app.bundleId;
  }
  return std::nullopt;
}

}  // namespace

// Without a file, sync has nothing to do and change edits the world in memory.
SimDesktop::SimDesktop(World world) : world_(std::move(world)), observers_(std::make_shared<Observers>()) {}

SimDesktop::SimDesktop(const std::filesystem::path& worldFile)
    : file_(worldFile), observers_(std::make_shared<Observers>()) {
  std::vector<WorkspaceEvent> none;  // nobody can observe yet
  std::lock_guard<std::mutex> hold(lock_);
  // Apps that already run in the file are adopted here and their launch events dropped with the
  // local list, so they are not reported later as new. If the read fails, the world stays as it
  // was default-built.
  sync(none);
}

// The caller must hold lock_. An unchanged stamp saves the parse; when no stamp can be had, the
// read goes ahead and supplies the error.
bool SimDesktop::sync(std::vector<WorkspaceEvent>& events) {
  if (!file_) return true;
  auto now = file_->stamp();
  if (now && now == stamp_) return true;
  WorldRead read = file_->read();
  if (!noticed(read)) return false;
  // The stamp that came with the text is kept, not the one taken above, because the file may have
  // changed between the two.
  stamp_ = read.stamp;
  adopt(std::move(*read.world), events);
  return true;
}

bool SimDesktop::noticed(const WorldRead& read) {
  if (read.world) {
    unreadable_ = false;
    return true;
  }
  // Told once until the file reads again: every call looks at the file.
  if (!unreadable_ && onUnreadable_) onUnreadable_(read.error);
  unreadable_ = true;
  return false;
}

// The callback is run with lock_ held, so it must not call back into this desktop.
void SimDesktop::onUnreadableWorld(std::function<void(const std::string& error)> told) {
  std::lock_guard<std::mutex> hold(lock_);
  onUnreadable_ = std::move(told);
}

// The caller must hold lock_. Returns whether the edit took effect; the events it causes are added
// to the caller's list and go out when its Access ends.
bool SimDesktop::change(const std::function<bool(World&)>& edit, std::vector<WorkspaceEvent>& events) {
  if (!file_) {
    // Edits a copy, so an edit that refuses halfway leaves world_ untouched.
    World next = world_;
    if (!edit(next)) return false;
    adopt(std::move(next), events);
    return true;
  }
  bool done = false;
  WorldRead read = file_->update([&](World& world) { done = edit(world); });
  if (!noticed(read)) return false;
  stamp_ = read.stamp;
  // Adopted even when the edit refused, because the world that update hands back may hold changes
  // made by another program.
  adopt(std::move(*read.world), events);
  return done;
}

// Takes the new world; a process that ends or begins is a quit or a launch.
void SimDesktop::adopt(World next, std::vector<WorkspaceEvent>& events) {
  // Must be taken before world_ is replaced below.
  auto before = running(world_);
  auto after = running(next);
  // Pid and bundle id together identify a process: if pid 40 passes from one app to another, that
  // is a quit and a launch.
  auto key = [](const RunningApplication& a) { return std::tie(a.pid, a.bundleId); };
  auto in = [&](const std::vector<RunningApplication>& list, const RunningApplication& app) {
    return std::any_of(list.begin(), list.end(), [&](const RunningApplication& o) { return key(o) == key(app); });
  };
  // Quits are listed before launches, so observers see an app that restarts under a new pid end
  // first and then begin.
  for (const auto& app : before) {
    if (!in(after, app)) events.push_back({WorkspaceEvent::Kind::terminated, app});
  }
  for (const auto& app : after) {
    if (!in(before, app)) events.push_back({WorkspaceEvent::Kind::launched, app});
  }
  world_ = std::move(next);
}

void SimDesktop::deliver(const std::vector<WorkspaceEvent>& events) const {
  if (events.empty()) return;
  std::vector<std::shared_ptr<Observers::Handler>> handlers;
  {
    // Handlers are copied under the lock and run without it, so one may subscribe or unsubscribe
    // while it runs. The shared pointers keep a handler alive if it is removed meanwhile; it can
    // still get the events of this round.
    std::lock_guard<std::mutex> hold(observers_->lock);
    for (const auto& [id, handler] : observers_->handlers) handlers.push_back(handler);
  }
  for (const auto& event : events) {
    for (const auto& handler : handlers) {
      try {
        (*handler)(event);
      } catch (...) {
        // One observer's fault stays its own.
      }
    }
  }
}

bool SimDesktop::refresh() {
  Access in(*this);
  return in.fresh();
}

// Gives one thing the same element whichever way it is reached. A top-level child of a window root
// asks for its parent with an empty path, and the result equals the element that AXWindows lists.
// Reads world_, so the lock must be held.
AxRef SimDesktop::ref(const Place& place) const {
  Place p = place;
  // The root of a window-like tree is the window itself.
  if (p.kind == Place::Kind::node && p.path.empty() && p.app < world_.apps.size() &&
      p.window < world_.apps[p.app].windows.size() && isWindowRoot(world_.apps[p.app].windows[p.window])) {
    p.kind = Place::Kind::window;
  }
  return std::make_shared<SimElement>(this, std::move(p));
}

const Json* SimDesktop::node(const Place& place) const {
  if (place.kind != Place::Kind::node) return nullptr;
  return nodeAt(world_, NodeAt{place.app, place.window, place.path});
}

AxRef SimDesktop::application(int pid) {
  Access in(*this);
  // A pid that no app has still gets an element, with app index 0. Reading it gives "cannot
  // complete", because read checks the pid against that app's list.
  Place place{Place::Kind::app, pid};
  for (std::size_t a = 0; a < world_.apps.size(); ++a) {
    const auto& pids = world_.apps[a].pids;
    if (std::find(pids.begin(), pids.end(), pid) != pids.end()) place.app = a;
  }
  return ref(place);
}

AxRef SimDesktop::systemWide() {
  std::lock_guard<std::mutex> hold(lock_);
  return ref(Place{});
}

AxRead SimDesktop::attribute(const AxRef& element, const std::string& name) {
  Access in(*this);
  // Counted before the checks, so a read of an invalid element counts too.
  ++reads_;
  auto* sim = dynamic_cast<const SimElement*>(element.get());
  if (!sim || sim->owner() != this) return AxRead{-25202, std::nullopt};  // an invalid element
  return read(sim->place(), name);
}

// Checks that the place still exists, then lets the world's scripted answers override, and derives
// the value from the world last. The caller must hold lock_.
AxRead SimDesktop::read(const Place& place, const std::string& name) {
  if (place.kind == Place::Kind::system) return unsupported();
  if (place.app >= world_.apps.size()) return cannotComplete();
  const WorldApp& app = world_.apps[place.app];
  // Catches elements kept across a quit or a relaunch under another pid, and app indices that now
  // point at a different app.
  if (std::find(app.pids.begin(), app.pids.end(), place.pid) == app.pids.end()) {
    return cannotComplete();  // the process does not run
  }
  auto makeNode = [&](std::size_t window, std::vector<std::size_t> path) {
    return ref(Place{Place::Kind::node, place.pid, place.app, window, std::move(path)});
  };
  auto windowRef = [&](std::size_t window) {
    return ref(Place{Place::Kind::window, place.pid, place.app, window, {}});
  };

  if (place.kind == Place::Kind::app) {
    if (auto s = scripted(app.raw, name)) return *s;
    if (name == "AXRole") return found(std::string("AXApplication"));
    if (name == "AXTitle") return found(app.name);
    if (name == "AXWindows" || name == "AXChildren") {
      AxList windows;
      for (std::size_t w = 0; w < app.windows.size(); ++w) windows.push_back(windowRef(w));
      return found(std::move(windows));
    }
    if (name == "AXFocusedWindow") {
      auto w = focusedWindow(app);
      if (!w) return noValue();
      const auto& tree = app.windows[*w].tree;
      if (tree.is_object()) {
        // A sheet inside the focused window is reported in the window's place; the first one found
        // nearest the root is taken.
        if (auto sheet = findRole(tree, "AXSheet")) return found(makeNode(*w, *sheet));
      }
      return found(windowRef(*w));
    }
    if (name == "AXMainWindow") {
      auto w = mainWindow(app);
      return w ? found(windowRef(*w)) : noValue();
    }
    if (name == "AXFocusedUIElement") {
      auto focus = focusOf(world_, place.app);
      return focus ? found(makeNode(focus->window, focus->path)) : noValue();
    }
    if (name == "AXParent") return noValue();
    return unsupported();
  }

  if (place.window >= app.windows.size()) return AxRead{-25202, std::nullopt};
  const WorldWindow& window = app.windows[place.window];
  if (place.kind == Place::Kind::window) {
    if (auto s = scripted(window.raw, name)) return *s;
    if (isWindowRoot(window)) {
      // When the tree's root is the window, both objects describe it, and a script on the window's
      // own entry wins.
      if (auto s = scripted(window.tree, name)) return *s;
    }
    if (name == "AXRole") return found(std::string("AXWindow"));
    if (name == "AXTitle") return textOrNone(window.title);
    if (name == "AXPosition" || name == "AXSize") {
      return frameRead(name, window.frame.x, window.frame.y, window.frame.width, window.frame.height);
    }
    if (name == "AXParent") return found(ref(Place{Place::Kind::app, place.pid, place.app}));
    if (name == "AXChildren") {
      AxList children;
      // With a window root, its children are listed directly, with paths {0}, {1} and so on.
      // Otherwise the tree's root is the window's single child, with the empty path.
      if (isWindowRoot(window)) {
        if (const Json* list = getArray(window.tree, "children")) {
          for (std::size_t i = 0; i < list->size(); ++i) {
            if ((*list)[i].is_object()) children.push_back(makeNode(place.window, {i}));
          }
        }
      } else if (window.tree.is_object()) {
        children.push_back(makeNode(place.window, {}));
      }
      return found(std::move(children));
    }
    return unsupported();
  }

  // The path is followed again in the current world, so an element whose node has gone reads as
  // invalid.
  const Json* at = node(place);
  if (!at) return AxRead{-25202, std::nullopt};
  if (auto s = scripted(*at, name)) return *s;
  if (name == "AXRole") return found(axRoleOf(*at));
  if (name == "AXSubrole") {
    // A subrole written in the world wins over the one derived from the "secure" state.
    if (auto subrole = getString(*at, "subrole")) return found(*subrole);
    if (hasState(*at, "secure")) return found(std::string("AXSecureTextField"));
    return noValue();
  }
  if (name == "AXTitle") return textOrNone(getString(*at, "title") ? getString(*at, "title") : getString(*at, "name"));
  if (name == "AXDescription") return textOrNone(getString(*at, "description"));
  if (name == "AXPlaceholderValue") return textOrNone(getString(*at, "placeholder"));
  if (name == "AXValue") return textOrNone(getString(*at, "value"));
  if (name == "AXTitleUIElement") {
    auto titledBy = getString(*at, "titleElement");
    auto label = titledBy ? find(*titledBy) : std::nullopt;
    return label ? found(ref(*label)) : noValue();
  }
  if (name == "AXURL") {
    auto url = getString(*at, "url");
    return url ? found(AxUrl{*url}) : noValue();
  }
  if (name == "AXParent") {
    // The tree's root hangs under its window; deeper down, dropping the last index gives the
    // parent, as {2, 0} becomes {2}.
    if (place.path.empty()) return found(windowRef(place.window));
    auto up = place.path;
    up.pop_back();
    return found(makeNode(place.window, std::move(up)));
  }
  if (name == "AXChildren") {
    AxList children;
    if (const Json* list = getArray(*at, "children")) {
      for (std::size_t i = 0; i < list->size(); ++i) {
        if (!(*list)[i].is_object()) continue;
        auto down = place.path;
        down.push_back(i);
        children.push_back(makeNode(place.window, std::move(down)));
      }
    }
    return found(std::move(children));
  }
  if (name == "AXPosition" || name == "AXSize") {
    const Json* f = getObject(*at, "frame");
    // No frame at all means the attribute is unsupported, while a frame that lacks a number reads
    // it as 0.
    if (!f) return unsupported();
    return frameRead(name, getNumber(*f, "x").value_or(0), getNumber(*f, "y").value_or(0),
                     getNumber(*f, "width").value_or(0), getNumber(*f, "height").value_or(0));
  }
  return unsupported();
}

int SimDesktop::setMessagingTimeout(const AxRef& element, float seconds) {
  std::lock_guard<std::mutex> hold(lock_);
  auto* sim = dynamic_cast<const SimElement*>(element.get());
  if (!sim || sim->owner() != this) return -25202;
  // Any element of this desktop is accepted, but just the timeout set on the system-wide element
  // is remembered for messagingTimeout.
  if (sim->place().kind == Place::Kind::system) timeout_ = seconds;
  return axSuccess;
}

bool SimDesktop::isTrusted(bool) {
  Access in(*this);
  return getBool(world_.raw, "trusted").value_or(true);
}

std::optional<KeyEvent> SimDesktop::make(std::uint16_t virtualKey, bool keyDown) {
  // The event starts without text, and post types nothing until its unicode field is filled.
  return KeyEvent{virtualKey, keyDown, 0, {}};
}

// Text goes into the focused element; a tab moves the focus to the next element that takes
// typing in the same window.
void SimDesktop::post(int pid, const KeyEvent& event) {
  Access in(*this);
  posted_.push_back({pid, event});
  // Recorded above in any case, but just key-down events type, so a down and up pair carrying the
  // same text enters it once.
  if (!event.keyDown || event.unicode.empty()) return;
  const std::string text = fromUtf16(event.unicode);
  change(
      [&](World& world) {
        const WorldApp* owner = world.appWithPid(pid);
        // The pointer difference turns the app into its index. It holds because owner points into
        // the apps of the world being edited, so world_ must not be used here.
        return owner && typeText(world, static_cast<std::size_t>(owner - world.apps.data()), text);
      },
      in.events);
}

std::optional<std::vector<Json>> SimDesktop::windowList(std::uint32_t options, std::uint32_t) {
  Access in(*this);
  // Front to back: the front app's windows first, then the others in the world's order.
  std::vector<const WorldApp*> apps;
  if (const WorldApp* front = world_.frontApp()) apps.push_back(front);
  for (const auto& app : world_.apps) {
    // Compared by address, so the front app is not listed a second time.
    if (&app != world_.frontApp()) apps.push_back(&app);
  }
  std::vector<Json> list;
  for (const WorldApp* app : apps) {
    // Also guards pids.front() below, which needs at least one pid.
    if (app->pids.empty()) continue;
    for (const auto& window : app->windows) {
      if ((options & windowListOnScreenOnly) && !window.onScreen) continue;
      if ((options & windowListExcludeDesktopElements) && window.layer < 0) continue;
      // A window may name its own process, for apps that run several; otherwise it belongs to the
      // app's first.
      list.push_back(Json{{"kCGWindowOwnerPID", getInt(window.raw, "pid").value_or(app->pids.front())},
                          {"kCGWindowLayer", window.layer},
                          {"kCGWindowNumber", window.number},
                          {"kCGWindowBounds",
                           {{"X", window.frame.x},
                            {"Y", window.frame.y},
                            {"Width", window.frame.width},
                            {"Height", window.frame.height}}}});
    }
  }
  return list;
}

std::vector<int> SimDesktop::processes(const std::string& bundleId) {
  Access in(*this);
  const WorldApp* app = world_.app(bundleId);
  return app ? app->pids : std::vector<int>{};
}

std::optional<RunningProcess> SimDesktop::frontmost() {
  Access in(*this);
  const WorldApp* app = world_.frontApp();
  // An app may be marked as front without running; then no process is frontmost.
  if (!app || app->pids.empty()) return std::nullopt;
  return RunningProcess{app->pids.front(), app->bundleId, app->name};
}

std::vector<std::string> SimDesktop::appsOpening(const std::string& url) {
  Access in(*this);
  std::vector<std::string> out;
  auto parsed = parseAbsoluteUrl(url);
  if (!parsed) return out;
  for (const auto& app : world_.apps) {
    if (std::find(app.opens.begin(), app.opens.end(), parsed->scheme) != app.opens.end()) out.push_back(app.bundleId);
  }
  return out;
}

std::optional<std::string> SimDesktop::defaultApp(const std::string& url) {
  Access in(*this);
  return defaultAppIn(world_, url);
}

std::vector<RunningApplication> SimDesktop::runningApplications() {
  Access in(*this);
  return running(world_);
}

WorkspaceSubscription SimDesktop::observe(std::function<void(const WorkspaceEvent&)> handler) {
  std::lock_guard<std::mutex> hold(observers_->lock);
  auto id = ++observers_->next;
  observers_->handlers[id] = std::make_shared<Observers::Handler>(std::move(handler));
  // The weak pointer makes a subscription that outlives the desktop harmless: there is nothing
  // left to erase from.
  return WorkspaceSubscription([weak = std::weak_ptr<Observers>(observers_), id] {
    if (auto observers = weak.lock()) {
      std::lock_guard<std::mutex> hold(observers->lock);
      observers->handlers.erase(id);
    }
  });
}

bool SimDesktop::openAddress(const std::string& url) {
  std::shared_ptr<AddressOpener> opener;
  {
    Access in(*this);
    // Recorded before anything is tried, so addresses that fail to open are listed too.
    opened_.push_back(url);
    // The copied pointer keeps the opener alive after the lock is released, even if
    // openAddressesWith replaces it during the call.
    opener = opener_;
    if (!opener) {
      auto app = defaultAppIn(world_, url);
      return app && change([&](World& world) { return launchApp(world, *app, true); }, in.events);
    }
  }
  // The opener runs another program: not under the lock.
  return opener->open(url);
}

void SimDesktop::openAddressesWith(std::shared_ptr<AddressOpener> opener) {
  std::lock_guard<std::mutex> hold(lock_);
  opener_ = std::move(opener);
}

bool SimDesktop::setTrusted(bool trusted) {
  Access in(*this);
  // The tovi:: is needed because the member of the same name hides the free function; setFront
  // does likewise.
  return change([&](World& world) { return tovi::setTrusted(world, trusted); }, in.events);
}

bool SimDesktop::launch(const std::string& bundleId, bool activate) {
  Access in(*this);
  return change([&](World& world) { return launchApp(world, bundleId, activate); }, in.events);
}

bool SimDesktop::quit(const std::string& bundleId) {
  Access in(*this);
  return change([&](World& world) { return quitApp(world, bundleId); }, in.events);
}

bool SimDesktop::setFront(const std::optional<std::string>& bundleId) {
  Access in(*this);
  return change([&](World& world) { return tovi::setFront(world, bundleId); }, in.events);
}

bool SimDesktop::press(const std::string& refId) {
  Access in(*this);
  return change(
      [&](World& world) {
        // Located inside the edit, because a world backed by a file may be newer there than world_
        // and its indices may differ.
        auto at = locate(world, refId);
        return at && pressNode(world, *at);
      },
      in.events);
}

bool SimDesktop::focus(const std::string& refId) {
  Access in(*this);
  return change(
      [&](World& world) {
        auto at = locate(world, refId);
        return at && focusNode(world, *at);
      },
      in.events);
}

std::vector<SimDesktop::Posted> SimDesktop::posted() const {
  // No sync here: the record belongs to this object, not to the world file.
  std::lock_guard<std::mutex> hold(lock_);
  return posted_;
}

std::vector<std::string> SimDesktop::openedAddresses() const {
  std::lock_guard<std::mutex> hold(lock_);
  return opened_;
}

// The caller must hold lock_, and the place fits just the world as it is now. It carries the app's
// first pid.
std::optional<Place> SimDesktop::find(const std::string& refId) const {
  auto at = locate(world_, refId);
  if (!at) return std::nullopt;
  return Place{Place::Kind::node, world_.apps[at->app].pids.front(), at->app, at->window, at->path};
}

std::optional<AxRef> SimDesktop::element(const std::string& refId) {
  Access in(*this);
  auto place = find(refId);
  if (!place) return std::nullopt;
  return ref(*place);
}

std::optional<std::string> SimDesktop::value(const std::string& refId) {
  Access in(*this);
  auto place = find(refId);
  if (!place) return std::nullopt;
  // Reads the world's text directly, so scripted statuses do not apply and the read is not
  // counted.
  const Json* at = node(*place);
  return at ? getString(*at, "value") : std::nullopt;
}

std::optional<std::string> SimDesktop::focusedRef(const std::string& bundleId) {
  Access in(*this);
  for (std::size_t a = 0; a < world_.apps.size(); ++a) {
    if (world_.apps[a].bundleId != bundleId) continue;
    auto focus = focusOf(world_, a);
    const Json* at = focus ? nodeAt(world_, *focus) : nullptr;
    // The first app with this bundle id settles the answer; nothing comes back when it has no
    // focus or the focused node has no "ref_id".
    return at ? getString(*at, "ref_id") : std::nullopt;
  }
  return std::nullopt;
}

std::optional<float> SimDesktop::messagingTimeout() const {
  std::lock_guard<std::mutex> hold(lock_);
  return timeout_;
}

std::size_t SimDesktop::reads() const {
  std::lock_guard<std::mutex> hold(lock_);
  return reads_;
}

}  // namespace tovi
