#pragma once
// The way out from its rules, slow and plain, on the text as shown: the reference the value
// memory's tests and the fuzz target hold it to. It shares nothing with the memory but the Unicode
// helpers and the folding.

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/folded_form.h"
#include "support/unicode.h"

namespace tovi::testing {

// A text as shown, in the way out's form: each folded scalar with whether a word edge lies before
// it, drawn on the characters as shown (a script written without spaces stands alone, Hangul meets
// others at an edge, a symbol goes on no word, what shows nothing is skipped). Folded character by
// character, then each run of marks put in canonical order (cut past thirty, which `over` tells),
// runs of white space one space; the scalars must be those of the whole text's folding.
struct ShownScalar {
  char32_t c;
  bool edge;
};

enum class WordKind { none, spaced, unspaced, hangul };

// How a word character goes on a word, by its script extensions.
inline WordKind scriptKind(UChar32 u) {
  using enum WordKind;
  WordKind kind = spaced;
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
inline std::vector<ShownScalar> shownForm(std::string_view text, bool* tooManyMarks = nullptr,
                                          bool symbolsAsWords = false) {
  using enum WordKind;
  bool overLimit = false;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* fold = icu::Normalizer2::getInstance(nullptr, "nfkc_cf", UNORM2_DECOMPOSE, status);
  if (U_FAILURE(status)) std::abort();
  std::vector<ShownScalar> folded;
  WordKind last = none;
  for (char32_t c : scalars(text)) {
    const auto u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) continue;
    WordKind kind = continuesWord(c) ? scriptKind(u) : none;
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
    if (plain != foldedForm(text)) std::abort();  // the reference's own folding must agree
  }
  return out;
}

// The way out from its rules, slow and plain: every place of a shown text against every value, in
// each of its forms; a match is the runner's own when an occurrence of a typed text lies around it.
class PlainWayOut {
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

  explicit PlainWayOut(const std::string& text, bool symbolsAsWords = false)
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
    return !symbolsAsWords_ && PlainWayOut(text_, true).leavesOut(values, typed);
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

}  // namespace tovi::testing
