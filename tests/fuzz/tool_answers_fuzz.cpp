// The desktop tool's answers. Every reader must only ever return, and any tree a snapshot or find
// answer yields must flatten within the snapshot's bounds, keep the values of secret fields out,
// and write out as JSON. The way out is held to a reference of its own, written plainly from its
// rules: no text the runner would show (a node's name, value or description, the title, the app's
// name, a site, a failure's sentence and what it quotes) holds a remembered value, unless the text
// the runner typed exempts it. The input is the answer up to its first NUL byte (no JSON text
// holds one); the bytes after it choose the searched text and role, the value remembered before,
// the text typed and its element, the app's name, the sites, and how each tree is read: with the
// shipped secret labels or none, with or without a page limit, with the title judged or not.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include "driver/driver_texts.h"
#include "driver/tool_answers.h"
#include "jobs/contract.h"
#include "jobs/text_limits.h"
#include "jobs/window_records.h"
#include "kit/way_out_reference.h"
#include "runner/flatten.h"
#include "runner/runner_texts.h"
#include "runner/secret_labels.h"
#include "runner/text_trim.h"
#include "runner/way_out.h"
#include "runner/withheld_values.h"
#include "support/json.h"
#include "support/unicode.h"

namespace {

using tovi::Json;

const std::string app = "com.apple.Safari";

const std::optional<tovi::SecretLabels>& shippedLabels() {
  static const std::optional<tovi::SecretLabels> labels = [] {
    std::ifstream in(std::string(TOVI_RESOURCES_DIR) + "/secret-labels.json", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto read = tovi::SecretLabels::init(text);
    if (!read) std::abort();  // without the shipped labels the secret paths would go untried
    return read;
  }();
  return labels;
}

// The way out's reference: every place of a text against every remembered value, in each of its
// forms, the match exempt where the runner's typed text makes it its own. It shares nothing with
// the memory it checks but the Unicode helpers and the folding.
class Reference {
 public:
  void add(std::string_view raw) {
    if (std::optional<tovi::testing::PlainWayOut::Value> v = tovi::testing::PlainWayOut::value(raw)) values_.push_back(std::move(*v));
  }
  void typed(std::string_view text, std::string noteApp, std::string noteRef) {
    typed_.push_back({std::string(text), std::move(noteApp), std::move(noteRef)});
  }
  std::size_t size() const { return values_.size(); }

  // The text holds a remembered value at word edges, somewhere the runner's typed text does not
  // make its own. `readApp` and `readRef` name the element the text is read in (empty: none). A
  // run of marks past the stream-safe limit leaves a text out.
  bool leavesOut(std::string_view text, std::string_view readApp = {}, std::string_view readRef = {}) const {
    if (values_.empty()) return false;
    // As shown, and with the symbols that fold to letters or digits read as those.
    for (const bool symbolsAsWords : {false, true}) {
      const tovi::testing::PlainWayOut t{std::string(text), symbolsAsWords};
      if (t.tooManyMarks()) return true;
      for (const tovi::testing::PlainWayOut::Value& v : values_) {
        const auto own = [&](std::size_t start, std::size_t end) { return ownAt(t, v, start, end, readApp, readRef); };
        if (t.holds(v, own)) return true;
      }
    }
    return false;
  }

  // A value's comparable form is remembered: six bytes and six characters besides spaces at least.
  static bool remembers(std::string_view raw) { return tovi::testing::PlainWayOut::value(raw).has_value(); }

 private:
  struct Typed {
    std::string text, app, ref;
  };

  // The match lies inside an occurrence of a typed text, or the text is read in the element a
  // text was typed into and that text holds the value.
  bool ownAt(const tovi::testing::PlainWayOut& t, const tovi::testing::PlainWayOut::Value& v, std::size_t start, std::size_t end,
             std::string_view readApp, std::string_view readRef) const {
    const auto none = [](std::size_t, std::size_t) { return false; };
    for (const Typed& note : typed_) {
      if (t.covers(start, end, note.text)) return true;
      if (!readApp.empty() && !readRef.empty() && note.app == readApp && note.ref == readRef &&
          tovi::testing::PlainWayOut(note.text).holds(v, none)) {
        return true;
      }
    }
    return false;
  }

  std::vector<tovi::testing::PlainWayOut::Value> values_;
  std::vector<Typed> typed_;
};

bool fits(const std::optional<std::string>& text, std::size_t units) {
  return !text || tovi::utf16Length(*text) <= units;
}

// What flatten promises about any tree; a broken promise stops the fuzzer.
void check(const tovi::MacSnapshot& flat, bool searching, const std::set<std::size_t>& withheld) {
  const std::size_t cap = searching ? 40 : static_cast<std::size_t>(tovi::maxSnapshotNodes);
  if (flat.nodes.size() > cap) std::abort();
  if (!fits(flat.window, tovi::maxFieldText)) std::abort();
  for (std::size_t at : withheld) {
    if (at >= flat.nodes.size()) std::abort();
  }
  for (std::size_t at = 0; at < flat.nodes.size(); ++at) {
    const tovi::MacNode& node = flat.nodes[at];
    // A withheld field shows no value.
    if (withheld.count(at) && node.value) std::abort();
    if (!fits(node.name, tovi::maxFieldText) || !fits(node.value, tovi::maxFieldText) ||
        !fits(node.description, tovi::maxFieldText) || !fits(node.role, 40)) {
      std::abort();
    }
  }
}

// The texts of a tree's elements, as the walk reaches them: each shown text (trimmed, and cut
// between words past the field limit) with the whole texts it may come from, and every value.
struct TreeTexts {
  std::map<std::string, std::vector<const std::string*>> shownFrom;
  std::set<std::string> values;
};

TreeTexts textsOf(const Json& root) {
  TreeTexts out;
  std::vector<const Json*> stack{&root};
  while (!stack.empty()) {
    const Json* node = stack.back();
    stack.pop_back();
    if (!node->is_object()) continue;
    for (const char* key : {"name", "value", "description"}) {
      auto it = node->find(key);
      if (it == node->end() || !it->is_string()) continue;
      const std::string& raw = it->get_ref<const std::string&>();
      if (std::string_view(key) == "value") out.values.insert(raw);
      const std::string_view trimmed = tovi::trimWhite(raw);
      std::optional<std::string> shown(trimmed);
      if (tovi::utf16Length(trimmed) > static_cast<std::size_t>(tovi::maxFieldText)) {
        shown = tovi::cutBetweenWords(trimmed, tovi::maxFieldText);
      }
      if (shown && !shown->empty()) out.shownFrom[*shown].push_back(&raw);
    }
    auto children = node->find("children");
    if (children == node->end() || !children->is_array()) continue;
    for (const Json& child : *children) stack.push_back(&child);
  }
  return out;
}

// The values of the tree that its flattening into `fresh` (a memory of its own) remembered: a value
// is among them when remembering it once more adds nothing. nullopt when the count cannot tell.
std::optional<std::vector<std::string>> rememberedIn(const tovi::WithheldValues& fresh, const TreeTexts& texts) {
  if (fresh.size() >= tovi::WithheldValues::mostValues) return std::nullopt;
  std::vector<std::string> found;
  for (const std::string& value : texts.values) {
    if (!Reference::remembers(value)) continue;
    tovi::WithheldValues probe = fresh;
    probe.add(value);
    if (probe.size() == fresh.size()) found.push_back(value);
  }
  return found;
}

// What the runner would show of one way out's memory, besides trees.
struct Memory {
  tovi::WithheldValues values;
  Reference reference;
  std::string typedInto;
};

// A failure's sentence shown with its quotes holds no remembered value, nor does any text it
// quotes, whole; `element`: the quote is the read of the element typed into.
void checkFailure(const Memory& memory, const std::string& shown, const std::string& text,
                  const std::optional<std::string>& unquoted, const std::vector<std::string>& quoted, bool element) {
  if (!unquoted || shown != text) return;
  const std::string_view readApp = element ? std::string_view(app) : std::string_view();
  const std::string_view readRef = element ? std::string_view(memory.typedInto) : std::string_view();
  if (memory.reference.leavesOut(text, readApp, readRef)) std::abort();
  for (const std::string& q : quoted) {
    if (memory.reference.leavesOut(q, readApp, readRef)) std::abort();
  }
}

// The titles a several-windows failure quotes, read from the answer itself: the first ten titles
// that are texts and not empty, of a candidate list whose every entry is an object.
std::vector<std::string> titlesIn(std::string_view answer) {
  const std::optional<Json> parsed = tovi::parseJson(answer, tovi::outsideDepth);
  std::vector<std::string> titles;
  if (!parsed || !parsed->is_object()) return titles;
  const Json* error = tovi::getObject(*parsed, "error");
  const Json* details = error ? tovi::getObject(*error, "details") : nullptr;
  const Json* candidates = details ? tovi::getArray(*details, "candidates") : nullptr;
  if (!candidates) return titles;
  for (const Json& c : *candidates) {
    if (!c.is_object()) return {};
  }
  for (const Json& c : *candidates) {
    if (titles.size() == 10) break;
    std::optional<std::string> title = tovi::getString(c, "title");
    if (title && !title->empty()) titles.push_back(*title);
  }
  return titles;
}

void checkReadFailure(const Memory& memory, const tovi::AgentSnapshot& snapshot, std::string_view answer) {
  const auto* failed = snapshot.as<tovi::AgentSnapshot::Failed>();
  if (!failed) return;
  const std::string shown = tovi::shownFailure(memory.values, *failed);
  std::vector<std::string> quoted = failed->quoted;
  for (std::string& title : titlesIn(answer)) quoted.push_back(std::move(title));
  checkFailure(memory, shown, failed->text, failed->unquoted, quoted, false);
}

void flattenTree(Memory& memory, const tovi::AgentSnapshot& snapshot, FuzzedDataProvider& choices,
                 const std::optional<tovi::Matching>& matching, const tovi::MacSnapshot::App& shownApp) {
  const auto* tree = snapshot.as<tovi::AgentSnapshot::Tree>();
  if (!tree) return;
  static const std::optional<tovi::SecretLabels> noLabels;
  const auto& labels = choices.ConsumeBool() ? noLabels : shippedLabels();
  std::optional<int> pages;
  if (choices.ConsumeBool()) pages = choices.ConsumeIntegralInRange<int>(0, 3);
  const bool ownTitle = choices.ConsumeBool();

  // What this tree withholds, told apart by a memory of its own.
  tovi::WithheldValues fresh;
  (void)tovi::flatten(labels, tree->root, shownApp, tree->window, tree->complete, pages, matching, nullptr, nullptr,
                      tovi::WayOut{&fresh, ownTitle, std::nullopt, app});
  const TreeTexts texts = textsOf(tree->root);
  const std::optional<std::vector<std::string>> remembered = rememberedIn(fresh, texts);
  if (remembered) {
    for (const std::string& value : *remembered) memory.reference.add(value);
  }

  // Read twice: the second time with this tree's values remembered before the walk.
  const tovi::WayOut wayOut{&memory.values, ownTitle, std::nullopt, app};
  for (int pass = 0; pass < 2; ++pass) {
    std::set<std::string> inPage;
    std::set<std::size_t> withheld;
    tovi::MacSnapshot flat = tovi::flatten(
        labels, tree->root, shownApp, tree->window, tree->complete, pages, matching,
        [&inPage](const std::string& ref) { inPage.insert(ref); },
        [&withheld](std::optional<std::size_t> node) {
          if (node) withheld.insert(*node);
        },
        wayOut);
    check(flat, matching.has_value(), withheld);
    // The reference holds every value the memory holds only while the memory has dropped none.
    if (remembered && memory.values.size() < tovi::WithheldValues::mostValues) {
      if (flat.window && !ownTitle && tree->window && memory.reference.leavesOut(*tree->window)) std::abort();
      for (const tovi::MacNode& node : flat.nodes) {
        for (const std::optional<std::string>& shown : {node.name, node.value, node.description}) {
          if (!shown) continue;
          auto from = texts.shownFrom.find(*shown);
          if (from == texts.shownFrom.end()) {
            if (node.role == "note" && *shown == tovi::embeddedPageNote) continue;
            std::abort();  // a text no element of the tree holds
          }
          // Judged whole, as read, in the element of the node's ref.
          const bool clean = std::ranges::any_of(from->second, [&](const std::string* raw) {
            return !memory.reference.leavesOut(*raw, app, node.ref.value_or(""));
          });
          if (!clean) std::abort();
        }
      }
    }
    // The JSON form, dumped as it goes to the server.
    (void)tovi::dumpJson(tovi::toJson(flat));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view answer = input.substr(0, nul);
  const std::string_view rest = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  FuzzedDataProvider choices(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
  const std::string text = choices.ConsumeRandomLengthString(48);
  std::optional<std::string> role;
  if (choices.ConsumeBool()) role = choices.ConsumeRandomLengthString(16);

  (void)tovi::readActionEnvelope(answer);
  (void)tovi::readPropertyAnswer(answer);
  (void)tovi::readSessionId(answer);
  (void)tovi::windowIdIn(answer, text);

  // The memory: a value withheld before, and a text the runner typed (into an element, or none).
  Memory memory;
  const std::string value = choices.ConsumeRandomLengthString(128);
  memory.values.add(value);
  memory.reference.add(value);
  const std::string typed = choices.ConsumeRandomLengthString(48);
  memory.typedInto = choices.ConsumeBool() ? choices.ConsumeRandomLengthString(12) : std::string();
  memory.values.typed(typed, app, memory.typedInto);
  memory.reference.typed(typed, app, memory.typedInto);

  // The app's name, and the sites of the browser's pages.
  const std::string name = choices.ConsumeRandomLengthString(48);
  const std::string shownName = tovi::shownName(memory.values, app, name);
  if (shownName != tovi::cut(app, tovi::appNameUnits) && memory.reference.leavesOut(name)) std::abort();
  std::vector<std::string> sites(choices.ConsumeIntegralInRange<std::size_t>(0, 3));
  for (std::string& site : sites) site = choices.ConsumeRandomLengthString(48);
  for (const std::string& site : tovi::shownSites(memory.values, sites)) {
    if (memory.reference.leavesOut(site)) std::abort();
  }

  // Failures that quote the desktop: the app's name when it was not in front, a field's read that
  // differs from what was typed into it, the titles of several windows.
  namespace dt = tovi::driver_texts;
  const tovi::DriverOutcome::Failed away{name + std::string(dt::wasntInFront), std::string(dt::appWasntInFront), {name}};
  checkFailure(memory, tovi::shownFailure(memory.values, away), away.text, away.unquoted, away.quoted, false);
  if (const std::optional<std::string> read = tovi::readValueAnswer(answer)) {
    namespace rt = tovi::runner_texts;
    const tovi::DriverOutcome::Differs differs{rt::readsDifferently(*read), std::string(rt::readsDifferentlyUnquoted),
                                               {*read}};
    const std::string shown = tovi::shownDiffers(memory.values, differs, app, memory.typedInto);
    checkFailure(memory, shown, differs.text, differs.unquoted, differs.quoted, true);
  }

  const tovi::MacSnapshot::App shownApp{app, shownName};
  const tovi::AgentSnapshot snapshot = tovi::readSnapshotEnvelope(answer);
  checkReadFailure(memory, snapshot, answer);
  flattenTree(memory, snapshot, choices, std::nullopt, shownApp);
  // A find answer is read as the runner reads it: a search for the text, lowercased.
  tovi::Matching matching{tovi::toLower(text), role ? std::optional(tovi::toLower(*role)) : std::nullopt};
  const tovi::AgentSnapshot found = tovi::readFindEnvelope(answer, text);
  checkReadFailure(memory, found, answer);
  flattenTree(memory, found, choices, matching, shownApp);
  return 0;
}
