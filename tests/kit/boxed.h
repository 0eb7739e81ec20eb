#pragma once
// Awaits a task and hands its value back in an optional, for runners that need a default value
// (VirtualClock::runTask of a type without one).

#include <optional>
#include <utility>

#include "support/async.h"

namespace tovi::testing {

template <class T>
Task<std::optional<T>> boxed(Task<T> task) {
  T value = co_await std::move(task);
  co_return std::optional<T>(std::move(value));
}

}  // namespace tovi::testing
