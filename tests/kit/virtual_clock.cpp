/*
 * Runs tasks on an io_context against a time that it moves by hand. sleep() files a sleeper under
 * its due time, and runUntil() runs handlers until none is ready, then jumps to the earliest
 * sleeper and wakes it. A sleeper leaves the map before its wake runs, so it is woken once, either
 * by time or by cancellation.
 */
#include "kit/virtual_clock.h"

#include <boost/asio.hpp>

#include <stdexcept>
#include <string>

namespace tovi::testing {

VirtualClock::VirtualClock()
    : start_(Instant{} + std::chrono::hours(1000)), now_(start_), wallStart_(1'800'000'000'000) {}

Millis VirtualClock::wallMillis() const {
  // Wall time moves in step with the virtual clock: 1500 ms after the start it reads
  // 1,800,000,001,500.
  return wallStart_ + std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_).count();
}

Task<void> VirtualClock::sleep(Duration d) {
  sleeps_.push_back(d);
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none || d <= Duration::zero()) {
    // Suspends all the same, so a loop of such sleeps lets other work run; time stands.
    auto yielding = yieldNow();
    co_await std::move(yielding);
    co_return;
  }
  auto wait = waitUntil(now_ + d);
  co_await std::move(wait);
}

// A plain function, so no temporaries live inside the co_await (GCC 12 mishandles those).
Task<std::tuple<boost::system::error_code>> VirtualClock::waitUntil(Instant when) {
  // The number settles ties: of two sleeps due at the same instant, the one asked for first wakes
  // first.
  auto key = std::make_pair(when, nextId_++);
  auto init = [this, key](auto handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto ex = asio::get_associated_executor(handler);
    // The handler can only be moved while std::function needs something copyable, hence the shared
    // pointer.
    auto h = std::make_shared<decltype(handler)>(std::move(handler));
    sleepers_[key] = Sleeper{[h, ex, slot](bool cancelled) mutable {
      if (slot.is_connected()) slot.clear();
      // Posted, not called here, so the sleeping task resumes from the io_context and not inside
      // runUntil or a cancellation.
      asio::post(ex, [h, cancelled]() mutable {
        std::move (*h)(cancelled ? boost::system::error_code(asio::error::operation_aborted)
                                 : boost::system::error_code());
      });
    }};
    if (slot.is_connected()) slot.assign([this, key](asio::cancellation_type) { cancelSleeper(key); });
  };
  auto token = asio::as_tuple(asio::use_awaitable);
  return asio::async_initiate<decltype(token), void(boost::system::error_code)>(std::move(init), token);
}

void VirtualClock::cancelSleeper(std::pair<Instant, std::uint64_t> key) {
  auto it = sleepers_.find(key);
  if (it == sleepers_.end()) return;
  auto wake = std::move(it->second.wake);
  sleepers_.erase(it);
  wake(true);
}

bool VirtualClock::runUntil(boost::asio::io_context& io, const std::function<bool()>& done) {
  // Real time since the last handler ran while offloaded work was out.
  std::optional<std::chrono::steady_clock::time_point> stuckSince;
  for (std::size_t steps = 0; steps < 50'000'000; ++steps) {
    if (done()) return true;
    // An io_context that ran out of work counts as stopped and would run nothing more without
    // this.
    io.restart();
    if (io.poll_one() > 0) {
      stuckSince.reset();
      continue;
    }
    if (offloadsInFlight(io) > 0) {
      // Real work is out on another thread; its answer comes back through `io`.
      io.restart();
      if (io.run_one_for(std::chrono::milliseconds(20)) > 0) {
        stuckSince.reset();
        continue;
      }
      auto realNow = std::chrono::steady_clock::now();
      // Patience counts from the first idle 20 ms wait, and any handler that runs sets it back.
      if (!stuckSince) stuckSince = realNow;
      if (realNow - *stuckSince > offloadPatience_) {
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(realNow - *stuckSince).count();
        throw std::runtime_error("an offloaded call has not come back after " + std::to_string(waited) +
                                 " ms of real time: the work is stuck, and virtual time cannot move on");
      }
      continue;
    }
    stuckSince.reset();
    if (sleepers_.empty()) return done();
    auto it = sleepers_.begin();
    // advance() may have passed the due time: with now at 10 s and a sleeper due at 5 s, time
    // stays at 10 s.
    now_ = std::max(now_, it->first.first);
    auto wake = std::move(it->second.wake);
    sleepers_.erase(it);
    wake(false);
  }
  return done();
}

}  // namespace tovi::testing
