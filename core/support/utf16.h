#pragma once
// UTF-16 code units of UTF-8 text and back, for platform calls that take UTF-16 (typed keys).

#include <string>
#include <string_view>

namespace tovi {

// Invalid UTF-8 bytes become U+FFFD.
std::u16string toUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string fromUtf16(std::u16string_view units);

}  // namespace tovi
