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
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "driver/driver_texts.h"
#include "driver/tool_answers.h"
#include "jobs/contract.h"
#include "jobs/text_limits.h"
#include "jobs/window_records.h"
#include "kit/folded_form.h"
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

}  // namespace

// The way out from its rules, slow and plain, on the text as shown.
namespace tovi::plain {
namespace {

// A text as shown, in the way out's form: each folded scalar with whether a word edge lies before
// it, drawn on the characters as shown (a script written without spaces stands alone, Hangul meets
// others at an edge, a symbol goes on no word, what shows nothing is skipped). Folded character by
// character, then each run of marks put in canonical order (cut past thirty, which `over` tells),
// runs of white space one space; the scalars must be those of the whole text's folding.
struct ShownScalar {
  char32_t c;
  bool edge;
};

enum Kind { none, spaced, unspaced, hangul };

// How a word character goes on a word, by its script extensions.
Kind scriptKind(UChar32 u) {
  Kind kind = spaced;
  UScriptCode scripts[32];
  UErrorCode error = U_ZERO_ERROR;
  const int count = uscript_getScriptExtensions(u, scripts, 32, &error);
  for (int i = 0; i < count; ++i) {
    const UScriptCode s = scripts[i];
    if (s == USCRIPT_HAN || s == USCRIPT_HIRAGANA || s == USCRIPT_KATAKANA || s == USCRIPT_KATAKANA_OR_HIRAGANA ||
        s == USCRIPT_THAI || s == USCRIPT_LAO || s == USCRIPT_KHMER || s == USCRIPT_MYANMAR) {
      kind = unspaced;
    } else if (s == USCRIPT_HANGUL && kind != unspaced) {
      kind = hangul;
    }
  }
  return kind;
}

// `symbolsAsWords`: a symbol that folds to letters or digits read as those.
std::vector<ShownScalar> shownForm(std::string_view text, bool* tooManyMarks = nullptr, bool symbolsAsWords = false) {
  bool overLimit = false;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* fold = icu::Normalizer2::getInstance(nullptr, "nfkc_cf", UNORM2_DECOMPOSE, status);
  if (U_FAILURE(status)) std::abort();
  std::vector<ShownScalar> folded;
  Kind last = none;
  for (char32_t c : scalars(text)) {
    const auto u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) continue;
    Kind kind = continuesWord(c) ? scriptKind(u) : none;
    const icu::UnicodeString one = fold->normalize(icu::UnicodeString(u), status);
    if (symbolsAsWords && kind == none && !one.isEmpty() && continuesWord(static_cast<char32_t>(one.char32At(0)))) {
      kind = scriptKind(one.char32At(0));
    }
    bool edge = true;
    if (kind != none && (U_GET_GC_MASK(u) & U_GC_M_MASK)) {
      edge = last == none;
      kind = last == none ? spaced : last;
    } else if (kind != none) {
      edge = last == none || kind == unspaced || last == unspaced || (kind == hangul) != (last == hangul);
    }
    last = kind;
    for (std::int32_t i = 0; i < one.length(); i = one.moveIndex32(i, 1)) {
      folded.push_back({static_cast<char32_t>(one.char32At(i)), i == 0 ? edge : kind == none});
    }
  }
  std::vector<ShownScalar> ordered;
  for (std::size_t i = 0; i < folded.size();) {
    if (fold->getCombiningClass(static_cast<UChar32>(folded[i].c)) == 0) {
      ordered.push_back(folded[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < folded.size() && end - i < 30 && fold->getCombiningClass(static_cast<UChar32>(folded[end].c)) != 0) ++end;
    if (end - i == 30 && end < folded.size() && fold->getCombiningClass(static_cast<UChar32>(folded[end].c)) != 0) {
      overLimit = true;
    }
    bool edge = false;
    for (std::size_t k = i; k < end; ++k) edge = edge || folded[k].edge;
    std::stable_sort(folded.begin() + static_cast<std::ptrdiff_t>(i), folded.begin() + static_cast<std::ptrdiff_t>(end),
                     [fold](const ShownScalar& a, const ShownScalar& b) {
                       return fold->getCombiningClass(static_cast<UChar32>(a.c)) <
                              fold->getCombiningClass(static_cast<UChar32>(b.c));
                     });
    for (std::size_t k = i; k < end; ++k) ordered.push_back({folded[k].c, k == i && edge});
    i = end;
  }
  std::vector<ShownScalar> out;
  bool space = false;
  for (const ShownScalar& s : ordered) {
    if (isWhiteSpace(s.c)) {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back({U' ', true});
    out.push_back({s.c, s.edge || space});
    space = false;
  }
  if (tooManyMarks) *tooManyMarks = overLimit;
  if (!overLimit) {
    std::u32string plain;
    for (const ShownScalar& s : out) plain += s.c;
    if (plain != testing::foldedForm(text)) std::abort();  // the reference's own folding must agree
  }
  return out;
}

// The way out from its rules, slow and plain: every place of a shown text against every value, in
// each of its forms; a match is the runner's own when an occurrence of a typed text lies around it.
class Naive {
 public:
  struct Value {
    std::vector<ShownScalar> form;
    bool whole = true;
    std::u32string groups;                // its letters and digits, when it is a value of groups
    std::vector<std::u32string> words;    // its words, when it is a phrase
  };

  static bool letter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0; }
  static bool mark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }
  static bool digit(char32_t c) { return c >= U'0' && c <= U'9'; }
  static bool dash(char32_t c) { return c == U' ' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DASH); }
  // A dot parts digit groups between three digits and three.
  static bool dot(const std::vector<ShownScalar>& t, std::size_t i) {
    if (t[i].c != U'.' || i < 3 || i + 3 >= t.size()) return false;
    for (std::size_t k = 1; k <= 3; ++k) {
      if (!digit(t[i - k].c) || !digit(t[i + k].c)) return false;
    }
    return true;
  }
  static bool separator(const std::vector<ShownScalar>& t, std::size_t i) { return dash(t[i].c) || dot(t, i); }

  static std::optional<Value> value(std::string_view raw) {
    Value v;
    v.form = shownForm(raw);
    std::string bytes;
    std::size_t kept = 0;
    for (; kept < v.form.size(); ++kept) {
      const std::string more = toUtf8(v.form[kept].c);
      if (bytes.size() + more.size() > 4096) break;
      bytes += more;
    }
    v.whole = kept == v.form.size();
    v.form.resize(kept);
    std::string bare;
    for (const ShownScalar& s : v.form) bare += s.c == U' ' ? std::string() : toUtf8(s.c);
    if (bytes.size() < 6 || graphemeCount(bare) < 6) return std::nullopt;
    // Letters and digits in groups parted by three separators at most.
    std::size_t groups = 0, run = 0, characters = 0;
    bool digits = false, ok = true;
    for (std::size_t i = 0; i < v.form.size() && ok; ++i) {
      const char32_t c = v.form[i].c;
      if (continuesWord(c)) {
        groups += run > 0 || v.groups.empty() ? 1 : 0;
        run = 0;
        v.groups += c;
        digits = digits || digit(c);
        characters += mark(c) ? 0 : 1;
      } else {
        ok = !v.groups.empty() && separator(v.form, i) && ++run <= 3;
      }
    }
    if (!ok || (v.whole && run > 0) || characters < 6 || (groups < 2 && !digits)) v.groups.clear();
    // Words of letters parted by three spaces or dashes at most, and split where an edge lies.
    run = 0;
    std::size_t letters = 0;
    groups = 0;
    ok = true;
    for (std::size_t i = 0; i < v.form.size() && ok; ++i) {
      const ShownScalar& s = v.form[i];
      if (letter(s.c)) {
        if (v.words.empty() || run > 0) ++groups;
        if (v.words.empty() || run > 0 || s.edge) v.words.emplace_back();
        run = 0;
        v.words.back() += s.c;
        letters += mark(s.c) ? 0 : 1;
      } else {
        ok = !v.words.empty() && dash(s.c) && ++run <= 3;
      }
    }
    if (!ok || (v.whole && run > 0) || groups < 3 || letters < 6) v.words.clear();
    return v;
  }

  explicit Naive(const std::string& text, bool symbolsAsWords = false)
      : text_(text), symbolsAsWords_(symbolsAsWords), form_(shownForm(text, &over_, symbolsAsWords)) {
    for (std::size_t i = 0; i < form_.size();) {
      if (!letter(form_[i].c)) {
        ++i;
        continue;
      }
      std::size_t end = i + 1;
      while (end < form_.size() && letter(form_[end].c) && !form_[end].edge) ++end;
      words_.push_back({i, end});
      i = end;
    }
  }

  bool tooManyMarks() const { return over_; }

  bool leavesOut(const std::vector<std::string>& values, const std::vector<std::string>& typed) const {
    std::vector<Value> kept;
    for (const std::string& raw : values) {
      if (std::optional<Value> v = value(raw)) kept.push_back(std::move(*v));
    }
    if (kept.empty()) return false;
    if (over_) return true;
    for (const Value& v : kept) {
      const auto own = [&](std::size_t s, std::size_t e) {
        return std::ranges::any_of(typed, [&](const std::string& t) { return covers(s, e, t); });
      };
      if (holds(v, own)) return true;
    }
    // Read once more with the symbols that fold to letters or digits taken as those.
    return !symbolsAsWords_ && Naive(text_, true).leavesOut(values, typed);
  }

  // An occurrence of the typed text lies around [s, e).
  bool covers(std::size_t s, std::size_t e, const std::string& typed) const {
    const std::vector<ShownScalar> t = shownForm(typed);
    for (std::size_t at = 0; !t.empty() && at <= s; ++at) {
      if (same(at, t) && at + t.size() >= e) return true;
    }
    return false;
  }

  // The value at word edges, in any of its forms, where `own` does not make the match [s, e) the
  // runner's own.
  template <class Own>
  bool holds(const Value& v, const Own& own) const {
    for (std::size_t s = 0; s < form_.size(); ++s) {
      if (!form_[s].edge) continue;
      if (const std::size_t e = s + v.form.size(); same(s, v.form) && (!v.whole || edge(e)) && !own(s, e)) return true;
      if (!v.groups.empty()) {
        const std::size_t e = groupsAt(s, v.groups);
        if (e != 0 && (!v.whole || edge(e)) && !own(s, e)) return true;
      }
    }
    for (std::size_t w = 0; !v.words.empty() && w + v.words.size() <= words_.size(); ++w) {
      if (!form_[words_[w].first].edge) continue;
      bool found = true;
      for (std::size_t k = 0; k < v.words.size() && found; ++k) {
        const auto [from, to] = words_[w + k];
        const std::u32string& word = v.words[k];
        const bool last = k + 1 == v.words.size();
        const std::size_t length = last && !v.whole ? std::min(word.size(), to - from) : to - from;
        found = length == word.size();
        for (std::size_t i = 0; i < length && found; ++i) found = form_[from + i].c == word[i];
      }
      if (!found) continue;
      const std::size_t s = words_[w].first;
      const std::size_t last = w + v.words.size() - 1;
      const std::size_t e = v.whole ? words_[last].second : words_[last].first + v.words.back().size();
      if ((!v.whole || edge(e)) && !own(s, e)) return true;
    }
    return false;
  }

 private:
  bool edge(std::size_t at) const { return at >= form_.size() || form_[at].edge; }

  // The shown form from `s` on is `part`, word edges after its first scalar too.
  bool same(std::size_t s, const std::vector<ShownScalar>& part) const {
    if (s + part.size() > form_.size()) return false;
    for (std::size_t k = 0; k < part.size(); ++k) {
      if (form_[s + k].c != part[k].c || (k > 0 && form_[s + k].edge != part[k].edge)) return false;
    }
    return true;
  }

  // Where the letters and digits run from `s` on, each two parted by three separators at most:
  // the end, or 0.
  std::size_t groupsAt(std::size_t s, const std::u32string& groups) const {
    std::size_t at = s;
    for (std::size_t k = 0; k < groups.size(); ++k) {
      for (int separators = 0; k > 0 && at < form_.size() && separator(form_, at); ++separators, ++at) {
        if (separators == 3) return 0;
      }
      if (at >= form_.size() || form_[at].c != groups[k]) return 0;
      ++at;
    }
    return at;
  }

  std::string text_;
  bool symbolsAsWords_ = false;
  std::vector<ShownScalar> form_;
  bool over_ = false;
  std::vector<std::pair<std::size_t, std::size_t>> words_;
};

}  // namespace
}  // namespace tovi::plain

namespace {

// The way out's reference: every place of a text against every remembered value, in each of its
// forms, the match exempt where the runner's typed text makes it its own. It shares nothing with
// the memory it checks but the Unicode helpers and the folding.
class Reference {
 public:
  void add(std::string_view raw) {
    if (std::optional<tovi::plain::Naive::Value> v = tovi::plain::Naive::value(raw)) values_.push_back(std::move(*v));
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
      const tovi::plain::Naive t{std::string(text), symbolsAsWords};
      if (t.tooManyMarks()) return true;
      for (const tovi::plain::Naive::Value& v : values_) {
        const auto own = [&](std::size_t start, std::size_t end) { return ownAt(t, v, start, end, readApp, readRef); };
        if (t.holds(v, own)) return true;
      }
    }
    return false;
  }

  // A value's comparable form is remembered: six bytes and six characters besides spaces at least.
  static bool remembers(std::string_view raw) { return tovi::plain::Naive::value(raw).has_value(); }

 private:
  struct Typed {
    std::string text, app, ref;
  };

  // The match lies inside an occurrence of a typed text, or the text is read in the element a
  // text was typed into and that text holds the value.
  bool ownAt(const tovi::plain::Naive& t, const tovi::plain::Naive::Value& v, std::size_t start, std::size_t end,
             std::string_view readApp, std::string_view readRef) const {
    const auto none = [](std::size_t, std::size_t) { return false; };
    for (const Typed& note : typed_) {
      if (t.covers(start, end, note.text)) return true;
      if (!readApp.empty() && !readRef.empty() && note.app == readApp && note.ref == readRef &&
          tovi::plain::Naive(note.text).holds(v, none)) {
        return true;
      }
    }
    return false;
  }

  std::vector<tovi::plain::Naive::Value> values_;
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
