#pragma once
// The async runtime: coroutines on Boost.Asio executors, the injected clock, work off the main
// actor, actors (strands) and a first-come-first-served gate. Only the light Asio headers are
// included here; the heavy ones stay in the .cpp files (and the precompiled header).
//
// Cancellation is a request, never an exception: every task this runtime starts (spawnDetached,
// spawnCancellable, an actor's operation) runs with Asio's throw-if-cancelled turned off. A
// cancelled task sees it through isCancelled() and through the awaits it cuts short (a sleep
// returns early, an offloaded call sees its flag); a cut-short await returns, and the task goes
// on. Code that co_spawns by hand does not get this rule.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tovi {

namespace asio = boost::asio;

template <class T = void>
using Task = asio::awaitable<T>;
using Executor = asio::any_io_executor;

using Duration = std::chrono::nanoseconds;
using Instant = std::chrono::steady_clock::time_point;
using Millis = std::int64_t;  // wall-clock milliseconds since 1970

inline constexpr Duration seconds(double s) {
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

// Time as the system sees it. `now` is monotonic. `sleep` always suspends at least once, so no
// loop of sleeps can hold its executor: a duration of zero or less, or a caller already
// cancelled, only lets other work run first. It returns normally, early, when the calling
// coroutine is cancelled (a pause cut short by cancellation is ignored).
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  virtual Millis wallMillis() const = 0;
  virtual Task<void> sleep(Duration d) = 0;
};

// The production clock: steady_clock, system_clock and Asio timers on the caller's executor.
class RealClock final : public Clock {
 public:
  Instant now() const override;
  Millis wallMillis() const override;
  Task<void> sleep(Duration d) override;
};

// Whether the calling coroutine has been asked to stop.
Task<bool> isCancelled();

// Starts a coroutine on `ex` later, detached; an exception escaping it is dropped.
void spawnDetached(const Executor& ex, Task<void> task);

// Lets the work already queued on the caller's executor run, then resumes the caller.
Task<void> yieldNow();

namespace detail {
struct TaskLink;
}

// A detached coroutine that can be cancelled: cancel() cuts short its current await (a sleep
// returns, an offloaded transfer sees its flag) and every later one, and the task goes on. A
// cancel that comes before the task has started is kept and applied when it starts.
class TaskHandle {
 public:
  TaskHandle() = default;
  void cancel() const;
  bool done() const;

 private:
  friend TaskHandle spawnCancellable(const Executor& ex, Task<void> task);
  std::shared_ptr<detail::TaskLink> link_;
};
TaskHandle spawnCancellable(const Executor& ex, Task<void> task);

// The offloaded calls of one execution context whose callers have not resumed yet, so a virtual
// clock does not move time on while real work is still to come back.
std::size_t offloadsInFlight(asio::execution_context& context);

// Runs blocking work on the shared pool and resumes the caller on its own executor. The work
// always runs to its end; `cancelled` turns true when the awaiting coroutine is cancelled, for
// work that can stop early (an HTTP transfer, a child process), and when the caller's
// io_context is destroyed. A context destroyed while work is out drops that work's completion
// (the waiting coroutine is destroyed with the context, as for any pending handler); the work
// itself still runs to its end on the pool, so what it captures must stand on its own.
Task<void> offloadErased(std::function<void(const std::atomic<bool>& cancelled)> work);

template <class F>
auto offloadCancellable(F fn) -> Task<std::invoke_result_t<F&, const std::atomic<bool>&>> {
  using R = std::invoke_result_t<F&, const std::atomic<bool>&>;
  auto shared = std::make_shared<F>(std::move(fn));
  // Named awaitables throughout: GCC 12 destroys temporaries of a co_await expression twice.
  if constexpr (std::is_void_v<R>) {
    auto op = offloadErased([shared](const std::atomic<bool>& c) { (*shared)(c); });
    co_await std::move(op);
  } else {
    auto out = std::make_shared<std::optional<R>>();
    auto op = offloadErased([shared, out](const std::atomic<bool>& c) { out->emplace((*shared)(c)); });
    co_await std::move(op);
    R result = std::move(**out);
    co_return result;
  }
}

template <class F>
auto offload(F fn) -> Task<std::invoke_result_t<F&>> {
  auto shared = std::make_shared<F>(std::move(fn));
  return offloadCancellable([shared](const std::atomic<bool>&) { return (*shared)(); });
}

// An actor: a strand on which its operations run one at a time. Between two awaits of one
// operation, other operations may run, so state must be read afresh after every await.
class Actor {
 public:
  explicit Actor(const Executor& ex);
  const Executor& executor() const { return strand_; }

  // Runs `body` on the actor's strand and awaits its result. The body is cancelled with its
  // caller, also when the caller was cancelled before it got here.
  template <class T>
  Task<T> run(Task<T> body) const {
    if constexpr (std::is_void_v<T>) {
      auto op = runErased(std::move(body));
      co_await std::move(op);
    } else {
      auto out = std::make_shared<std::optional<T>>();
      auto op = runErased(store(std::move(body), out));
      co_await std::move(op);
      T result = std::move(**out);
      co_return result;
    }
  }

 private:
  template <class T>
  static Task<void> store(Task<T> body, std::shared_ptr<std::optional<T>> out) {
    T value = co_await std::move(body);
    out->emplace(std::move(value));
  }
  Task<void> runErased(Task<void> body) const;
  Executor strand_;
};

// Lets callers through one at a time, in the order they arrived. Use from one executor (or
// strand) only. Holding the pass keeps the gate closed; dropping it lets the next waiter in.
class AsyncGate {
  struct State;

 public:
  class Pass {
   public:
    Pass() = default;
    Pass(Pass&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Pass& operator=(Pass&& other) noexcept;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass() { release(); }
    void release();

   private:
    friend class AsyncGate;
    explicit Pass(std::shared_ptr<State> gate) : gate_(std::move(gate)) {}
    std::shared_ptr<State> gate_;
  };

  AsyncGate();
  Task<Pass> enter();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tovi
