/*
 * Gives GoogleTest a PrintTo overload for MacResult, which it finds by argument-dependent lookup
 * because both live in the same namespace.
 */
#pragma once
// Readable failure messages for batch results in the runner's tests.

#include <nlohmann/json.hpp>

#include <ostream>
#include <type_traits>

#include "jobs/window_records.h"

namespace tovi {

inline void PrintTo(const MacResult& result, std::ostream* os) {
  // Each alternative prints its name and its own fields, with "-" for an absent optional: a
  // failure at index 2 without a snapshot reads failed(2, "text", snapshot -).
  std::visit(
      [os](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        // The decayed type is compared because decltype(c) is a const reference and would match no
        // alternative. The last branch takes whatever is left, so a new alternative needs its own
        // branch or it prints as needsPermission.
        if constexpr (std::is_same_v<C, MacResult::Done>) {
          *os << "done(apps " << (c.apps ? std::to_string(c.apps->size()) : "-") << ", snapshot "
              << (c.snapshot ? toJson(*c.snapshot).dump() : "-") << ")";
        } else if constexpr (std::is_same_v<C, MacResult::NotAllowed>) {
          *os << "notAllowed(" << c.index << ", " << c.bundleId << ")";
        } else if constexpr (std::is_same_v<C, MacResult::NotRunning>) {
          *os << "notRunning(" << c.index << ", " << c.bundleId << ")";
        } else if constexpr (std::is_same_v<C, MacResult::Failed>) {
          *os << "failed(" << c.index << ", \"" << c.error << "\", snapshot "
              << (c.snapshot ? toJson(*c.snapshot).dump() : "-") << ")";
        } else if constexpr (std::is_same_v<C, MacResult::Unknown>) {
          *os << "unknown(" << c.index << ", \"" << c.error << "\")";
        } else if constexpr (std::is_same_v<C, MacResult::Altered>) {
          *os << "altered(" << c.index << ", \"" << c.detail << "\")";
        } else if constexpr (std::is_same_v<C, MacResult::Paused>) {
          *os << "paused(" << c.index << ")";
        } else {
          *os << "needsPermission";
        }
      },
      result.value);
}

}  // namespace tovi
