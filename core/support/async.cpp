#include "support/async.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/context_as.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <map>
#include <mutex>

namespace tovi {
namespace {

asio::thread_pool& blockingPool() {
  // Never destroyed: a call still blocked at exit must not hold the process open.
  static auto* pool = new asio::thread_pool(16);
  return *pool;
}

bool cancelledNow(const asio::cancellation_state& state) {
  return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

Task<void> yieldNow() {
  auto ex = co_await asio::this_coro::executor;
  auto op = asio::post(ex, asio::use_awaitable);
  co_await std::move(op);
}

Instant RealClock::now() const { return std::chrono::steady_clock::now(); }

Millis RealClock::wallMillis() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Task<void> RealClock::sleep(Duration d) {
  auto state = co_await asio::this_coro::cancellation_state;
  if (cancelledNow(state) || d <= Duration::zero()) {
    auto op = yieldNow();
    co_await std::move(op);
    co_return;
  }
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex, d);
  // A wait cut short by cancellation ends with an error code, which is dropped.
  auto op = timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_await std::move(op);
}

Task<bool> isCancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return cancelledNow(state);
}

// One task the runtime started, and the cancellation requests meant for it. Every field is
// touched on `executor` only. A request is passed into the task only once the task runs with
// throw-if-cancelled off: Asio would otherwise throw it at the task's first await.
struct detail::TaskLink {
  explicit TaskLink(Executor ex) : executor(std::move(ex)) {}
  Executor executor;
  asio::cancellation_signal signal;
  asio::cancellation_type held = asio::cancellation_type::none;
  bool started = false;
  bool done = false;

  void request(asio::cancellation_type type) {
    if (done) return;
    if (!started) {
      held = held | type;
      return;
    }
    signal.emit(type);
  }
  // From any thread.
  static void forward(const std::shared_ptr<TaskLink>& link, asio::cancellation_type type) {
    asio::dispatch(link->executor, [link, type] { link->request(type); });
  }
};

namespace {

using detail::TaskLink;
using Link = std::shared_ptr<TaskLink>;

// The frame every task of the runtime starts in: turns throw-if-cancelled off for the whole
// task, then lets in the cancellation held for it (when it can be cancelled at all).
Task<void> carryOn(Task<void> task, Link link) {
  auto quiet = asio::this_coro::throw_if_cancelled(false);
  co_await quiet;
  if (!link) {
    co_await std::move(task);
    co_return;
  }
  struct Finished {
    TaskLink* link;
    ~Finished() { link->done = true; }
  } finished{link.get()};
  link->started = true;
  auto held = std::exchange(link->held, asio::cancellation_type::none);
  if (held != asio::cancellation_type::none) link->signal.emit(held);
  co_await std::move(task);
}

// Starts `task` as a cancellable task; `then` gets its exception (or none) on its own associated
// executor. The link's signal holds the task's cancellation state, which Asio touches until the
// task's very end, so `then` must keep the link alive.
template <class Then>
void launch(const Link& link, Task<void> task, Then then) {
  asio::co_spawn(link->executor, carryOn(std::move(task), link),
                 asio::bind_cancellation_slot(link->signal.slot(), std::move(then)));
}

}  // namespace

void spawnDetached(const Executor& ex, Task<void> task) {
  asio::co_spawn(ex, carryOn(std::move(task), nullptr), asio::detached);
}

void TaskHandle::cancel() const {
  if (link_) TaskLink::forward(link_, asio::cancellation_type::all);
}

bool TaskHandle::done() const { return !link_ || link_->done; }

TaskHandle spawnCancellable(const Executor& ex, Task<void> task) {
  TaskHandle handle;
  handle.link_ = std::make_shared<TaskLink>(ex);
  launch(handle.link_, std::move(task), [link = handle.link_](std::exception_ptr) {});
  return handle;
}

namespace {

// Runs `task` on `ex` as a task of the runtime and resumes the caller on the caller's executor,
// with the task's exception. The caller's cancellation, earlier or later, goes to the task.
Task<void> runOn(Executor ex, Task<void> task, asio::cancellation_type already) {
  auto init = [ex = std::move(ex), task = std::move(task), already](auto handler) mutable {
    auto link = std::make_shared<TaskLink>(std::move(ex));
    link->held = already;
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([link](asio::cancellation_type type) { TaskLink::forward(link, type); });
    }
    auto callerEx = asio::get_associated_executor(handler);
    auto h = std::make_shared<decltype(handler)>(std::move(handler));
    auto then = asio::bind_executor(callerEx, [h, slot, link](std::exception_ptr error) mutable {
      if (slot.is_connected()) slot.clear();
      auto resume = std::move(*h);
      std::move(resume)(error);
    });
    launch(link, std::move(task), std::move(then));
  };
  return asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr)>(std::move(init),
                                                                                       asio::use_awaitable);
}

// The offloaded calls of one execution context, as a service of that context, so they end with
// it. A pool thread hands a finished call's completion to the context only while the context
// stands, under the lock; the context's shutdown (its destruction) takes every completion still
// out and destroys it there, on the destroying thread, while the context still exists, as Asio
// does with any handler still queued. The pool thread never holds the caller's handler or
// executor, so it never drops the last reference to either.
class Offloads final : public asio::execution_context::service {
 public:
  struct Out {
    std::shared_ptr<std::atomic<bool>> cancelled;
    // Run on the context: hands the completion to the caller's executor.
    std::function<void()> deliver;
  };

  struct Book {
    std::mutex mutex;
    bool open = true;
    // Where pool threads post, when the context is an io_context; else straight to the caller.
    std::optional<asio::io_context::executor_type> base;
    std::uint64_t next = 0;
    std::map<std::uint64_t, Out> out;
    std::atomic<std::size_t> inFlight{0};

    std::optional<std::uint64_t> add(Out call) {
      std::lock_guard lock(mutex);
      if (!open) return std::nullopt;
      auto id = next++;
      out.emplace(id, std::move(call));
      return id;
    }

    void finish(std::uint64_t id) {
      std::lock_guard lock(mutex);
      auto it = out.find(id);
      if (it == out.end()) return;  // the context has shut down and dropped it
      auto deliver = std::exchange(it->second.deliver, nullptr);
      out.erase(it);
      if (base) asio::post(*base, std::move(deliver));
      else deliver();
    }
  };

  // Counts a call from its start until its caller resumes or its completion is dropped.
  struct Counted {
    explicit Counted(std::shared_ptr<Book> book) : book(std::move(book)) { ++this->book->inFlight; }
    ~Counted() { --book->inFlight; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    std::shared_ptr<Book> book;
  };

  static inline asio::execution_context::id id;

  explicit Offloads(asio::execution_context& context)
      : asio::execution_context::service(context), book_(std::make_shared<Book>()) {}

  const std::shared_ptr<Book>& book() const { return book_; }

 private:
  void shutdown() override {
    std::map<std::uint64_t, Out> dropped;
    {
      std::lock_guard lock(book_->mutex);
      book_->open = false;
      dropped.swap(book_->out);
    }
    // The work may stop early (a transfer, a child process); what it still returns is dropped.
    for (auto& [id, call] : dropped) call.cancelled->store(true);
    dropped.clear();
  }

  std::shared_ptr<Book> book_;
};

// The io_context under the caller's executor, where a pool thread may post: its scheduler is the
// context's last service to shut down, unlike a strand's.
std::optional<asio::io_context::executor_type> ioUnder(const Executor& ex) {
  using IoExecutor = asio::io_context::executor_type;
  if (const auto* io = ex.target<IoExecutor>()) return *io;
  if (const auto* strand = ex.target<asio::strand<IoExecutor>>()) return strand->get_inner_executor();
  return std::nullopt;
}

std::shared_ptr<Offloads::Book> bookOf(const Executor& ex) {
  auto& context = asio::query(ex, asio::execution::context_as_t<asio::execution_context&>());
  auto book = asio::use_service<Offloads>(context).book();
  std::lock_guard lock(book->mutex);
  if (!book->base) book->base = ioUnder(ex);
  return book;
}

// GCC 12 mishandles temporaries inside a co_await expression, so the operations are built by
// plain functions and awaited as named values.
Task<void> startOffload(std::function<void(const std::atomic<bool>&)> work, std::shared_ptr<std::atomic<bool>> flag,
                        std::shared_ptr<std::exception_ptr> error) {
  auto init = [work = std::move(work), flag, error](auto handler) mutable {
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) slot.assign([flag](asio::cancellation_type) { flag->store(true); });
    auto ex = asio::get_associated_executor(handler);
    auto book = bookOf(ex);
    auto counted = std::make_shared<Offloads::Counted>(book);
    auto h = std::make_shared<decltype(handler)>(std::move(handler));
    auto deliver = [ex, h, slot, counted]() mutable {
      asio::dispatch(ex, [h = std::move(h), slot, counted = std::move(counted)]() mutable {
        if (slot.is_connected()) slot.clear();
        auto resume = std::move(*h);
        counted.reset();  // no longer in flight once the caller resumes
        std::move(resume)();
      });
    };
    auto id = book->add(Offloads::Out{flag, std::move(deliver)});
    if (!id) return;  // the context is going away: nothing will resume the caller
    asio::post(blockingPool(), [work = std::move(work), flag, error, book, id = *id]() mutable {
      try {
        work(*flag);
      } catch (...) {
        *error = std::current_exception();
      }
      work = nullptr;  // what the work holds is let go before the caller resumes
      book->finish(id);
    });
  };
  return asio::async_initiate<const asio::use_awaitable_t<>, void()>(std::move(init), asio::use_awaitable);
}

}  // namespace

std::size_t offloadsInFlight(asio::execution_context& context) {
  if (!asio::has_service<Offloads>(context)) return 0;
  return asio::use_service<Offloads>(context).book()->inFlight.load();
}

Task<void> offloadErased(std::function<void(const std::atomic<bool>&)> work) {
  auto state = co_await asio::this_coro::cancellation_state;
  auto flag = std::make_shared<std::atomic<bool>>(cancelledNow(state));
  auto error = std::make_shared<std::exception_ptr>();
  auto op = startOffload(std::move(work), flag, error);
  co_await std::move(op);
  if (*error) std::rethrow_exception(*error);
}

Actor::Actor(const Executor& ex) : strand_(asio::make_strand(ex)) {}

Task<void> Actor::runErased(Task<void> body) const {
  auto state = co_await asio::this_coro::cancellation_state;
  auto op = runOn(strand_, std::move(body), state.cancelled());
  co_await std::move(op);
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
