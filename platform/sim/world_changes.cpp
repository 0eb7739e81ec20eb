/*
 * Applies presses, typing, focus moves, launches and quits to a world. Each single edit takes one
 * path: copy `world.raw`, change the copy, and let commit() parse it into a new World, so parsed
 * fields and raw JSON cannot drift apart. Nodes are named by NodeAt, whose app, window and child
 * indexes hold in both forms. A successful edit replaces the whole World, so pointers into it
 * taken earlier must not be used afterwards.
 */
#include "sim/world_changes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>

namespace tovi {
namespace {

using nlohmann::json;

// Reads the world again from edited JSON; keeps the old world when the edit made it unreadable.
bool commit(World& world, json raw) {
  auto loaded = parseWorld(raw);
  if (!loaded.world) return false;
  world = std::move(*loaded.world);
  return true;
}

// One step down without adding anything to the JSON: a key of an object, an index of an array.
json* child(json* at, const char* key) {
  // A null input passes through, so rawNode() can chain these calls and a step missing at any
  // point comes out as null at the end.
  if (!at || !at->is_object()) return nullptr;
  auto it = at->find(key);
  return it == at->end() ? nullptr : &*it;
}
json* child(json* at, std::size_t index) {
  if (!at || !at->is_array() || index >= at->size()) return nullptr;
  return &(*at)[index];
}

// Works because loading makes one app and one window per array entry, in order. App 0, window 1,
// path {2, 0} leads to apps[0].windows[1].tree.children[2].children[0].
json* rawNode(json& raw, const NodeAt& at) {
  json* node = child(child(child(child(child(&raw, "apps"), at.app), "windows"), at.window), "tree");
  for (auto i : at.path) node = child(child(node, "children"), i);
  return node && node->is_object() ? node : nullptr;
}

std::optional<std::size_t> appIndex(const World& world, const std::string& bundleId) {
  const WorldApp* app = world.app(bundleId);
  if (!app) return std::nullopt;
  return static_cast<std::size_t>(app - world.apps.data());
}

void dropState(json& node, const std::string& state) {
  auto it = node.find("states");
  if (it == node.end() || !it->is_array()) return;
  auto& states = *it;
  states.erase(std::remove(states.begin(), states.end(), json(state)), states.end());
  // Losing the last state leaves no empty array behind. `states` refers to the erased value after
  // this and must not be used.
  if (states.empty()) node.erase("states");
}

void addState(json& node, const std::string& state) {
  if (hasState(node, state)) return;
  if (!node.contains("states") || !node["states"].is_array()) node["states"] = json::array();
  node["states"].push_back(state);
}

void dropStateEverywhere(json& node, const std::string& state) {
  if (!node.is_object()) return;
  dropState(node, state);
  if (auto it = node.find("children"); it != node.end() && it->is_array()) {
    for (auto& child : *it) dropStateEverywhere(child, state);
  }
}

void collectRefs(const json& node, std::set<std::string>& refs) {
  if (!node.is_object()) return;
  if (auto ref = getString(node, "ref_id")) refs.insert(*ref);
  if (const Json* children = getArray(node, "children")) {
    for (const auto& child : *children) collectRefs(child, refs);
  }
}

std::string numbered(std::string text, const std::string& n) {
  for (auto at = text.find("{n}"); at != std::string::npos; at = text.find("{n}", at + n.size())) {
    text.replace(at, 3, n);
  }
  return text;
}

void numberRefs(json& node, const std::string& n) {
  if (!node.is_object()) return;
  if (auto ref = getString(node, "ref_id")) node["ref_id"] = numbered(*ref, n);
  if (auto it = node.find("children"); it != node.end() && it->is_array()) {
    for (auto& child : *it) numberRefs(child, n);
  }
}

// The added node with "{n}" in its refs replaced by the smallest number that makes them all new.
json freshNode(const World& world, json node) {
  std::set<std::string> taken, wanted;
  // Apps that do not run count too: their windows come back with the next launch, and the refs
  // must not clash then.
  for (const auto& app : world.apps) {
    for (const auto& window : app.windows) collectRefs(window.tree, taken);
  }
  collectRefs(node, wanted);
  if (std::none_of(wanted.begin(), wanted.end(), [](const std::string& r) { return r.find("{n}") != std::string::npos; })) {
    return node;
  }
  // One number has to fit all refs of the new nodes. With "row1" and "title2" taken, a node
  // holding "row{n}" and "title{n}" tries 1 (row1 is taken), then 2 (title2 is taken), and gets 3.
  for (std::size_t n = 1;; ++n) {
    const std::string number = std::to_string(n);
    if (std::none_of(wanted.begin(), wanted.end(), [&](const std::string& r) { return taken.count(numbered(r, number)); })) {
      numberRefs(node, number);
      return node;
    }
  }
}

bool addNode(World& world, const json& effect) {
  auto parent = locate(world, effect.value("to", ""));
  if (!parent) return false;
  json raw = world.raw;
  json* at = rawNode(raw, *parent);
  if (!at) return false;
  if (!at->contains("children") || !(*at)["children"].is_array()) (*at)["children"] = json::array();
  (*at)["children"].push_back(freshNode(world, effect["add"]));
  NodeAt added = *parent;
  added.path.push_back((*at)["children"].size() - 1);
  if (!commit(world, std::move(raw))) return false;
  // The focus needs a second commit, because focusNode() looks the node up in `world`, which holds
  // it only now. The add counts as done whatever comes of the focus.
  if (getBool(effect, "focus") == true) focusNode(world, added);
  return true;
}

bool runEffect(World& world, const json& effect) {
  if (!effect.is_object()) return false;
  if (effect.contains("add")) return addNode(world, effect);
  if (auto ref = getString(effect, "focus")) {
    auto at = locate(world, *ref);
    return at && focusNode(world, *at);
  }
  if (auto id = getString(effect, "launch")) return launchApp(world, *id, true);
  if (auto id = getString(effect, "quit")) return quitApp(world, *id);
  return false;
}

}  // namespace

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
      {"radiobutton", "AXRadioButton"}, {"menubutton", "AXMenuButton"}, {"slider", "AXSlider"},
      {"table", "AXTable"},             {"outline", "AXOutline"},     {"scrollarea", "AXScrollArea"},
      {"menu", "AXMenu"},               {"menubar", "AXMenuBar"},     {"menubaritem", "AXMenuBarItem"},
      {"heading", "AXHeading"},         {"listbox", "AXList"},        {"label", "AXStaticText"},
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

// Goes by the AX role, so a "searchfield" (mapped to AXTextField) takes typing, and so does a node
// whose "axRole" says "AXTextArea".
bool takesTyping(const Json& node) {
  auto role = axRoleOf(node);
  return role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox";
}

namespace {

// `path` is one shared vector that grows and shrinks during the walk, so a visitor must copy it to
// keep it. Returning false skips the children of that node; its siblings are still visited.
void walk(const Json& node, std::vector<std::size_t>& path,
          const std::function<bool(const Json&, const std::vector<std::size_t>&)>& visit) {
  if (!visit(node, path)) return;
  if (const Json* children = getArray(node, "children")) {
    for (std::size_t i = 0; i < children->size(); ++i) {
      // Skipped children still count in `i`, so the path indexes the array as written.
      if (!(*children)[i].is_object()) continue;
      path.push_back(i);
      walk((*children)[i], path, visit);
      path.pop_back();
    }
  }
}

}  // namespace

void walkTree(const Json& root, const std::function<bool(const Json&, const std::vector<std::size_t>&)>& visit) {
  if (!root.is_object()) return;
  std::vector<std::size_t> path;
  walk(root, path, visit);
}

// Searches only apps that run: a node of an app that has quit is not found, though its windows are
// still in the world. The first match in file order wins.
std::optional<NodeAt> locate(const World& world, const std::string& ref) {
  for (std::size_t a = 0; a < world.apps.size(); ++a) {
    const auto& app = world.apps[a];
    if (app.pids.empty()) continue;
    for (std::size_t w = 0; w < app.windows.size(); ++w) {
      std::optional<NodeAt> hit;
      walkTree(app.windows[w].tree, [&](const Json& node, const std::vector<std::size_t>& path) {
        // The `!hit` test is needed: returning false does not end the walk, and a later sibling
        // with the same ref would otherwise replace the first match.
        if (!hit && getString(node, "ref_id") == ref) hit = NodeAt{a, w, path};
        return !hit;
      });
      if (hit) return hit;
    }
  }
  return std::nullopt;
}

const Json* nodeAt(const World& world, const NodeAt& at) {
  if (at.app >= world.apps.size() || at.window >= world.apps[at.app].windows.size()) return nullptr;
  const Json* node = &world.apps[at.app].windows[at.window].tree;
  for (auto i : at.path) {
    const Json* children = getArray(*node, "children");
    if (!children || i >= children->size()) return nullptr;
    node = &(*children)[i];
  }
  return node->is_object() ? node : nullptr;
}

std::optional<NodeAt> focusOf(const World& world, std::size_t app) {
  if (app >= world.apps.size()) return std::nullopt;
  const auto& windows = world.apps[app].windows;
  for (std::size_t w = 0; w < windows.size(); ++w) {
    std::optional<NodeAt> hit;
    walkTree(windows[w].tree, [&](const Json& node, const std::vector<std::size_t>& path) {
      if (!hit && hasState(node, "focused")) hit = NodeAt{app, w, path};
      return !hit;
    });
    if (hit) return hit;
  }
  return std::nullopt;
}

bool focusNode(World& world, const NodeAt& at) {
  // Checked first, because the `[]` lookups below need "apps", this app and its "windows" to
  // exist.
  if (!nodeAt(world, at)) return false;
  json raw = world.raw;
  // Clears all windows of this app and leaves other apps alone, since each app has a focus of its
  // own. Dropping and adding share one commit, so no world without a focus is stored in between.
  for (auto& window : raw["apps"][at.app]["windows"]) {
    if (window.contains("tree")) dropStateEverywhere(window["tree"], "focused");
  }
  json* node = rawNode(raw, at);
  if (!node) return false;
  addState(*node, "focused");
  return commit(world, std::move(raw));
}

// Appends the text between tabs to the focused node's value. "ab\tcd" adds "ab" to one field,
// moves on and adds "cd" to the next. Without a focus the text is dropped and the result is still
// true; false means that `app` is out of range.
bool typeText(World& world, std::size_t app, const std::string& text) {
  if (app >= world.apps.size()) return false;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto tab = text.find('\t', start);
    std::string chunk = text.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
    auto focus = focusOf(world, app);
    if (focus && !chunk.empty()) {
      json raw = world.raw;
      if (json* node = rawNode(raw, *focus)) {
        (*node)["value"] = getString(*node, "value").value_or("") + chunk;
        commit(world, std::move(raw));
      }
    }
    if (tab == std::string::npos) break;
    start = tab + 1;
    focus = focusOf(world, app);
    if (!focus) continue;
    std::vector<std::vector<std::size_t>> order;
    walkTree(world.apps[app].windows[focus->window].tree, [&](const Json& node, const std::vector<std::size_t>& at) {
      // The focused node joins the order even when it takes no typing, so that a tab has a place
      // to start: from a focused button between fields A and B it goes to B.
      if (takesTyping(node) || at == focus->path) order.push_back(at);
      return true;
    });
    auto here = std::find(order.begin(), order.end(), focus->path);
    if (here != order.end() && order.size() > 1) {
      // From the last entry a tab wraps round to the first, within the window that holds the
      // focus.
      auto next = std::next(here) == order.end() ? order.begin() : std::next(here);
      focusNode(world, NodeAt{app, focus->window, *next});
    }
  }
  return true;
}

bool setValue(World& world, const NodeAt& at, const std::string& value) {
  json raw = world.raw;
  json* node = rawNode(raw, at);
  if (!node) return false;
  (*node)["value"] = value;
  return commit(world, std::move(raw));
}

// Touches this one node. Setting "focused" here leaves the state on other nodes in place;
// focusNode() is the one that clears them.
bool setState(World& world, const NodeAt& at, const std::string& state, bool on) {
  json raw = world.raw;
  json* node = rawNode(raw, at);
  if (!node) return false;
  if (on) {
    addState(*node, state);
  } else {
    dropState(*node, state);
  }
  return commit(world, std::move(raw));
}

bool pressNode(World& world, const NodeAt& at) {
  const Json* node = nodeAt(world, at);
  if (!node) return false;
  // A copy, taken before anything changes: focusNode() and the effects replace the world, and
  // `node` would then point into the old one.
  json effects = node->value("onPress", json::array());
  if (takesTyping(*node)) focusNode(world, at);
  if (effects.is_array()) {
    // Results are ignored, so an effect whose target is missing does not stop the later ones. Each
    // effect sees what the earlier ones changed: a "focus" can name a node that an "add" before it
    // made.
    for (const auto& effect : effects) runEffect(world, effect);
  }
  return true;
}

bool launchApp(World& world, const std::string& bundleId, bool activate) {
  auto a = appIndex(world, bundleId);
  if (!a) return false;
  json raw = world.raw;
  if (world.apps[*a].pids.empty()) {
    // The new id is one above the highest known. "lastPid" 1002 with process 501 running gives
    // 1003; no "lastPid" and only 501 gives 1000. Storing it back keeps the id of an app that has
    // since quit from being handed out again.
    std::int64_t last = getInt(raw, "lastPid").value_or(999);
    for (const auto& app : world.apps) {
      for (int pid : app.pids) last = std::max<std::int64_t>(last, pid);
    }
    raw["apps"][*a]["pids"] = json::array({last + 1});
    raw["lastPid"] = last + 1;
  }
  if (activate) raw["front"] = bundleId;
  return commit(world, std::move(raw));
}

bool quitApp(World& world, const std::string& bundleId) {
  auto a = appIndex(world, bundleId);
  if (!a) return false;
  json raw = world.raw;
  raw["apps"][*a]["pids"] = json::array();
  // No other app takes its place, so after the front app quits the world has none in front.
  if (world.front == bundleId) raw.erase("front");
  return commit(world, std::move(raw));
}

bool setFront(World& world, const std::optional<std::string>& bundleId) {
  json raw = world.raw;
  if (!bundleId) {
    raw.erase("front");
  } else {
    const WorldApp* app = world.app(*bundleId);
    if (!app || app->pids.empty()) return false;
    raw["front"] = *bundleId;
  }
  return commit(world, std::move(raw));
}

bool setTrusted(World& world, bool trusted) {
  json raw = world.raw;
  // World has no field for this; readers must look in `raw`.
  raw["trusted"] = trusted;
  return commit(world, std::move(raw));
}

}  // namespace tovi
