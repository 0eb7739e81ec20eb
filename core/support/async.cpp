#include "support/async.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <thread>

namespace tovi {
namespace {

std::atomic<int> realWorkCount{0};

asio::thread_pool& blockingPool() {
  // Never destroyed: a call still blocked at exit must not hold the process open.
  static auto* pool = new asio::thread_pool(16);
  return *pool;
}

}  // namespace

Instant RealClock::now() const { return std::chrono::steady_clock::now(); }

Millis RealClock::wallMillis() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Task<void> RealClock::sleep(Duration d) {
  if (co_await isCancelled() || d <= Duration::zero()) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

Task<bool> isCancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

void spawnDetached(const Executor& ex, Task<void> task) { asio::co_spawn(ex, std::move(task), asio::detached); }

struct TaskHandle::State {
  Executor executor;
  asio::cancellation_signal signal;
  bool done = false;
  bool cancelled = false;
};

void TaskHandle::cancel() const {
  if (!state_) return;
  auto state = state_;
  asio::dispatch(state->executor, [state] {
    if (state->done || state->cancelled) return;
    state->cancelled = true;
    state->signal.emit(asio::cancellation_type::all);
  });
}

bool TaskHandle::done() const { return !state_ || state_->done; }

TaskHandle spawnCancellable(const Executor& ex, Task<void> task) {
  TaskHandle handle;
  handle.state_ = std::make_shared<TaskHandle::State>();
  handle.state_->executor = ex;
  auto state = handle.state_;
  asio::co_spawn(ex, std::move(task),
                 asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr) { state->done = true; }));
  return handle;
}

RealWork::RealWork() { ++realWorkCount; }
RealWork::~RealWork() { --realWorkCount; }
bool RealWork::pending() { return realWorkCount.load() > 0; }

namespace {

// GCC 12 mishandles temporaries inside a co_await expression, so the operations are built by
// plain functions and awaited as named values.
Task<void> startOffload(std::function<void(const std::atomic<bool>&)> work, std::shared_ptr<std::atomic<bool>> flag,
                        std::shared_ptr<std::exception_ptr> error) {
  auto init = [work = std::move(work), flag, error](auto handler) mutable {
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) slot.assign([flag](asio::cancellation_type) { flag->store(true); });
    auto ex = asio::get_associated_executor(handler);
    auto guard = std::make_shared<RealWork>();
    auto h = std::make_shared<decltype(handler)>(std::move(handler));
    // The pool thread must never drop the last reference to the caller's executor: a strand's
    // last reference unlinks it from its io_context, which may be gone by then. So the caller
    // resumes only once the pool thread has let go of every copy it held.
    auto released = std::make_shared<std::atomic<bool>>(false);
    asio::post(blockingPool(), [work = std::move(work), flag, error, ex = std::move(ex), h, slot, guard,
                                released]() mutable {
      try {
        work(*flag);
      } catch (...) {
        *error = std::current_exception();
      }
      work = nullptr;
      {
        auto target = std::move(ex);
        asio::post(target, [h, slot, guard, released]() mutable {
          while (!released->load(std::memory_order_acquire)) std::this_thread::yield();
          if (slot.is_connected()) slot.clear();
          auto handler = std::move(*h);
          guard.reset();  // released just before the caller resumes
          std::move(handler)();
        });
      }
      released->store(true, std::memory_order_release);
    });
  };
  return asio::async_initiate<const asio::use_awaitable_t<>, void()>(std::move(init), asio::use_awaitable);
}

}  // namespace

Task<void> offloadErased(std::function<void(const std::atomic<bool>&)> work) {
  auto flag = std::make_shared<std::atomic<bool>>(co_await isCancelled());
  auto error = std::make_shared<std::exception_ptr>();
  auto op = startOffload(std::move(work), flag, error);
  co_await std::move(op);
  if (*error) std::rethrow_exception(*error);
}

Actor::Actor(const Executor& ex) : strand_(asio::make_strand(ex)) {}

Task<void> Actor::runErased(Task<void> body) const {
  co_await asio::co_spawn(strand_, std::move(body), asio::use_awaitable);
}

struct AsyncGate::State {
  bool busy = false;
  std::deque<std::function<void()>> waiters;
};

AsyncGate::AsyncGate() : state_(std::make_shared<State>()) {}

AsyncGate::Pass& AsyncGate::Pass::operator=(Pass&& other) noexcept {
  if (this != &other) {
    release();
    gate_ = std::exchange(other.gate_, nullptr);
  }
  return *this;
}

void AsyncGate::Pass::release() {
  auto state = std::exchange(gate_, nullptr);
  if (!state) return;
  if (state->waiters.empty()) {
    state->busy = false;
    return;
  }
  // The gate stays closed; it passes straight to the longest waiter.
  auto next = std::move(state->waiters.front());
  state->waiters.pop_front();
  next();
}

namespace {

Task<void> waitInLine(std::deque<std::function<void()>>& waiters) {
  auto init = [&waiters](auto handler) {
    auto ex = asio::get_associated_executor(handler);
    auto h = std::make_shared<decltype(handler)>(std::move(handler));
    waiters.push_back([ex, h] { asio::post(ex, [h]() mutable { std::move (*h)(); }); });
  };
  return asio::async_initiate<const asio::use_awaitable_t<>, void()>(std::move(init), asio::use_awaitable);
}

}  // namespace

Task<AsyncGate::Pass> AsyncGate::enter() {
  auto state = state_;
  if (!state->busy) {
    state->busy = true;
    co_return Pass(state);
  }
  auto wait = waitInLine(state->waiters);
  co_await std::move(wait);
  co_return Pass(state);
}

}  // namespace tovi
