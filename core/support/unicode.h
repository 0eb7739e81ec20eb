#pragma once
// Unicode text operations on UTF-8 strings (ICU underneath). Invalid UTF-8 bytes are read as
// U+FFFD, so none of these functions fails on bad input.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

// Every byte is ASCII.
bool isAscii(std::string_view text);

// Length in UTF-16 code units.
std::size_t utf16Length(std::string_view text);

// The text's Unicode scalars in order.
std::vector<char32_t> scalars(std::string_view text);

// UTF-8 encoding of one scalar, and of a list of scalars.
std::string toUtf8(char32_t scalar);
std::string toUtf8(const std::vector<char32_t>& scalars);

// Extended grapheme clusters ("characters"), as views into `text`.
std::vector<std::string_view> graphemes(std::string_view text);
std::size_t graphemeCount(std::string_view text);
// The last extended grapheme cluster; empty for an empty text.
std::string_view lastGrapheme(std::string_view text);

// The first scalar of a text (U+FFFD for a bad byte); nullopt for an empty text.
std::optional<char32_t> firstScalar(std::string_view text);

bool isWhiteSpace(char32_t scalar);   // Unicode White_Space property
bool continuesWord(char32_t scalar);  // a letter, a mark or a number: it goes on a word
bool hasNumericType(char32_t scalar); // any Unicode numeric type (digit, decimal, numeric)

// Full lower-casing without locale tailoring.
std::string toLower(std::string_view text);
// Full case folding; two texts are equal without regard to case when their foldings are.
std::string foldCase(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Whether `text` contains `part`, ignoring letter case (and comparing canonically).
bool containsIgnoringCase(std::string_view text, std::string_view part);

// Canonical decomposition (NFD) and canonical equivalence, the equality of texts.
std::string nfd(std::string_view text);
bool canonicallyEqual(std::string_view a, std::string_view b);

// Case folded, canonically decomposed, every run of white space one space, the ends trimmed: the
// form in which labels and texts are compared. The second form writes into `out`, reusing it.
std::string comparableForm(std::string_view text);
void comparableForm(std::string_view text, std::string& out);

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string validUtf8(std::string_view text);

// An ICU regular expression, compiled once and safe to share between threads.
class Regex {
 public:
  // nullopt when the pattern does not compile. `caseInsensitive` adds the ICU flag.
  static std::optional<Regex> compile(std::string_view pattern, bool caseInsensitive = false);

  // The whole text matches.
  bool fullMatch(std::string_view text) const;
  // Some part of the text matches.
  bool search(std::string_view text) const;
  // Every match replaced with `replacement` (ICU replacement syntax: $1 names a group).
  std::string replaceAll(std::string_view text, std::string_view replacement) const;

 private:
  struct Impl;
  explicit Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace tovi
