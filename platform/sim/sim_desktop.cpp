#include "sim/sim_desktop.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <map>

#include "support/json.h"
#include "support/url.h"
#include "support/utf16.h"

namespace tovi {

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
  bool equals(const AxElement& other) const override {
    auto* o = dynamic_cast<const SimElement*>(&other);
    return o && o->owner_ == owner_ && o->place_ == place_;
  }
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

// The desktop tool's roles as the Accessibility interface names them.
std::string axRoleOf(const Json& node) {
  if (auto role = getString(node, "axRole")) return *role;
  static const std::map<std::string, std::string> roles = {
      {"application", "AXApplication"}, {"window", "AXWindow"},       {"sheet", "AXSheet"},
      {"webarea", "AXWebArea"},         {"textfield", "AXTextField"}, {"searchfield", "AXTextField"},
      {"textarea", "AXTextArea"},       {"combobox", "AXComboBox"},   {"button", "AXButton"},
      {"checkbox", "AXCheckBox"},       {"list", "AXList"},           {"listitem", "AXGroup"},
      {"group", "AXGroup"},             {"statictext", "AXStaticText"}, {"text", "AXStaticText"},
      {"link", "AXLink"},               {"image", "AXImage"},         {"popupbutton", "AXPopUpButton"},
      {"menuitem", "AXMenuItem"},       {"row", "AXRow"},             {"cell", "AXCell"},
  };
  if (auto role = getString(node, "role")) {
    auto it = roles.find(*role);
    if (it != roles.end()) return it->second;
  }
  return "AXUnknown";
}

bool hasState(const Json& node, const std::string& state) {
  const Json* states = getArray(node, "states");
  if (!states) return false;
  return std::any_of(states->begin(), states->end(), [&](const Json& s) { return s.is_string() && s == state; });
}

bool takesTyping(const Json& node) {
  auto role = axRoleOf(node);
  return role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox";
}

bool isWindowRoot(const WorldWindow& window) { return window.tree.is_object() && axRoleOf(window.tree) == "AXWindow"; }

const Json* childAt(const Json& node, std::size_t index) {
  const Json* children = getArray(node, "children");
  if (!children || index >= children->size() || !(*children)[index].is_object()) return nullptr;
  return &(*children)[index];
}

// A scripted status or odd value for one attribute ("axStatus", "axOther"), when there is one.
std::optional<AxRead> scripted(const Json& object, const std::string& name) {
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
    if (!path.empty() && axRoleOf(*node) == role) return path;
    if (const Json* children = getArray(*node, "children")) {
      for (std::size_t i = 0; i < children->size(); ++i) {
        if (!(*children)[i].is_object()) continue;
        auto next = path;
        next.push_back(i);
        queue.emplace_back(&(*children)[i], std::move(next));
      }
    }
  }
  return std::nullopt;
}

// Every node of a tree in reading order, with its path.
void walk(const Json& node, std::vector<std::size_t>& path,
          const std::function<bool(const Json&, const std::vector<std::size_t>&)>& visit) {
  if (!visit(node, path)) return;
  if (const Json* children = getArray(node, "children")) {
    for (std::size_t i = 0; i < children->size(); ++i) {
      if (!(*children)[i].is_object()) continue;
      path.push_back(i);
      walk((*children)[i], path, visit);
      path.pop_back();
    }
  }
}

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

AxRead frameRead(const std::string& name, double x, double y, double width, double height) {
  if (name == "AXPosition") return found(AxPoint{x, y});
  return found(AxSize{width, height});
}

}  // namespace

SimDesktop::SimDesktop(World world) : world_(std::move(world)) {
  focus_.resize(world_.apps.size());
  for (std::size_t a = 0; a < world_.apps.size(); ++a) {
    const auto& app = world_.apps[a];
    for (std::size_t w = 0; w < app.windows.size() && !focus_[a]; ++w) {
      if (!app.windows[w].tree.is_object()) continue;
      std::vector<std::size_t> path;
      walk(app.windows[w].tree, path, [&](const Json& node, const std::vector<std::size_t>& at) {
        if (focus_[a]) return false;
        if (hasState(node, "focused")) focus_[a] = std::make_pair(w, at);
        return !focus_[a];
      });
    }
  }
}

AxRef SimDesktop::ref(const Place& place) const {
  Place p = place;
  // The root of a window-like tree is the window itself.
  if (p.kind == Place::Kind::node && p.path.empty() && isWindowRoot(world_.apps[p.app].windows[p.window])) {
    p.kind = Place::Kind::window;
  }
  return std::make_shared<SimElement>(this, std::move(p));
}

const Json* SimDesktop::node(const Place& place) const {
  if (place.kind != Place::Kind::node) return nullptr;
  const Json* at = &world_.apps[place.app].windows[place.window].tree;
  if (!at->is_object()) return nullptr;
  for (auto i : place.path) {
    at = childAt(*at, i);
    if (!at) return nullptr;
  }
  return at;
}

Json* SimDesktop::mutableNode(const Place& place) { return const_cast<Json*>(node(place)); }

AxRef SimDesktop::application(int pid) {
  std::lock_guard<std::mutex> hold(lock_);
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
  std::lock_guard<std::mutex> hold(lock_);
  ++reads_;
  auto* sim = dynamic_cast<const SimElement*>(element.get());
  if (!sim || sim->owner() != this) return AxRead{-25202, std::nullopt};  // an invalid element
  return read(sim->place(), name);
}

AxRead SimDesktop::read(const Place& place, const std::string& name) {
  if (place.kind == Place::Kind::system) return unsupported();
  if (!world_.appWithPid(place.pid)) return cannotComplete();  // the process does not run
  const WorldApp& app = world_.apps[place.app];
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
        if (auto sheet = findRole(tree, "AXSheet")) return found(makeNode(*w, *sheet));
      }
      return found(windowRef(*w));
    }
    if (name == "AXMainWindow") {
      auto w = mainWindow(app);
      return w ? found(windowRef(*w)) : noValue();
    }
    if (name == "AXFocusedUIElement") {
      const auto& focus = focus_[place.app];
      return focus ? found(makeNode(focus->first, focus->second)) : noValue();
    }
    if (name == "AXParent") return noValue();
    return unsupported();
  }

  const WorldWindow& window = app.windows[place.window];
  if (place.kind == Place::Kind::window) {
    if (auto s = scripted(window.raw, name)) return *s;
    if (isWindowRoot(window)) {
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

  const Json* at = node(place);
  if (!at) return AxRead{-25202, std::nullopt};
  if (auto s = scripted(*at, name)) return *s;
  if (name == "AXRole") return found(axRoleOf(*at));
  if (name == "AXSubrole") {
    if (auto subrole = getString(*at, "subrole")) return found(*subrole);
    if (hasState(*at, "secure")) return found(std::string("AXSecureTextField"));
    return noValue();
  }
  if (name == "AXTitle") return textOrNone(getString(*at, "title") ? getString(*at, "title") : getString(*at, "name"));
  if (name == "AXDescription") return textOrNone(getString(*at, "description"));
  if (name == "AXValue") return textOrNone(getString(*at, "value"));
  if (name == "AXURL") {
    auto url = getString(*at, "url");
    return url ? found(AxUrl{*url}) : noValue();
  }
  if (name == "AXParent") {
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
  if (sim->place().kind == Place::Kind::system) timeout_ = seconds;
  return axSuccess;
}

bool SimDesktop::isTrusted(bool) {
  std::lock_guard<std::mutex> hold(lock_);
  return getBool(world_.raw, "trusted").value_or(true);
}

std::optional<KeyEvent> SimDesktop::make(std::uint16_t virtualKey, bool keyDown) {
  return KeyEvent{virtualKey, keyDown, 0, {}};
}

void SimDesktop::post(int pid, const KeyEvent& event) {
  std::lock_guard<std::mutex> hold(lock_);
  posted_.push_back({pid, event});
  if (event.keyDown) typeText(pid, event.unicode);
}

// Text goes into the focused element; a tab moves the focus to the next element that takes
// typing in the same window.
void SimDesktop::typeText(int pid, const std::u16string& units) {
  const WorldApp* owner = world_.appWithPid(pid);
  if (!owner) return;
  const std::size_t a = static_cast<std::size_t>(owner - world_.apps.data());
  std::u16string pending;
  auto flush = [&] {
    if (pending.empty()) return;
    auto& focus = focus_[a];
    if (focus) {
      if (Json* at = mutableNode(Place{Place::Kind::node, pid, a, focus->first, focus->second})) {
        (*at)["value"] = getString(*at, "value").value_or("") + fromUtf16(pending);
      }
    }
    pending.clear();
  };
  for (char16_t unit : units) {
    if (unit != u'\t') {
      pending.push_back(unit);
      continue;
    }
    flush();
    auto& focus = focus_[a];
    if (!focus) continue;
    const Json& tree = world_.apps[a].windows[focus->first].tree;
    std::vector<std::vector<std::size_t>> order;
    std::vector<std::size_t> path;
    walk(tree, path, [&](const Json& node, const std::vector<std::size_t>& at) {
      if (takesTyping(node) || at == focus->second) order.push_back(at);
      return true;
    });
    auto here = std::find(order.begin(), order.end(), focus->second);
    if (here != order.end() && order.size() > 1) {
      auto next = std::next(here) == order.end() ? order.begin() : std::next(here);
      focus->second = *next;
    }
  }
  flush();
}

std::optional<std::vector<Json>> SimDesktop::windowList(std::uint32_t options, std::uint32_t) {
  std::lock_guard<std::mutex> hold(lock_);
  // Front to back: the front app's windows first, then the others in the world's order.
  std::vector<const WorldApp*> apps;
  if (const WorldApp* front = world_.frontApp()) apps.push_back(front);
  for (const auto& app : world_.apps) {
    if (&app != world_.frontApp()) apps.push_back(&app);
  }
  std::vector<Json> list;
  for (const WorldApp* app : apps) {
    if (app->pids.empty()) continue;
    for (const auto& window : app->windows) {
      if ((options & windowListOnScreenOnly) && !window.onScreen) continue;
      if ((options & windowListExcludeDesktopElements) && window.layer < 0) continue;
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
  std::lock_guard<std::mutex> hold(lock_);
  const WorldApp* app = world_.app(bundleId);
  return app ? app->pids : std::vector<int>{};
}

std::optional<RunningProcess> SimDesktop::frontmost() {
  std::lock_guard<std::mutex> hold(lock_);
  const WorldApp* app = world_.frontApp();
  if (!app || app->pids.empty()) return std::nullopt;
  return RunningProcess{app->pids.front(), app->bundleId, app->name};
}

std::vector<std::string> SimDesktop::appsOpening(const std::string& url) {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> out;
  auto parsed = parseAbsoluteUrl(url);
  if (!parsed) return out;
  for (const auto& app : world_.apps) {
    if (std::find(app.opens.begin(), app.opens.end(), parsed->scheme) != app.opens.end()) out.push_back(app.bundleId);
  }
  return out;
}

std::optional<std::string> SimDesktop::defaultApp(const std::string& url) {
  std::lock_guard<std::mutex> hold(lock_);
  auto parsed = parseAbsoluteUrl(url);
  if (!parsed) return std::nullopt;
  std::string kind = parsed->scheme;
  if (kind == "file") {
    auto slash = parsed->path.find_last_of('/');
    auto name = slash == std::string::npos ? parsed->path : parsed->path.substr(slash + 1);
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    kind = name.substr(dot + 1);
    std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::tolower(c); });
  }
  for (const auto& app : world_.apps) {
    if (std::find(app.defaultFor.begin(), app.defaultFor.end(), kind) != app.defaultFor.end()) return app.bundleId;
  }
  return std::nullopt;
}

std::vector<SimDesktop::Posted> SimDesktop::posted() const {
  std::lock_guard<std::mutex> hold(lock_);
  return posted_;
}

std::optional<Place> SimDesktop::find(const std::string& refId) const {
  for (std::size_t a = 0; a < world_.apps.size(); ++a) {
    const auto& app = world_.apps[a];
    if (app.pids.empty()) continue;
    for (std::size_t w = 0; w < app.windows.size(); ++w) {
      if (!app.windows[w].tree.is_object()) continue;
      std::optional<Place> hit;
      std::vector<std::size_t> path;
      walk(app.windows[w].tree, path, [&](const Json& node, const std::vector<std::size_t>& at) {
        if (!hit && getString(node, "ref_id") == refId) hit = Place{Place::Kind::node, app.pids.front(), a, w, at};
        return !hit;
      });
      if (hit) return hit;
    }
  }
  return std::nullopt;
}

std::optional<AxRef> SimDesktop::element(const std::string& refId) {
  std::lock_guard<std::mutex> hold(lock_);
  auto place = find(refId);
  if (!place) return std::nullopt;
  return ref(*place);
}

std::optional<std::string> SimDesktop::value(const std::string& refId) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto place = find(refId);
  if (!place) return std::nullopt;
  const Json* at = node(*place);
  return at ? getString(*at, "value") : std::nullopt;
}

std::optional<std::string> SimDesktop::focusedRef(const std::string& bundleId) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (std::size_t a = 0; a < world_.apps.size(); ++a) {
    if (world_.apps[a].bundleId != bundleId || !focus_[a]) continue;
    const Json* at = node(Place{Place::Kind::node, 0, a, focus_[a]->first, focus_[a]->second});
    return at ? getString(*at, "ref_id") : std::nullopt;
  }
  return std::nullopt;
}

bool SimDesktop::focus(const std::string& refId) {
  std::lock_guard<std::mutex> hold(lock_);
  auto place = find(refId);
  if (!place) return false;
  focus_[place->app] = std::make_pair(place->window, place->path);
  return true;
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
