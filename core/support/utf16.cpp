/*
 * Both directions go through an ICU UnicodeString with explicit lengths, so an embedded NUL is
 * carried over, and each result owns its units.
 */
#include "support/utf16.h"

#include <unicode/unistr.h>

namespace tovi {

std::u16string toUtf16(std::string_view text) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return std::u16string(s.getBuffer(), s.getBuffer() + s.length());
}

std::string fromUtf16(std::u16string_view units) {
  icu::UnicodeString s(units.data(), static_cast<int32_t>(units.size()));
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace tovi
