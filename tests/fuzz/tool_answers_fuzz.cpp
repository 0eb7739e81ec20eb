// The desktop tool's answers. Every reader must only ever return, and any tree a snapshot or find
// answer yields must flatten within the snapshot's bounds, keep the values of secret fields out,
// show no text that holds a value withheld so far (unless a typed text exempts it), and write out
// as JSON. The input is the answer up to its first NUL byte (no JSON text holds one); the bytes
// after it choose how the tree is read: with the shipped secret labels or none, with or without a
// page limit, the searched text and role, the window title looked up, the values withheld before
// and the text typed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include "driver/tool_answers.h"
#include "jobs/contract.h"
#include "jobs/window_records.h"
#include "runner/flatten.h"
#include "runner/secret_labels.h"
#include "runner/withheld_values.h"
#include "support/json.h"
#include "support/unicode.h"

namespace {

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

void flattenTree(const tovi::AgentSnapshot& snapshot, FuzzedDataProvider& choices,
                 const std::optional<tovi::Matching>& matching) {
  const auto* tree = snapshot.as<tovi::AgentSnapshot::Tree>();
  if (!tree) return;
  static const std::optional<tovi::SecretLabels> noLabels;
  const auto& labels = choices.ConsumeBool() ? noLabels : shippedLabels();
  std::optional<int> pages;
  if (choices.ConsumeBool()) pages = choices.ConsumeIntegralInRange<int>(0, 3);
  // Values withheld before, a text the runner typed (into an element, or none), and what this tree
  // withholds, read twice: each time no text shown holds one, but where a typed text exempts it.
  tovi::WithheldValues values;
  values.add(choices.ConsumeRandomLengthString(48));
  const std::string typed = choices.ConsumeRandomLengthString(48);
  const std::string into = choices.ConsumeBool() ? choices.ConsumeRandomLengthString(12) : std::string();
  values.typed(typed, "com.apple.Safari", into);
  const tovi::WayOut wayOut{&values, choices.ConsumeBool(), std::nullopt, "com.apple.Safari"};
  for (int pass = 0; pass < 2; ++pass) {
    std::set<std::string> inPage;
    std::set<std::size_t> withheld;
    tovi::MacSnapshot flat = tovi::flatten(
        labels, tree->root, {"com.apple.Safari", "Safari"}, tree->window, tree->complete, pages, matching,
        [&inPage](const std::string& ref) { inPage.insert(ref); },
        [&withheld](std::optional<std::size_t> node) {
          if (node) withheld.insert(*node);
        },
        wayOut);
    check(flat, matching.has_value(), withheld);
    if (!wayOut.ownTitle && flat.window && values.leavesOut(*flat.window)) std::abort();
    for (const tovi::MacNode& node : flat.nodes) {
      for (const std::optional<std::string>& shown : {node.name, node.value, node.description}) {
        if (shown && values.leavesOut(*shown, "com.apple.Safari", node.ref.value_or(""))) std::abort();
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
  (void)tovi::readValueAnswer(answer);
  (void)tovi::readSessionId(answer);
  (void)tovi::windowIdIn(answer, text);

  flattenTree(tovi::readSnapshotEnvelope(answer), choices, std::nullopt);
  // A find answer is read as the runner reads it: a search for the text, lowercased.
  tovi::Matching matching{tovi::toLower(text), role ? std::optional(tovi::toLower(*role)) : std::nullopt};
  flattenTree(tovi::readFindEnvelope(answer, text), choices, matching);
  return 0;
}
