#include "support/async.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <thread>

#include "kit/virtual_clock.h"

namespace tovi {
namespace {

using testing::VirtualClock;
using namespace std::chrono_literals;

Task<void> sleepThenLog(Clock& clock, Duration d, int id, std::vector<int>& log) {
  co_await clock.sleep(d);
  log.push_back(id);
}

TEST(VirtualClockTest, SleepersWakeInTimeOrderWithoutRealWaiting) {
  asio::io_context io;
  VirtualClock clock;
  std::vector<int> log;
  auto realStart = std::chrono::steady_clock::now();
  spawnDetached(io.get_executor(), sleepThenLog(clock, 7200s, 2, log));
  spawnDetached(io.get_executor(), sleepThenLog(clock, 30s, 1, log));
  clock.run(io);
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
  EXPECT_EQ(clock.elapsed(), Duration(7200s));
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, 5s);
}

TEST(VirtualClockTest, CancelledSleepReturnsNormallyAndEarly) {
  asio::io_context io;
  VirtualClock clock;
  std::vector<int> log;
  TaskHandle handle = spawnCancellable(io.get_executor(), sleepThenLog(clock, 3600s, 1, log));
  spawnDetached(io.get_executor(), [](VirtualClock& c, TaskHandle h) -> Task<void> {
    co_await c.sleep(10s);
    h.cancel();
  }(clock, handle));
  clock.run(io);
  EXPECT_EQ(log, (std::vector<int>{1}));  // the line after the sleep still ran
  EXPECT_EQ(clock.elapsed(), Duration(10s));
  EXPECT_TRUE(handle.done());
}

TEST(VirtualClockTest, WaitsForOffloadedWorkBeforeMovingTime) {
  asio::io_context io;
  VirtualClock clock;
  std::vector<int> log;
  spawnDetached(io.get_executor(), sleepThenLog(clock, 1s, 2, log));
  spawnDetached(io.get_executor(), [](std::vector<int>& out) -> Task<void> {
    int v = co_await offload([] {
      std::this_thread::sleep_for(50ms);
      return 1;
    });
    out.push_back(v);
  }(log));
  clock.run(io);
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST(RealClockTest, SleepsAndCancels) {
  asio::io_context io;
  RealClock clock;
  std::vector<int> log;
  auto start = clock.now();
  TaskHandle h = spawnCancellable(io.get_executor(), sleepThenLog(clock, 60s, 1, log));
  spawnDetached(io.get_executor(), sleepThenLog(clock, 20ms, 0, log));
  asio::steady_timer t(io, 30ms);
  t.async_wait([h](auto) { h.cancel(); });
  io.run();
  EXPECT_EQ(log, (std::vector<int>{0, 1}));
  EXPECT_LT(clock.now() - start, 10s);
  EXPECT_GT(clock.wallMillis(), 1'600'000'000'000);
}

TEST(OffloadTest, RunsOffTheCallingThreadAndCarriesValuesAndErrors) {
  asio::io_context io;
  VirtualClock clock;
  auto caller = std::this_thread::get_id();
  auto worker = clock.runTask(io, offload([] { return std::this_thread::get_id(); }));
  EXPECT_NE(worker, caller);
  EXPECT_THROW(clock.runTask(io, offload([]() -> int { throw std::runtime_error("boom"); })), std::runtime_error);
  auto moveOnly = clock.runTask(io, offload([p = std::make_unique<int>(7)] { return *p; }));
  EXPECT_EQ(moveOnly, 7);
}

TEST(OffloadTest, CancellationRaisesTheFlagOfRunningWork) {
  asio::io_context io;
  bool sawCancel = false;
  TaskHandle h = spawnCancellable(io.get_executor(), [](bool& saw) -> Task<void> {
    saw = co_await offloadCancellable([](const std::atomic<bool>& cancelled) {
      for (int i = 0; i < 500 && !cancelled; ++i) std::this_thread::sleep_for(10ms);
      return cancelled.load();
    });
  }(sawCancel));
  asio::steady_timer t(io, 30ms);
  t.async_wait([h](auto) { h.cancel(); });
  auto start = std::chrono::steady_clock::now();
  io.run();
  EXPECT_TRUE(sawCancel);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// Two calls on one actor: the first sees the field the second changed while it was suspended.
struct Counter {
  explicit Counter(const Executor& ex, Clock& clock) : actor(ex), clock(clock) {}
  Actor actor;
  Clock& clock;
  int value = 0;

  Task<int> readAfterPause() { return actor.run(readAfterPauseBody(this)); }
  Task<void> set(int v) { return actor.run(setBody(this, v)); }

 private:
  static Task<int> readAfterPauseBody(Counter* self) {
    int before = self->value;
    co_await self->clock.sleep(1s);
    co_return self->value - before;
  }
  static Task<void> setBody(Counter* self, int v) {
    self->value = v;
    co_return;
  }
};

TEST(ActorTest, FieldsChangedByAnotherCallAreSeenAfterAnAwait) {
  asio::io_context io;
  VirtualClock clock;
  Counter counter(io.get_executor(), clock);
  int seen = -1;
  spawnDetached(io.get_executor(), [](Counter& c, int& out) -> Task<void> { out = co_await c.readAfterPause(); }(counter, seen));
  spawnDetached(io.get_executor(), [](Counter& c) -> Task<void> { co_await c.set(5); }(counter));
  clock.run(io);
  EXPECT_EQ(seen, 5);
}

Task<void> passGate(AsyncGate& gate, Clock& clock, int id, Duration hold, std::vector<std::string>& log) {
  auto pass = co_await gate.enter();
  log.push_back("in " + std::to_string(id));
  co_await clock.sleep(hold);
  log.push_back("out " + std::to_string(id));
}

TEST(AsyncGateTest, ServesWaitersOneAtATimeInArrivalOrder) {
  asio::io_context io;
  VirtualClock clock;
  AsyncGate gate;
  std::vector<std::string> log;
  // The later callers hold the gate for less time, so any overtaking would show.
  spawnDetached(io.get_executor(), passGate(gate, clock, 1, 30s, log));
  spawnDetached(io.get_executor(), passGate(gate, clock, 2, 20s, log));
  spawnDetached(io.get_executor(), passGate(gate, clock, 3, 10s, log));
  clock.run(io);
  EXPECT_EQ(log, (std::vector<std::string>{"in 1", "out 1", "in 2", "out 2", "in 3", "out 3"}));
  // The gate opens again once everyone has left.
  spawnDetached(io.get_executor(), passGate(gate, clock, 4, 1s, log));
  clock.run(io);
  EXPECT_EQ(log.back(), "out 4");
}

}  // namespace
}  // namespace tovi
