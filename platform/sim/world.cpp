/*
 * Turns a world's text or parsed JSON into a World, or into an error that says what is wrong with
 * it. loadWorld() reads the file, the text form of parseWorld() checks syntax and nesting, and the
 * JSON form walks apps, windows, press effects and tool answers through small typed readers. Those
 * readers throw Bad with the place of the mistake in its text, and parseWorld() returns that as
 * the error. The lookups at the end give pointers into the World or tree they search, good only
 * until that is changed or replaced.
 */
#include "sim/world.h"

#include <cerrno>
#include <stdexcept>

#include "linux/files.h"
#include "support/json.h"

namespace tovi {
namespace {

using nlohmann::json;

struct Bad : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Finds an optional key and checks its type. A missing key and an explicit null both give nullptr,
// so to the callers a null reads as absent; a value of another type throws.
const json* key(const json& object, const char* name, json::value_t type, const std::string& where) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  // The parser stores 7 as unsigned and -7 as signed, so an integer must accept both. A frame's
  // "width": 800 is an integer to the parser, so a float accepts each kind of number. A 1.5 where
  // an integer is wanted still throws.
  bool fits = it->type() == type ||
              (type == json::value_t::number_integer && it->is_number_unsigned()) ||
              (type == json::value_t::number_float && it->is_number());
  if (!fits) throw Bad(where + ": \"" + name + "\" has the wrong type");
  return &*it;
}

std::optional<std::string> text(const json& o, const char* name, const std::string& where) {
  const json* v = key(o, name, json::value_t::string, where);
  return v ? std::optional(v->get<std::string>()) : std::nullopt;
}

std::optional<std::int64_t> integer(const json& o, const char* name, const std::string& where) {
  const json* v = key(o, name, json::value_t::number_integer, where);
  return v ? std::optional(v->get<std::int64_t>()) : std::nullopt;
}

double number(const json& o, const char* name, const std::string& where) {
  const json* v = key(o, name, json::value_t::number_float, where);
  return v ? v->get<double>() : 0.0;
}

std::optional<bool> flag(const json& o, const char* name, const std::string& where) {
  const json* v = key(o, name, json::value_t::boolean, where);
  return v ? std::optional(v->get<bool>()) : std::nullopt;
}

std::vector<std::string> texts(const json& o, const char* name, const std::string& where) {
  std::vector<std::string> out;
  const json* v = key(o, name, json::value_t::array, where);
  if (!v) return out;
  for (const json& e : *v) {
    if (!e.is_string()) throw Bad(where + ": \"" + name + "\" must hold texts");
    out.push_back(e.get<std::string>());
  }
  return out;
}

// Returns a reference, not a copy: into `o`, which must outlive its use, or to one shared empty
// array when the key is absent.
const json& objects(const json& o, const char* name, const std::string& where) {
  static const json empty = json::array();
  const json* v = key(o, name, json::value_t::array, where);
  if (!v) return empty;
  for (const json& e : *v) {
    if (!e.is_object()) throw Bad(where + ": \"" + name + "\" must hold objects");
  }
  return *v;
}

// Checks the press effects of every node of a tree (world.h lists their forms).
void checkEffects(const json& node, const std::string& where) {
  if (!node.is_object()) return;
  for (const json& effect : objects(node, "onPress", where)) {
    // An effect has exactly one kind. {"add": .., "to": .., "focus": true} counts 1, while
    // {"focus": "a", "quit": "b"} counts 2 and {} counts 0, and both of those are refused.
    int kinds = 0;
    for (const char* kind : {"add", "launch", "quit"}) kinds += effect.contains(kind) ? 1 : 0;
    if (!effect.contains("add")) kinds += effect.contains("focus") ? 1 : 0;  // an add's "focus" is its own
    if (kinds != 1) throw Bad(where + ": an \"onPress\" effect needs one of add, focus, launch, quit");
    if (effect.contains("add")) {
      if (!key(effect, "add", json::value_t::object, where) || !text(effect, "to", where)) {
        throw Bad(where + ": an \"add\" effect needs a node and \"to\"");
      }
      // Called only for its type check; the flag is read from the raw JSON when the effect runs.
      flag(effect, "focus", where);
      // The added node can carry "onPress" effects of its own, so a mistake in them shows at load
      // and not when the new node is first pressed.
      checkEffects(effect["add"], where);
      continue;
    }
    for (const char* kind : {"focus", "launch", "quit"}) text(effect, kind, where);
  }
  if (const json* children = getArray(node, "children")) {
    for (const json& child : *children) checkEffects(child, where);
  }
}

WorldWindow readWindow(const json& w, const std::string& where) {
  WorldWindow out;
  out.raw = w;
  auto number = integer(w, "number", where);
  if (!number) throw Bad(where + ": a window needs a \"number\"");
  out.number = *number;
  out.title = text(w, "title", where);
  if (const json* f = key(w, "frame", json::value_t::object, where)) {
    // The qualified name is needed because the local `number` above hides the function.
    out.frame = {tovi::number(*f, "x", where), tovi::number(*f, "y", where), tovi::number(*f, "width", where),
                 tovi::number(*f, "height", where)};
  }
  out.layer = integer(w, "layer", where).value_or(0);
  out.onScreen = flag(w, "onScreen", where).value_or(true);
  out.complete = flag(w, "complete", where).value_or(true);
  if (const json* t = key(w, "tree", json::value_t::object, where)) {
    // Of the tree only the press effects are type-checked. Its other keys are stored as written,
    // so code that reads them has to allow for a wrong type.
    out.tree = *t;
    checkEffects(out.tree, where + " " + std::to_string(out.number));
  }
  return out;
}

WorldApp readApp(const json& a, const std::string& where) {
  WorldApp out;
  out.raw = a;
  auto id = text(a, "bundleId", where);
  if (!id) throw Bad(where + ": an app needs a \"bundleId\"");
  out.bundleId = *id;
  // From here on errors name the app, as in: app com.apple.Notes window: a window needs a
  // "number".
  std::string here = where + " " + out.bundleId;
  out.name = text(a, "name", here).value_or(out.bundleId);
  if (const json* pids = key(a, "pids", json::value_t::array, here)) {
    for (const json& p : *pids) {
      if (!p.is_number_integer()) throw Bad(here + ": \"pids\" must hold integers");
      out.pids.push_back(p.get<int>());
    }
  }
  if (auto policy = text(a, "policy", here)) {
    if (*policy == "regular") {
      out.policy = ActivationPolicy::regular;
    } else if (*policy == "accessory") {
      out.policy = ActivationPolicy::accessory;
    } else if (*policy == "prohibited") {
      out.policy = ActivationPolicy::prohibited;
    } else {
      throw Bad(here + ": \"policy\" must be regular, accessory or prohibited");
    }
  }
  out.opens = texts(a, "opens", here);
  out.defaultFor = texts(a, "defaultFor", here);
  // One entry per array element, in file order. Code that edits the raw JSON uses a position in
  // `windows` as the index there too, so no entry may be skipped or moved.
  for (const json& w : objects(a, "windows", here)) out.windows.push_back(readWindow(w, here + " window"));
  return out;
}

WorldTool readTool(const json& t) {
  const std::string where = "tool";
  WorldTool out;
  if (auto id = text(t, "sessionId", where)) out.sessionId = *id;
  for (const json& a : objects(t, "answers", where)) {
    WorldToolAnswer answer;
    answer.args = texts(a, "args", "tool answer");
    if (auto nth = integer(a, "nth", "tool answer")) answer.nth = static_cast<int>(*nth);
    if (auto it = a.find("output"); it != a.end()) answer.output = *it;
    answer.rawOutput = text(a, "raw", "tool answer");
    answer.exitStatus = static_cast<int>(integer(a, "exit", "tool answer").value_or(0));
    answer.delayMs = static_cast<int>(integer(a, "delayMs", "tool answer").value_or(0));
    out.answers.push_back(std::move(answer));
  }
  return out;
}

// Walks the text without building it, to say why it is not a world's JSON: the parser's own
// message, or the nesting past the bound that every file read from outside keeps to.
class JsonCheck final : public nlohmann::json_sax<json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool key(string_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    fault = std::string("the world is not valid JSON: ") + e.what();
    return false;
  }

  std::optional<std::string> fault;

 private:
  // Returning false makes the parser stop at the first bracket too many. Objects and arrays count
  // alike: [{"a": []}] reaches depth 3.
  bool open() {
    if (++depth_ <= outsideDepth) return true;
    fault = "the world nests deeper than " + std::to_string(outsideDepth) + " levels";
    return false;
  }
  bool close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

std::optional<std::string> jsonFault(const std::string& text) {
  // The parser would stop at a NUL and take what came before it for the whole world.
  if (holdsNul(text)) return std::string("the world is not valid JSON: it holds a NUL byte");
  JsonCheck check;
  // The result is not needed: the handler returns false only after setting `fault`, so an unset
  // fault means the text passed.
  json::sax_parse(text, &check);
  return check.fault;
}

}  // namespace

WorldLoad parseWorld(const std::string& textIn) {
  try {
    if (auto why = jsonFault(textIn)) return {std::nullopt, *why};
    auto parsed = parseJson(textIn, outsideDepth);
    if (!parsed) return {std::nullopt, "the world is not valid JSON"};
    return parseWorld(*parsed);
  } catch (...) {
    return {std::nullopt, "the world could not be read"};
  }
}

WorldLoad parseWorld(const nlohmann::json& root) {
  try {
    if (!root.is_object()) return {std::nullopt, "the world is not a JSON object"};
    World world;
    // The whole document is kept because edits are made on this JSON and then parsed again; keys
    // without a World field, such as "trusted", live only here.
    world.raw = root;
    world.front = text(root, "front", "world");
    // Neither result is kept; the two calls make a wrongly typed "trusted" or "lastPid" a load
    // error.
    flag(root, "trusted", "world");
    integer(root, "lastPid", "world");
    for (const json& a : objects(root, "apps", "world")) world.apps.push_back(readApp(a, "app"));
    if (const json* t = key(root, "tool", json::value_t::object, "world")) world.tool = readTool(*t);
    return {std::move(world), ""};
  } catch (const std::exception& e) {
    return {std::nullopt, e.what()};
  } catch (...) {
    return {std::nullopt, "the world could not be read"};
  }
}

WorldLoad loadWorld(const std::string& path) {
  try {
    auto text = readWhole(path);
    if (!text) return {std::nullopt, "cannot read " + path + ": " + unreadReason(errno)};
    return parseWorld(*text);
  } catch (...) {
    return {std::nullopt, "cannot read " + path};
  }
}

const WorldApp* World::app(const std::string& bundleId) const {
  for (const auto& a : apps) {
    if (a.bundleId == bundleId) return &a;
  }
  return nullptr;
}

const WorldApp* World::appNamed(const std::string& name) const {
  for (const auto& a : apps) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// Null in two cases: no app is in front, or "front" names an app that is not in the list, which
// loading does not refuse. Whether the app runs is not asked.
const WorldApp* World::frontApp() const { return front ? app(*front) : nullptr; }

const WorldApp* World::appWithPid(int pid) const {
  for (const auto& a : apps) {
    for (int p : a.pids) {
      if (p == pid) return &a;
    }
  }
  return nullptr;
}

// Searches depth first, a parent before its children, so the first of two nodes with the same ref
// is found. A null tree, as a window without one has, gives null.
const nlohmann::json* findNode(const nlohmann::json& tree, const std::string& ref) {
  if (!tree.is_object()) return nullptr;
  if (auto r = getString(tree, "ref_id"); r && *r == ref) return &tree;
  if (const Json* children = getArray(tree, "children")) {
    for (const auto& child : *children) {
      if (const auto* found = findNode(child, ref)) return found;
    }
  }
  return nullptr;
}

}  // namespace tovi
