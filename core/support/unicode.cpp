/*
 * Splits, measures, normalizes, compares and searches UTF-8 text, with ICU supplying the Unicode
 * rules. Operations that need ICU's own string type convert to UTF-16 and back, and bytes that are
 * not valid UTF-8 turn into U+FFFD on the way instead of failing the call. The loose comparisons
 * share one path: fold case, then decompose canonically, then compare bytes; comparableForm also
 * evens out white space. A pattern is compiled once, and the resulting Regex then serves matching
 * and replacing.
 */
#include "support/unicode.h"

#include <algorithm>

#include <unicode/brkiter.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>


namespace tovi {
namespace {

// Decodes one scalar at `i`, advancing it; bad bytes give U+FFFD.
char32_t nextScalar(std::string_view text, std::size_t& i) {
  UChar32 c = 0;
  int32_t pos = static_cast<int32_t>(i);
  // U8_NEXT moves `pos` on by at least one byte even over bad input, so the loops that call this
  // come to an end. It reports a bad sequence as a negative `c`.
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, static_cast<int32_t>(text.size()), c);
  i = static_cast<std::size_t>(pos);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

icu::UnicodeString toIcu(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string fromIcu(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

bool isAscii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  // A scalar above U+FFFF needs a surrogate pair: "a" followed by U+1F600 counts 1 + 2 = 3 units.
  for (std::size_t i = 0; i < text.size();) units += nextScalar(text, i) > 0xFFFF ? 2 : 1;
  return units;
}

std::vector<char32_t> scalars(std::string_view text) {
  std::vector<char32_t> out;
  // A scalar takes at least one byte, so the byte count is enough room.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(nextScalar(text, i));
  return out;
}

std::string toUtf8(char32_t scalar) {
  char buf[4];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, 4, static_cast<UChar32>(scalar), error);
  // Surrogates and values above U+10FFFF have no UTF-8 form and are written as U+FFFD.
  if (error) return "\xEF\xBF\xBD";
  return std::string(buf, static_cast<std::size_t>(len));
}

std::string toUtf8(const std::vector<char32_t>& list) {
  std::string out;
  for (char32_t c : list) out += toUtf8(c);
  return out;
}

std::optional<char32_t> firstScalar(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  return nextScalar(text, i);
}

// The views point into `text`, so its bytes must outlive the result.
std::vector<std::string_view> graphemes(std::string_view text) {
  std::vector<std::string_view> out;
  if (text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  // The root-locale character iterator is costly to make; clone a shared prototype.
  static const std::unique_ptr<icu::BreakIterator> prototype = [] {
    UErrorCode s = U_ZERO_ERROR;
    return std::unique_ptr<icu::BreakIterator>(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), s));
  }();
  // With no iterator to use, each scalar stands as a grapheme of its own.
  if (!prototype) {
    for (std::size_t i = 0; i < text.size();) {
      std::size_t start = i;
      nextScalar(text, i);
      out.push_back(text.substr(start, i - start));
    }
    return out;
  }
  // An iterator carries its text and position, so each call walks its own clone.
  std::unique_ptr<icu::BreakIterator> it(prototype->clone());
  // Opening the UTF-8 directly makes the boundaries byte offsets that substr can use. "e" with
  // U+0301 is three bytes with boundaries 0 and 3, so it comes out as one view.
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  it->setText(ut, status);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  }
  utext_close(ut);
  return out;
}

std::size_t graphemeCount(std::string_view text) { return graphemes(text).size(); }

std::string_view lastGrapheme(std::string_view text) {
  auto all = graphemes(text);
  return all.empty() ? std::string_view() : all.back();
}

bool isWhiteSpace(char32_t scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE); }

bool continuesWord(char32_t scalar) {
  const auto c = static_cast<UChar32>(scalar);
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  // Besides letters and digits, this takes marks such as U+0301, so a decomposed accent does not
  // end a word, and other numbers such as U+00BD (one half).
  return u_isalnum(c) || (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool hasNumericType(char32_t scalar) {
  // This is wider than the decimal digits: superscript two and the ideograph for one have a
  // numeric type as well.
  return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string toLower(std::string_view text) {
  icu::UnicodeString s = toIcu(text);
  // The root locale keeps the result the same whatever the user's language: "I" becomes "i" even
  // on a Turkish system.
  s.toLower(icu::Locale::getRoot());
  return fromIcu(s);
}

std::string foldCase(std::string_view text) {
  icu::UnicodeString s = toIcu(text);
  // Folding can change the length, unlike a plain lower-casing of the same letter: "ß" becomes
  // "ss".
  s.foldCase(U_FOLD_CASE_DEFAULT);
  return fromIcu(s);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return canonicallyEqual(foldCase(a), foldCase(b));
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
  // Both sides must be in the same form for a byte search to work. An empty `part` is found in
  // every text.
  return nfd(foldCase(text)).find(nfd(foldCase(part))) != std::string::npos;
}

std::string nfd(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
  // Without a normalizer the text stays undecomposed, but bad bytes are still replaced, as the
  // conversion through ICU would do.
  if (U_FAILURE(status)) return validUtf8(text);
  icu::UnicodeString out = n->normalize(toIcu(text), status);
  if (U_FAILURE(status)) return validUtf8(text);
  return fromIcu(out);
}

// Equal bytes settle the answer without normalizing. Otherwise "é" as one scalar equals "e" with
// U+0301, and differing bad bytes can compare equal, since both become U+FFFD.
bool canonicallyEqual(std::string_view a, std::string_view b) { return a == b || nfd(a) == nfd(b); }

// `text` must not be a view of `out`, which is cleared before the text is read.
void comparableForm(std::string_view text, std::string& out) {
  out.clear();
  // A run of white space is only remembered, and written as one space when the next visible
  // character comes. Leading and trailing runs thus vanish: "  Foo \t Bar " gives "foo bar".
  bool space = false;
  // ASCII folds to lower case and is its own decomposition: no need for ICU.
  if (isAscii(text)) {
    for (char c : text) {
      if (c == ' ' || (c >= '\t' && c <= '\r')) {
        space = true;
        continue;
      }
      if (space && !out.empty()) out += ' ';
      space = false;
      out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return;
  }
  for (char32_t scalar : scalars(nfd(foldCase(text)))) {
    if (isWhiteSpace(scalar)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += toUtf8(scalar);
  }
}

std::string comparableForm(std::string_view text) {
  std::string out;
  comparableForm(text, out);
  return out;
}

std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    UChar32 c = 0;
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, static_cast<int32_t>(text.size()), c);
    i = static_cast<std::size_t>(pos);
    // Valid sequences are copied byte for byte, without any normalization.
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(text.substr(start, i - start));
  }
  return out;
}

// Every call below makes its own matcher from this pattern, so no match position carries over
// between calls.
struct Regex::Impl {
  std::unique_ptr<icu::RegexPattern> pattern;
};

std::optional<Regex> Regex::compile(std::string_view pattern, bool caseInsensitive) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  auto impl = std::make_shared<Impl>();
  impl->pattern.reset(icu::RegexPattern::compile(toIcu(pattern), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0,
                                                 parseError, status));
  // A pattern with a syntax error ends here as nullopt.
  if (U_FAILURE(status) || !impl->pattern) return std::nullopt;
  return Regex(std::move(impl));
}

bool Regex::fullMatch(std::string_view text) const {
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to this string without copying it, so it has to stay alive in a variable
  // while the matcher is used.
  icu::UnicodeString input = toIcu(text);
  std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
  if (U_FAILURE(status) || !m) return false;
  bool result = m->matches(status);
  // An error during matching reads as no match.
  return U_SUCCESS(status) && result;
}

bool Regex::search(std::string_view text) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString input = toIcu(text);
  std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
  if (U_FAILURE(status) || !m) return false;
  // A match anywhere is enough: "b" is found in "abc", where fullMatch would say no.
  bool result = m->find(status);
  return U_SUCCESS(status) && result;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString input = toIcu(text);
  std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
  if (U_FAILURE(status) || !m) return std::string(text);
  // ICU reads the replacement as a template: $1 inserts the first group, and a literal dollar sign
  // needs a backslash. If that fails, the caller gets the text back unchanged.
  icu::UnicodeString out = m->replaceAll(toIcu(replacement), status);
  if (U_FAILURE(status)) return std::string(text);
  return fromIcu(out);
}

}  // namespace tovi
