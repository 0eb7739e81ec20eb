#pragma once
// The simulated desktop's world: apps, their processes and windows, each window's element tree,
// and what the fake desktop tool should answer. One JSON file drives the fake tool, the fake open
// program and the simulated Accessibility, window server, keyboard and workspace, so they agree.
//
// File form (every key optional unless noted):
// { "front": "<bundle id of the frontmost app>",
//   "trusted": true,                        // the Accessibility trust check (default true)
//   "apps": [ { "bundleId": "com.apple.Notes" (required), "name": "Notes", "pids": [501],
//               "policy": "regular",           // activation policy: "regular" (a Dock icon, the
//                                              // default), "accessory" or "prohibited"
//               "opens": ["https"],            // schemes the app can open
//               "defaultFor": ["https", "txt"], // schemes / file extensions it opens by default
//               "windows": [ { "number": 7 (required), "title": "Groceries",
//                              "frame": {"x":0,"y":0,"width":800,"height":600},
//                              "layer": 0, "onScreen": true, "complete": true,
//                              "tree": { "role": "...", "name": "...", "value": "...",
//                                        "description": "...", "ref_id": "@w7:e1",
//                                        "states": ["focused"], "children": [ ... ],
//                                        "onPress": [ <effect>, ... ] } } ] } ],
//   "tool": { "sessionId": "sim-1",
//             "answers": [ { "args": ["press", "cmd+a"], "nth": 1, "output": {...} | "raw": "text",
//                            "exit": 0, "delayMs": 0 } ] },
//   "lastPid": 1002 }                       // written by launches: the last process id handed out
//
// An app runs while it has "pids"; launching gives it a new process id, quitting empties its
// "pids" (its windows stay for the next launch). The focus of an app is its first node whose
// "states" hold "focused"; moving the focus moves that state.
//
// Effects of pressing (clicking) an element, run in order by the simulated desktop and the fake
// desktop tool:
//   {"add": {node}, "to": "<ref_id>", "focus": true}  appends the node (with its children) to the
//       children of the node with that ref_id; "{n}" in any "ref_id" of the new nodes becomes the
//       smallest number from 1 that makes them all new, so pressing twice adds two rows. With
//       "focus" the new node takes the focus.
//   {"focus": "<ref_id>"}       moves the focus of that element's app to it.
//   {"launch": "<bundle id>"}   launches the app (when it does not run) and brings it to the front.
//   {"quit": "<bundle id>"}     quits the app.
// An element that takes typing (a text field, text area or combo box) takes the focus when it is
// pressed, before its effects run.
//
// Windows are listed front to back. Element nodes use the desktop tool's own keys ("ref_id",
// "role", "name", "value", "description", "states", "children"); any other key of a node, of a
// window, of an app or of the whole world is kept in `raw`/`tree` for the simulated parts that
// read it. Scripted tool answers match when the call's arguments (after any "--session <id>")
// begin with "args"; with "nth" only the nth such call (counting from 1) matches.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/workspace.h"

namespace tovi {

struct WorldRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WorldRect&) const = default;
};

struct WorldWindow {
  std::int64_t number = 0;
  std::optional<std::string> title;
  WorldRect frame;
  std::int64_t layer = 0;
  bool onScreen = true;
  bool complete = true;            // whether the tool reports the tree as whole
  nlohmann::json tree;             // the root element node as written; null when absent
  nlohmann::json raw;              // the window object as written

  // The id the desktop tool and the window server use for it: "w-" and the number.
  std::string id() const { return "w-" + std::to_string(number); }
};

struct WorldApp {
  std::string bundleId;
  std::string name;  // the display name; the bundle id when the file gives none
  std::vector<int> pids;  // empty: the app does not run
  ActivationPolicy policy = ActivationPolicy::regular;
  std::vector<std::string> opens;
  std::vector<std::string> defaultFor;
  std::vector<WorldWindow> windows;  // front to back
  nlohmann::json raw;                // the app object as written
};

// One scripted answer of the fake desktop tool.
struct WorldToolAnswer {
  std::vector<std::string> args;   // prefix of the call's arguments
  std::optional<int> nth;          // only the nth matching call, from 1
  std::optional<nlohmann::json> output;  // printed as JSON
  std::optional<std::string> rawOutput;  // printed as it stands ("raw"), instead of output
  int exitStatus = 0;
  int delayMs = 0;                 // sleep before answering
};

struct WorldTool {
  std::string sessionId = "sim-session";
  std::vector<WorldToolAnswer> answers;
};

struct World {
  std::optional<std::string> front;
  std::vector<WorldApp> apps;
  WorldTool tool;
  nlohmann::json raw;  // the whole file as written

  const WorldApp* app(const std::string& bundleId) const;
  const WorldApp* appNamed(const std::string& name) const;
  const WorldApp* frontApp() const;
  // The app whose process this is.
  const WorldApp* appWithPid(int pid) const;
};

struct WorldLoad {
  std::optional<World> world;  // set when the file was read
  std::string error;           // why it was not, otherwise
};

// Reads a world file. Never throws: an unreadable file, bad JSON or a malformed entry gives an
// error. Keys of the wrong type are errors too, so a typo in a test world shows at once.
WorldLoad loadWorld(const std::string& path);
// The same from JSON text, and from parsed JSON. Text that is not JSON gives the parser's own
// message; text nesting deeper than `outsideDepth` levels counts as unreadable, like every other
// file read from outside.
WorldLoad parseWorld(const std::string& text);
WorldLoad parseWorld(const nlohmann::json& root);

// Finds the node whose "ref_id" is `ref` in a tree; null when there is none.
const nlohmann::json* findNode(const nlohmann::json& tree, const std::string& ref);

}  // namespace tovi
