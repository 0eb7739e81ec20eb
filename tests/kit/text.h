#pragma once

#include <string>

namespace tovi::testing {

// `s` written `n` times, for texts at and past a length limit.
inline std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace tovi::testing
