// A stand-in for the desktop tool. It answers from the world file that $TOVI_SIM_WORLD names, else
// the one next to it (world.json), and appends one JSON line per call to calls.jsonl beside that
// world: the arguments, the environment, the standard input it read ("--stdin" calls only) and
// which file standard input was. The world is
// live: each call reads it afresh, and what a call does (a click with its press effects, typed or
// set text, focus, ticks, a launch) is written back to it for the next call and for the simulated
// desktop to see. Only running apps (with "pids") and their elements are found.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/live_world.h"
#include "sim/world.h"
#include "sim/world_changes.h"
#include "sim/world_file.h"
#include "support/json.h"
#include "support/unicode.h"

extern char** environ;

namespace {

using nlohmann::json;
using tovi::World;
namespace fs = std::filesystem;

// The options that take the next word as their value. An option missing from this set is read as a
// flag, and its value then becomes a positional and shifts the words that simulate reads by index.
const std::set<std::string> valued = {"--app",    "--text",    "--role",     "--limit",     "--window-id",
                                      "--root",   "--surface", "--max-depth", "--timeout-ms", "--direction",
                                      "--amount", "--property", "--timeout",  "--name",      "--label",
                                      "--accent", "--session"};

struct Call {
  std::vector<std::string> all;   // every argument
  std::vector<std::string> args;  // without "--session <id>"
  std::vector<std::string> words; // positionals, command first
  std::map<std::string, std::string> options;
  std::set<std::string> flags;
};

// "find --app Notes --limit 5 -x" gives the word find, the options --app=Notes and --limit=5, and
// the flag -x. A repeated option keeps its last value.
Call parse(int argc, char** argv) {
  Call c;
  for (int i = 1; i < argc; ++i) c.all.emplace_back(argv[i]);
  std::size_t start = 0;
  // Only a leading "--session <id>" is dropped, so that scripted answers match a call with or
  // without it. `all` keeps it for the log.
  if (c.all.size() >= 2 && c.all[0] == "--session") start = 2;
  c.args.assign(c.all.begin() + static_cast<long>(start), c.all.end());
  bool positionalOnly = false;
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    const std::string& a = c.args[i];
    // After "--" every word is a positional, so text that begins with a dash can be typed.
    if (!positionalOnly && a == "--") {
      positionalOnly = true;
    } else if (!positionalOnly && valued.count(a) && i + 1 < c.args.size()) {
      c.options[a] = c.args[++i];
    } else if (!positionalOnly && a.size() > 1 && a[0] == '-') {
      // An option from `valued` that stands last, with no value after it, also ends up here. A
      // single "-" does not: it counts as a word.
      c.flags.insert(a);
    } else {
      c.words.push_back(a);
    }
  }
  return c;
}

fs::path here() {
  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the current folder stands in for the program's own.
  return ec ? fs::current_path() : self.parent_path();
}

bool startsWith(const std::vector<std::string>& args, const std::vector<std::string>& prefix) {
  if (prefix.size() > args.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (args[i] != prefix[i]) return false;
  }
  return true;
}

// The calls logged so far. A missing log gives an empty list, and lines that do not parse as an
// object are skipped.
std::vector<json> earlierCalls(const fs::path& log) {
  std::vector<json> out;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (auto j = tovi::parseJson(line); j && j->is_object()) out.push_back(*j);
  }
  return out;
}

std::vector<std::string> argsOf(const json& entry) {
  std::vector<std::string> out;
  if (const json* args = tovi::getArray(entry, "args")) {
    for (const auto& a : *args) {
      if (a.is_string()) out.push_back(a.get<std::string>());
    }
  }
  // The log holds the arguments with the session prefix. It is dropped here as in parse, so that
  // logged calls and the present one are compared alike.
  if (out.size() >= 2 && out[0] == "--session") out.erase(out.begin(), out.begin() + 2);
  return out;
}

// Finds the first scripted answer whose arguments are a prefix of this call's. An answer without
// `nth` fits each time; one with it fits a single call, counted from the log. The present call
// must not be logged yet, or it would be counted twice.
const tovi::WorldToolAnswer* scripted(const World& world, const Call& call, const fs::path& log) {
  std::vector<json> before;
  bool loaded = false;
  for (const auto& answer : world.tool.answers) {
    if (!startsWith(call.args, answer.args)) continue;
    if (!answer.nth) return &answer;
    // The log is read at most once, and not at all when no matching answer before the result has
    // an `nth`.
    if (!loaded) {
      before = earlierCalls(log);
      loaded = true;
    }
    int seen = 0;
    for (const auto& e : before) {
      if (startsWith(argsOf(e), answer.args)) ++seen;
    }
    // With nth 2, the first call sees 0 earlier ones and 0 + 1 is not 2; the second sees 1 and
    // gets the answer; the third sees 2 and goes on to the next answers.
    if (seen + 1 == *answer.nth) return &answer;
  }
  return nullptr;
}

void logCall(const fs::path& log, const Call& call, const std::optional<std::string>& input) {
  json entry;
  entry["args"] = call.all;
  json env = json::object();
  for (char** e = environ; e && *e; ++e) {
    std::string item(*e);
    auto eq = item.find('=');
    // An environment item without "=" has no name to store it under.
    if (eq == std::string::npos) continue;
    env[item.substr(0, eq)] = item.substr(eq + 1);
  }
  entry["env"] = env;
  if (input) entry["stdin"] = *input;
  struct stat st{};
  if (::fstat(0, &st) == 0) {
    entry["stdinId"] = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }
  entry["pid"] = ::getpid();
  entry["pgid"] = ::getpgrp();
  std::string line = tovi::dumpJson(entry) + "\n";
  // O_APPEND places each write at the end of the file even with several writers. Mode 0600 keeps a
  // newly made log to its owner, as it holds the whole environment. If the log cannot be opened,
  // the call is still answered.
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per line: appends from calls running side by side do not mix.
  [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

// By default the error also says that the action was not delivered to the desktop. Callers pass
// false where that statement is to be left out.
json error(const std::string& code, bool notDelivered = true) {
  json e = {{"code", code}};
  if (notDelivered) e["disposition"] = {{"delivery", "not_delivered"}};
  return {{"ok", false}, {"error", e}};
}

json ok(json data = json::object()) { return {{"ok", true}, {"data", std::move(data)}}; }

// The node as the tool prints it: only the tool's own keys.
json toolNode(const json& node, bool withChildren = true) {
  json out = json::object();
  for (const char* k : {"role", "name", "value", "description", "ref_id", "states"}) {
    if (auto it = node.find(k); it != node.end()) out[k] = *it;
  }
  if (withChildren) {
    // "children" is printed when the node has such an array, even an empty one, so a leaf without
    // the key stays without it.
    if (const json* children = tovi::getArray(node, "children")) {
      json list = json::array();
      for (const auto& c : *children) {
        if (c.is_object()) list.push_back(toolNode(c));
      }
      out["children"] = list;
    }
  }
  return out;
}

// `text` must already be in lower case, since only the node's value is lowered here. An empty text
// matches a node that has the key as a string.
bool contains(const json& node, const char* key, const std::string& text) {
  auto v = tovi::getString(node, key);
  return v && tovi::toLower(*v).find(text) != std::string::npos;
}

// Walks the tree with parents before children and adds each match without its children. A node
// that does not fit is still searched below. `role` must be in lower case too.
void search(const json& node, const std::string& text, const std::optional<std::string>& role, json& matches) {
  if (!node.is_object()) return;
  std::string r = tovi::toLower(tovi::getString(node, "role").value_or(""));
  // The role is a prefix test: "text" fits both "text" and "textfield".
  bool roleFits = !role || r.rfind(*role, 0) == 0;
  if (roleFits && (contains(node, "name", text) || contains(node, "value", text) || contains(node, "description", text))) {
    matches.push_back(toolNode(node, false));
  }
  if (const json* children = tovi::getArray(node, "children")) {
    for (const auto& c : *children) search(c, text, role, matches);
  }
}

std::optional<std::string> option(const Call& c, const std::string& name) {
  auto it = c.options.find(name);
  return it == c.options.end() ? std::nullopt : std::optional(it->second);
}

const tovi::WorldApp* runningApp(const World& world, const std::string& name) {
  const tovi::WorldApp* app = world.appNamed(name);
  return app && !app->pids.empty() ? app : nullptr;
}

// The text a command types or sets: standard input with "--stdin", else its second positional.
std::string textOf(const Call& c, const std::optional<std::string>& input) {
  // Input that was read wins even when it is empty, so "--stdin" with nothing in it sets an empty
  // text.
  if (input) return *input;
  return c.words.size() > 2 ? c.words[2] : "";
}

// Answers one call from the world, changing the world as the call would change the desktop.
json simulate(World& world, const Call& c, const std::optional<std::string>& input) {
  if (c.words.empty()) return error("INVALID_ARGS", false);
  const std::string& command = c.words[0];
  if (command == "session" && c.words.size() > 1 && c.words[1] == "start") {
    return ok({{"session_id", world.tool.sessionId}});
  }
  if (command == "cursor-overlay") return ok();

  // These commands need a running app. press and focus-window check that and then answer ok
  // without changing the world.
  if (command == "snapshot" || command == "find" || command == "list-windows" || command == "focus-window" ||
      command == "press") {
    const tovi::WorldApp* app = runningApp(world, option(c, "--app").value_or(""));
    if (!app) return error("APP_NOT_FOUND");
    if (command == "press" || command == "focus-window") return ok();
    if (command == "list-windows") {
      json list = json::array();
      for (const auto& w : app->windows) {
        json entry = {{"id", w.id()}};
        if (w.title) entry["title"] = *w.title;
        list.push_back(entry);
      }
      return ok(list);
    }
    const tovi::WorldWindow* window = app->windows.empty() ? nullptr : &app->windows.front();
    if (auto id = option(c, "--window-id")) {
      // Cleared first, so that an unknown id ends in WINDOW_NOT_FOUND and not in an answer about
      // the first window.
      window = nullptr;
      for (const auto& w : app->windows) {
        if (w.id() == *id) window = &w;
      }
    }
    if (!window) return error("WINDOW_NOT_FOUND", false);
    if (command == "find") {
      json matches = json::array();
      std::optional<std::string> role;
      if (auto r = option(c, "--role")) role = tovi::toLower(*r);
      search(window->tree, tovi::toLower(option(c, "--text").value_or("")), role, matches);
      std::size_t limit = 40;
      // stoul throws on a value that is not a number; the catch in main then answers with
      // INTERNAL.
      if (auto l = option(c, "--limit")) limit = static_cast<std::size_t>(std::stoul(*l));
      // Taken before the cut, after which the size would no longer show that matches were dropped.
      // With 41 matches and the default limit, 40 are returned and truncated is true.
      bool truncated = matches.size() > limit;
      if (truncated) matches.erase(matches.begin() + static_cast<long>(limit), matches.end());
      return ok({{"matches", matches}, {"truncated", truncated}});
    }
    const json* root = &window->tree;
    if (auto ref = option(c, "--root")) {
      root = tovi::findNode(window->tree, *ref);
      if (!root) return error("ELEMENT_NOT_FOUND", false);
    }
    json win = {{"id", window->id()}};
    if (window->title) win["title"] = *window->title;
    return ok({{"window", win}, {"tree", root->is_object() ? toolNode(*root) : json::object()},
               {"complete", window->complete}});
  }

  if (command == "launch") {
    if (c.words.size() < 2 || !tovi::launchApp(world, c.words[1], c.flags.count("--activate") > 0)) {
      return error("APP_NOT_FOUND");
    }
    return ok();
  }

  static const std::set<std::string> elementCommands = {"scroll", "focus", "click",     "double-click", "check",
                                                        "uncheck", "select", "type", "set-value",    "is",
                                                        "get"};
  // scroll is accepted as well, but has no branch below: it checks that the element is there and
  // answers ok.
  if (elementCommands.count(command)) {
    if (c.words.size() < 2) return error("INVALID_ARGS");
    auto at = tovi::locate(world, c.words[1]);
    // `node` points into the world, so it is read for "is" and "get" before anything changes. The
    // commands that change the world go by the location `at` instead.
    const json* node = at ? tovi::nodeAt(world, *at) : nullptr;
    if (!node) return error("STALE_REF");
    if (command == "is") {
      return ok({{"result", tovi::hasState(*node, option(c, "--property").value_or(""))}});
    }
    if (command == "get") {
      json data = json::object();
      if (auto v = tovi::getString(*node, "value")) data["value"] = *v;
      return ok(data);
    }
    if (command == "click" || command == "double-click") {
      tovi::pressNode(world, *at);
    } else if (command == "focus") {
      tovi::focusNode(world, *at);
    } else if (command == "type") {
      // typeText is told the app but not the element, so the focus has to be moved to the element
      // first.
      tovi::focusNode(world, *at);
      tovi::typeText(world, at->app, textOf(c, input));
    } else if (command == "set-value") {
      tovi::setValue(world, *at, textOf(c, input));
    } else if (command == "select") {
      // Takes the positional alone: unlike type and set-value, select does not use standard input.
      tovi::setValue(world, *at, c.words.size() > 2 ? c.words[2] : "");
    } else if (command == "check" || command == "uncheck") {
      tovi::setState(world, *at, "checked", command == "check");
    }
    return ok();
  }
  return error("INVALID_ARGS", false);
}

}  // namespace

// Every call follows the same path: find the world, parse the arguments, choose a scripted answer,
// log the call, and then give that answer or simulate one. The exit status follows the answer.
int main(int argc, char** argv) {
  try {
    const fs::path world = tovi::toolWorldFile(here());
    const fs::path log = world.parent_path() / "calls.jsonl";
    Call call = parse(argc, argv);

    std::optional<std::string> input;
    // Standard input is left alone without the flag, because reading it to the end would block a
    // call whose input stays open.
    if (call.flags.count("--stdin")) {
      input = std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    const tovi::WorldFile file(world);
    auto loaded = file.read();
    // Chosen before logCall, as scripted counts the earlier calls from the log.
    const tovi::WorldToolAnswer* answer = loaded.world ? scripted(*loaded.world, call, log) : nullptr;
    // Logged before the world's error is reported and before a scripted delay, so calls that fail
    // or are ended while waiting are on record too.
    logCall(log, call, input);

    auto internal = [](const std::string& message) {
      std::cout << tovi::dumpJson({{"ok", false}, {"error", {{"code", "INTERNAL"}, {"message", message}}}});
      return 1;
    };
    if (!loaded.world) return internal(loaded.error);
    // A scripted answer replaces the simulation: the world is not changed, even by a command such
    // as click.
    if (answer) {
      if (answer->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer->delayMs));
      // Raw output goes first and is written byte for byte, so a script can also produce text that
      // is not JSON.
      if (answer->rawOutput) {
        std::cout << *answer->rawOutput;
      } else if (answer->output) {
        std::cout << tovi::dumpJson(*answer->output);
      }
      std::cout.flush();
      return answer->exitStatus;
    }
    // Only commands that act on the desktop take the world's lock and may write it back.
    static const std::set<std::string> acting = {"launch", "click", "double-click", "focus", "type",
                                                 "set-value", "select", "check", "uncheck"};
    json out;
    if (!call.words.empty() && acting.count(call.words[0])) {
      // The change is made on the world that update hands in, not on `loaded`, which was read
      // earlier and may lack what another call has written since.
      auto changed = file.update([&](World& world) { out = simulate(world, call, input); });
      if (!changed.world) return internal(changed.error);
    } else {
      out = simulate(*loaded.world, call, input);
    }
    std::cout << tovi::dumpJson(out) << "\n";
    return tovi::getBool(out, "ok") == true ? 0 : 1;
  } catch (...) {
    // A fixed text, so that answering does not depend on building JSON again after something has
    // already thrown.
    std::cout << "{\"ok\":false,\"error\":{\"code\":\"INTERNAL\"}}\n";
    return 1;
  }
}
