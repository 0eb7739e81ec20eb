// Flattening a large window tree, side by side with parsing the same answer's JSON: flattening
// should cost less than the parse that must precede it.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

#include "runner/flatten.h"
#include "runner/secret_labels.h"
#include "runner/withheld_values.h"
#include "support/json.h"

namespace tovi {
namespace {

constexpr int elements = 20000;

// A window of sections, groups and rows of cells, with refs, values, states, a few password
// fields and two web areas: `elements` elements in all.
nlohmann::json makeTree() {
  int made = 0;
  auto node = [&](const std::string& role, const std::string& name) {
    ++made;
    nlohmann::json n = {{"role", role}, {"name", name}, {"ref_id", "@w1:e" + std::to_string(made)}};
    if (made % 3 == 0) n["value"] = "Value of element " + std::to_string(made) + " with some ordinary words";
    if (made % 7 == 0) n["description"] = "Description " + std::to_string(made);
    if (made % 11 == 0) n["states"] = {"enabled", "selected", "focused"};
    if (made % 997 == 0) {
      n["name"] = "Password";
      n["states"] = {"secure"};
    }
    n["children"] = nlohmann::json::array();
    return n;
  };
  nlohmann::json root = node("window", "Inbox");
  while (made < elements) {
    nlohmann::json section = node(made % 2 == 0 ? "webarea" : "group", "Section " + std::to_string(made));
    for (int g = 0; g < 10 && made < elements; ++g) {
      nlohmann::json group = node("list", "Group " + std::to_string(made));
      for (int r = 0; r < 20 && made < elements; ++r) {
        nlohmann::json row = node("row", "Message " + std::to_string(made) + (made % 250 == 0 ? " about milk" : ""));
        for (int c = 0; c < 3 && made < elements; ++c) row["children"].push_back(node("cell", "Cell " + std::to_string(made)));
        group["children"].push_back(std::move(row));
      }
      section["children"].push_back(std::move(group));
    }
    root["children"].push_back(std::move(section));
  }
  return root;
}

const std::string& answerText() {
  static const std::string text = dumpJson(nlohmann::json{{"ok", true}, {"window", "Inbox"}, {"tree", makeTree()}});
  return text;
}

const std::optional<SecretLabels>& labels() {
  static const std::optional<SecretLabels> l = [] {
    std::ifstream in(std::string(TOVI_RESOURCES_DIR) + "/secret-labels.json", std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return SecretLabels::init(data.str());
  }();
  return l;
}

void BM_ParseAnswer(benchmark::State& state) {
  const std::string& text = answerText();
  for (auto _ : state) {
    std::optional<Json> parsed = parseJson(text);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseAnswer)->Unit(benchmark::kMillisecond);

void runFlatten(benchmark::State& state, const std::optional<Matching>& matching, std::optional<int> pages,
                WithheldValues* values = nullptr) {
  const Json answer = *parseJson(answerText());
  const Json& root = answer["tree"];
  std::size_t refs = 0;
  std::size_t nodes = 0;
  const WayOut wayOut{values};
  for (auto _ : state) {
    MacSnapshot s = flatten(labels(), root, {"com.apple.mail", "Mail"}, std::string("Inbox"), true, pages, matching,
                            [&refs](const std::string&) { ++refs; }, [&refs](std::optional<std::size_t>) { ++refs; },
                            wayOut);
    nodes = s.nodes.size();
    benchmark::DoNotOptimize(s);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
}

void BM_Flatten(benchmark::State& state) { runFlatten(state, std::nullopt, std::nullopt); }
BENCHMARK(BM_Flatten)->Unit(benchmark::kMillisecond);

// The 400-node read as the runner makes it, with values withheld by earlier reads remembered
// (range(0) of them, none in this window, most beginning as its texts do): every text is
// checked, each in one pass, or by its length alone where it is ASCII and shorter than every
// form a value may be found in. Compare /32 with /0, and /0 with BM_Flatten.
void BM_FlattenRemembering(benchmark::State& state) {
  WithheldValues values;
  for (int i = 0; i < state.range(0); ++i) {
    const std::string n = std::to_string(100000 + i);
    values.add(i % 2 == 0 ? "Value of element " + n + " kept secret" : "Cell " + n + " hidden words");
  }
  runFlatten(state, std::nullopt, std::nullopt, &values);
}
BENCHMARK(BM_FlattenRemembering)->Arg(0)->Arg(32)->Unit(benchmark::kMillisecond);

// The way out over a 1 MB text, with as many values as are remembered, all sharing their first
// 4,000 bytes: a text made of that beginning, which every value follows as far as it goes, should
// cost at most a few times an ordinary text of words that match nothing. Compare BM_WayOutHostile
// with BM_WayOutPlain.
const std::string& sharedBeginning() {
  static const std::string beginning = [] {
    std::string words;
    for (int i = 0; words.size() < 4000; ++i) words += "word" + std::to_string(i % 97) + " ";
    words.resize(4000);
    return words;
  }();
  return beginning;
}

std::string megabyteOf(const std::string& part) {
  std::string text;
  while (text.size() < (std::size_t{1} << 20)) text += part + " ";
  return text;
}

// The check of `text` against the memory.
void measureWayOut(benchmark::State& state, const WithheldValues& values, const std::string& text) {
  bool leftOut = values.leavesOut("");  // builds the index
  for (auto _ : state) {
    leftOut = values.leavesOut(text);
    benchmark::DoNotOptimize(leftOut);
  }
  state.counters["leftOut"] = leftOut ? 1 : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void runWayOut(benchmark::State& state, const std::string& text) {
  WithheldValues values;
  for (std::size_t i = 0; i < WithheldValues::mostValues; ++i) values.add(sharedBeginning() + " ending " + std::to_string(i));
  measureWayOut(state, values, text);
}

void BM_WayOutHostile(benchmark::State& state) {
  static const std::string text = megabyteOf(sharedBeginning());
  runWayOut(state, text);
}
BENCHMARK(BM_WayOutHostile)->Unit(benchmark::kMillisecond);

void BM_WayOutPlain(benchmark::State& state) {
  static const std::string text = megabyteOf("lorem ipsum dolor sit amet consectetur adipiscing elit");
  runWayOut(state, text);
}
BENCHMARK(BM_WayOutPlain)->Unit(benchmark::kMillisecond);

// The way out over a 1 MB text of "1 1 1 ...", with 256 values of 6 to 261 ones (each one ends
// the next, so every digit ends a chain of digit matches) and a typed text of ones that lies
// around every match, so the check reads the whole text: it should cost within three times what
// BM_WayOutPlain does, and keep nothing.
void BM_WayOutDigitChain(benchmark::State& state) {
  static const std::string text = megabyteOf("1");
  WithheldValues values;
  for (std::size_t i = 0; i < WithheldValues::mostValues; ++i) values.add(std::string(6 + i, '1'));
  std::string typed;
  while (typed.size() < WithheldValues::longestForm) typed += "1 ";
  values.typed(typed);
  measureWayOut(state, values, text);
}
BENCHMARK(BM_WayOutDigitChain)->Unit(benchmark::kMillisecond);

// The way out over a 1 MB text of "a" and a run of 1,000 U+0301 and 1,000 U+0316, repeated: runs
// of marks that canonical ordering would reorder should cost no more than an ordinary text. Compare
// with BM_WayOutPlain.
void BM_WayOutMarkRuns(benchmark::State& state) {
  static const std::string text = [] {
    std::string run = "a";
    for (int i = 0; i < 1000; ++i) run += "\u0301";
    for (int i = 0; i < 1000; ++i) run += "\u0316";
    return megabyteOf(run);
  }();
  runWayOut(state, text);
}
BENCHMARK(BM_WayOutMarkRuns)->Unit(benchmark::kMillisecond);

// The way out over 1 MB of Chinese prose, where every character stands alone between word edges.
// Compare with BM_WayOutPlain.
void BM_WayOutCjk(benchmark::State& state) {
  static const std::string text = megabyteOf(
      "您的验证码已发送到手机，请在五分钟内输入。我们今天去公园散步，看见湖边的柳树已经发芽了，"
      "孩子们在草地上放风筝，老人们在亭子里下棋喝茶。");
  runWayOut(state, text);
}
BENCHMARK(BM_WayOutCjk)->Unit(benchmark::kMillisecond);

void BM_FlattenBrowserWindow(benchmark::State& state) { runFlatten(state, std::nullopt, 1); }
BENCHMARK(BM_FlattenBrowserWindow)->Unit(benchmark::kMillisecond);

void BM_FlattenSearch(benchmark::State& state) { runFlatten(state, Matching{"milk", std::nullopt}, 1); }
BENCHMARK(BM_FlattenSearch)->Unit(benchmark::kMillisecond);

void BM_FlattenSearchEveryValue(benchmark::State& state) {
  runFlatten(state, Matching{"ordinary words", std::nullopt}, std::nullopt);
}
BENCHMARK(BM_FlattenSearchEveryValue)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovi
