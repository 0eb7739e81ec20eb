#pragma once
// A clock for tests: time moves only when nothing else can run, straight to the next sleeper,
// so long waits take no real time and every run is deterministic.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "support/async.h"

namespace tovi::testing {

class VirtualClock final : public Clock {
 public:
  VirtualClock();

  Instant now() const override { return now_; }
  Millis wallMillis() const override;
  Task<void> sleep(Duration d) override;

  // Moves time on without waking anyone (for "time has passed" set-ups).
  void advance(Duration d) { now_ += d; }
  // Every sleep asked for, in order (also the ones cut short).
  const std::vector<Duration>& sleeps() const { return sleeps_; }
  std::size_t sleepers() const { return sleepers_.size(); }
  // Time since the clock was made.
  Duration elapsed() const { return now_ - start_; }
  // How long, in real time, runUntil waits for offloaded work before it gives up.
  void setOffloadPatience(Duration d) { offloadPatience_ = d; }

  // Runs `io` until `done` holds, or until nothing can run and nobody sleeps. Real work in flight
  // (offloaded calls on `io`) is waited for before time moves; work that gives no sign of life
  // for longer than the offload patience (real time) throws, naming the stuck offload. Returns
  // whether `done` held.
  bool runUntil(boost::asio::io_context& io, const std::function<bool()>& done);
  void run(boost::asio::io_context& io) { runUntil(io, [] { return false; }); }

  // Spawns `task` on `io`, runs until it finishes and returns its value (rethrowing its error).
  // Fails the test when the task cannot finish. The task may outlive a failed call (its result
  // then goes nowhere).
  template <class T>
  T runTask(boost::asio::io_context& io, Task<T> task) {
    struct Outcome {
      std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
      std::exception_ptr error;
      bool finished = false;
    };
    auto out = std::make_shared<Outcome>();
    if constexpr (std::is_void_v<T>) {
      boost::asio::co_spawn(io, std::move(task), [out](std::exception_ptr e) {
        out->error = e;
        out->finished = true;
      });
    } else {
      boost::asio::co_spawn(io, std::move(task), [out](std::exception_ptr e, T value) {
        out->error = e;
        if (!e) out->value.emplace(std::move(value));
        out->finished = true;
      });
    }
    bool ok = runUntil(io, [out] { return out->finished; });
    if (!ok) throw std::runtime_error("task did not finish: it waits on something that never comes");
    if (out->error) std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>) return std::move(*out->value);
  }

 private:
  struct Sleeper {
    std::function<void(bool cancelled)> wake;
  };
  Task<std::tuple<boost::system::error_code>> waitUntil(Instant when);
  void cancelSleeper(std::pair<Instant, std::uint64_t> key);

  Instant start_;
  Instant now_;
  Millis wallStart_;
  std::uint64_t nextId_ = 0;
  std::map<std::pair<Instant, std::uint64_t>, Sleeper> sleepers_;
  std::vector<Duration> sleeps_;
  // Generous: real calls of the tests (child processes, local HTTP) take seconds at most, even
  // under the sanitizers on a loaded machine.
  Duration offloadPatience_ = std::chrono::seconds(120);
};

}  // namespace tovi::testing
