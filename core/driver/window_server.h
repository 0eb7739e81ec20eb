#pragma once
// The window server's window list (CGWindowListCopyWindowInfo). Linux has no counterpart; the
// simulated desktop implements it.

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json.h"

namespace tovi {

// Window-list options.
inline constexpr std::uint32_t windowListOnScreenOnly = 1;
inline constexpr std::uint32_t windowListExcludeDesktopElements = 16;

class WindowServer {
 public:
  virtual ~WindowServer() = default;
  // The window list with these options, relative to `window` (0: none), front to back; nothing
  // when the window server gives no list. Each entry is the platform's dictionary as a JSON
  // object, keys "kCGWindowOwnerPID", "kCGWindowLayer", "kCGWindowNumber" and
  // "kCGWindowBounds" ({"X", "Y", "Width", "Height"}); any of them may be missing or odd.
  virtual std::optional<std::vector<Json>> windowList(std::uint32_t options, std::uint32_t window) = 0;
};

}  // namespace tovi
