#pragma once
// Changes to a simulated world: focus, typing, values and states, pressing an element with its
// effects, launching and quitting apps, the front app and the trust check. Each edits the world's
// JSON (`raw`) and reads the world again from it, so `raw` stays the whole truth that goes back to
// the world file. Each gives false when its target does not exist, and then changes nothing.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/world.h"
#include "support/json.h"

namespace tovi {

// Where an element node lives: its app, its window and the child indices from the window's tree
// root.
struct NodeAt {
  std::size_t app = 0;
  std::size_t window = 0;
  std::vector<std::size_t> path;
  bool operator==(const NodeAt&) const = default;
};

// What the simulated parts read alike from a node.
std::string axRoleOf(const Json& node);  // "axRole", else the Accessibility role of "role"
bool hasState(const Json& node, const std::string& state);
bool takesTyping(const Json& node);  // text fields, text areas and combo boxes
// Visits a tree in reading order with each node's path; when `visit` gives false the node's
// children are skipped.
void walkTree(const Json& root, const std::function<bool(const Json&, const std::vector<std::size_t>&)>& visit);

// The node with this "ref_id" in the windows of a running app (apps and windows in the world's
// order, each tree in reading order).
std::optional<NodeAt> locate(const World& world, const std::string& ref);
const Json* nodeAt(const World& world, const NodeAt& at);
// The app's focused node: its first node holding the "focused" state.
std::optional<NodeAt> focusOf(const World& world, std::size_t app);

// Moves the focus of the node's app to the node.
bool focusNode(World& world, const NodeAt& at);
// Types into the app's focused node; a tab moves the focus to the next node of the same window
// that takes typing.
bool typeText(World& world, std::size_t app, const std::string& text);
bool setValue(World& world, const NodeAt& at, const std::string& value);
bool setState(World& world, const NodeAt& at, const std::string& state, bool on);
// Presses the node: a node that takes typing takes the focus, then its "onPress" effects run.
bool pressNode(World& world, const NodeAt& at);
// Gives the app a new process when it does not run; with `activate` it becomes the front app.
bool launchApp(World& world, const std::string& bundleId, bool activate);
bool quitApp(World& world, const std::string& bundleId);
// The front app must run; nothing: no app is in front.
bool setFront(World& world, const std::optional<std::string>& bundleId);
bool setTrusted(World& world, bool trusted);

}  // namespace tovi
