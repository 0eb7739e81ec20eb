#pragma once
// The way out's comparable form of a text, written plainly for the references the tests hold the
// value memory to: compatibility and case folded and decomposed (ICU's nfkc_cf, which also drops
// what shows nothing), bad bytes as U+FFFD, runs of white space one space, the ends trimmed.

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/unicode.h"

namespace tovi::testing {

inline std::u32string foldedForm(std::string_view text) {
  icu::UnicodeString decoded;
  for (char32_t c : scalars(text)) decoded.append(static_cast<UChar32>(c));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* fold = icu::Normalizer2::getInstance(nullptr, "nfkc_cf", UNORM2_DECOMPOSE, status);
  if (U_FAILURE(status)) std::abort();
  const icu::UnicodeString folded = fold->normalize(decoded, status);
  if (U_FAILURE(status)) std::abort();
  std::u32string out;
  bool space = false;
  for (std::int32_t i = 0; i < folded.length(); i = folded.moveIndex32(i, 1)) {
    const auto c = static_cast<char32_t>(folded.char32At(i));
    if (isWhiteSpace(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out += U' ';
    space = false;
    out += c;
  }
  return out;
}

// What may part a value's digit groups: a space, a dot, a hyphen, a minus sign or any dash.
inline bool partsDigits(char32_t c) {
  return c == U' ' || c == U'-' || c == U'.' || c == 0x2212 || u_charType(static_cast<UChar32>(c)) == U_DASH_PUNCTUATION;
}

}  // namespace tovi::testing
