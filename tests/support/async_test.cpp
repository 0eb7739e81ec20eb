/*
 * Exercises coroutine tasks, clocks, offloaded work, cancellation, actors and gates by driving an
 * io_context and comparing what the tasks recorded with the order expected. Small free coroutines
 * do the awaiting; the tests spawn them on a context and drain it, through VirtualClock where time
 * is simulated and through io.run() where it really passes. Results mostly leave the coroutines
 * through shared pointers, which stay valid whichever side ends first. Clocks and gates are passed
 * as raw pointers to locals of the test, so they must outlive the run.
 */
#include "support/async.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "kit/virtual_clock.h"

namespace tovi {
namespace {

using testing::VirtualClock;
using namespace std::chrono_literals;
using Log = std::shared_ptr<std::vector<std::string>>;

Log newLog() { return std::make_shared<std::vector<std::string>>(); }

// The parameters are taken by value because the coroutine frame keeps its own copies. A reference
// to a caller's temporary, such as the string made from a literal, would dangle after the first
// suspension.
Task<void> sleepThenLog(Clock* clock, Duration d, std::string id, Log log) {
  auto sleeping = clock->sleep(d);
  co_await std::move(sleeping);
  log->push_back(id);
}

Task<void> logNow(std::string id, Log log) {
  log->push_back(id);
  co_return;
}

// Cancels from a second task on the same clock, so the cancellation falls at a chosen virtual
// time: with 10s here and a sleeper due at 3600s, the clock reaches the cancel first.
Task<void> cancelAfter(Clock* clock, Duration d, TaskHandle handle) {
  auto sleeping = clock->sleep(d);
  co_await std::move(sleeping);
  handle.cancel();
}

// The longer sleep is spawned first, so the order "1", "2" can come only from the wake times. The
// sleeps overlap from the same start, which makes the elapsed time 7200s and not 7230s.
TEST(VirtualClockTest, SleepersWakeInTimeOrderWithoutRealWaiting) {
  asio::io_context io;
  VirtualClock clock;
  auto log = newLog();
  auto realStart = std::chrono::steady_clock::now();
  spawnDetached(io.get_executor(), sleepThenLog(&clock, 7200s, "2", log));
  spawnDetached(io.get_executor(), sleepThenLog(&clock, 30s, "1", log));
  clock.run(io);
  EXPECT_EQ(*log, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(clock.elapsed(), Duration(7200s));
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, 5s);
}

// The cancel at 10s ends a sleep that was due at 3600s. Elapsed time has to stay at 10s, so the
// abandoned deadline must not pull the clock forward afterwards.
TEST(VirtualClockTest, CancelledSleepReturnsNormallyAndEarly) {
  asio::io_context io;
  VirtualClock clock;
  auto log = newLog();
  TaskHandle handle = spawnCancellable(io.get_executor(), sleepThenLog(&clock, 3600s, "1", log));
  spawnDetached(io.get_executor(), cancelAfter(&clock, 10s, handle));
  clock.run(io);
  EXPECT_EQ(*log, (std::vector<std::string>{"1"}));  // the line after the sleep still ran
  EXPECT_EQ(clock.elapsed(), Duration(10s));
  EXPECT_TRUE(handle.done());
}

// A sleep that asks for no time still lets the work queued behind it run first, on both clocks,
// so a loop of such sleeps never holds its executor.
TEST(ClockTest, SleepOfZeroOrLessSuspends) {
  for (Duration d : {Duration::zero(), Duration(-1s)}) {
    for (bool virtualTime : {true, false}) {
      SCOPED_TRACE(std::string(virtualTime ? "virtual" : "real") + " clock, " +
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms");
      asio::io_context io;
      VirtualClock virtualClock;
      RealClock realClock;
      // The cast gives the two arms a common type; the two derived pointer types have none between
      // them.
      Clock* clock = virtualTime ? static_cast<Clock*>(&virtualClock) : &realClock;
      auto log = newLog();
      // The sleeper is queued first. If its sleep went on without suspending, it would log before
      // the second task had even started.
      spawnDetached(io.get_executor(), sleepThenLog(clock, d, "after the sleep", log));
      spawnDetached(io.get_executor(), logNow("queued behind it", log));
      if (virtualTime) virtualClock.run(io);
      else io.run();
      EXPECT_EQ(*log, (std::vector<std::string>{"queued behind it", "after the sleep"}));
      // Holds in both passes: a negative sleep must not turn virtual time back, and in the
      // real-clock pass nothing uses this clock.
      EXPECT_EQ(virtualClock.elapsed(), Duration::zero());
    }
  }
}

// Uses real time: the short sleeper logs "0" at about 20ms, then the timer at 30ms cancels the 60s
// sleeper, which logs "1".
TEST(RealClockTest, SleepsAndCancels) {
  asio::io_context io;
  RealClock clock;
  auto log = newLog();
  auto start = clock.now();
  TaskHandle h = spawnCancellable(io.get_executor(), sleepThenLog(&clock, 60s, "1", log));
  spawnDetached(io.get_executor(), sleepThenLog(&clock, 20ms, "0", log));
  asio::steady_timer t(io, 30ms);
  t.async_wait([h](auto) { h.cancel(); });
  io.run();
  EXPECT_EQ(*log, (std::vector<std::string>{"0", "1"}));
  // Far above the 30ms needed and far below 60s, so a slow machine passes while a sleep that was
  // not cut short fails.
  EXPECT_LT(clock.now() - start, 10s);
  EXPECT_GT(clock.wallMillis(), 1'600'000'000'000);
}

// A cancelled task goes on through every later await: sleeps return at once, offloaded work sees
// its flag, an actor's operation starts cancelled, and the task ends normally.
struct Probe {
  explicit Probe(const Executor& ex) : actor(ex) {}
  Actor actor;
  std::vector<std::string> log;
  // Set by the last statement of a task, so it shows that the body ran to its end and was not
  // dropped at an await.
  bool finished = false;
};

// The question comes before the sleep, so a true answer means the operation was already cancelled
// when it began. The 10s sleep must then take no virtual time.
Task<bool> cancelledInActor(Clock* clock) {
  auto asking = isCancelled();
  bool cancelled = co_await std::move(asking);
  auto sleeping = clock->sleep(10s);
  co_await std::move(sleeping);
  co_return cancelled;
}

// The cancel arrives during the first sleep, so all that follows runs in a task already cancelled.
// Each log entry marks one more await passed.
Task<void> awaitsAfterCancel(Clock* clock, std::shared_ptr<Probe> probe) {
  auto first = clock->sleep(3600s);
  co_await std::move(first);
  probe->log.push_back("first sleep");
  auto second = clock->sleep(60s);
  co_await std::move(second);
  probe->log.push_back("second sleep");
  // The work reads the flag once and does not wait, so the flag must already be up when the work
  // starts; one raised later would be logged as missed.
  auto work = offloadCancellable([](const std::atomic<bool>& cancelled) { return cancelled.load(); });
  bool sawFlag = co_await std::move(work);
  probe->log.push_back(sawFlag ? "offload saw the flag" : "offload missed the flag");
  auto inActor = probe->actor.run(cancelledInActor(clock));
  bool actorSaw = co_await std::move(inActor);
  probe->log.push_back(actorSaw ? "actor saw it" : "actor missed it");
  probe->finished = true;
}

// A task cancelled while it is suspended in an actor's operation: the operation's own awaits
// are cut short, and both go on.
Task<void> twoLongSleeps(Clock* clock, std::shared_ptr<Probe> probe) {
  auto sleeping = clock->sleep(3600s);
  co_await std::move(sleeping);
  // Starts after the cancellation. If only the await pending at that moment were cut short, this
  // sleep would carry the clock on by another 3600s.
  auto again = clock->sleep(3600s);
  co_await std::move(again);
  probe->log.push_back("operation done");
}

// The caller is suspended on the actor when the cancel comes. The cancellation has to reach the
// operation inside, let it end normally and still hold for the caller, whose own 5s sleep then
// costs nothing.
Task<void> callsIntoActor(Clock* clock, std::shared_ptr<Probe> probe) {
  auto op = probe->actor.run(twoLongSleeps(clock, probe));
  co_await std::move(op);
  auto after = clock->sleep(5s);
  co_await std::move(after);
  probe->finished = true;
}

TEST(CancellationTest, ACancelledTaskCarriesOnThroughEveryLaterAwait) {
  struct Case {
    std::string name;
    Task<void> (*task)(Clock*, std::shared_ptr<Probe>);
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"cancelled in its own sleep", awaitsAfterCancel,
       {"first sleep", "second sleep", "offload saw the flag", "actor saw it"}},
      {"cancelled inside an actor's operation", callsIntoActor, {"operation done"}},
  };
  // Each row gets its own context, clock and probe, so elapsed time counts from zero every time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    VirtualClock clock;
    auto probe = std::make_shared<Probe>(io.get_executor());
    TaskHandle handle = spawnCancellable(io.get_executor(), c.task(&clock, probe));
    spawnDetached(io.get_executor(), cancelAfter(&clock, 10s, handle));
    clock.run(io);
    EXPECT_TRUE(probe->finished);
    EXPECT_TRUE(handle.done());
    EXPECT_EQ(probe->log, c.log);
    EXPECT_EQ(clock.elapsed(), Duration(10s));  // no later sleep took any time
  }
}

Task<void> offloadInto(std::shared_ptr<std::vector<int>> out) {
  auto op = offload([] {
    std::this_thread::sleep_for(50ms);
    return 1;
  });
  int v = co_await std::move(op);
  out->push_back(v);
}

Task<void> sleepInto(Clock* clock, Duration d, std::shared_ptr<std::vector<int>> out) {
  auto sleeping = clock->sleep(d);
  co_await std::move(sleeping);
  out->push_back(2);
}

// The sleep needs 1s of virtual time, which could pass at once, while the offload takes 50ms of
// real time. The result {1, 2} therefore needs a clock that stands still while offloaded work is
// out.
TEST(VirtualClockTest, WaitsForOffloadedWorkBeforeMovingTime) {
  asio::io_context io;
  VirtualClock clock;
  auto log = std::make_shared<std::vector<int>>();
  spawnDetached(io.get_executor(), sleepInto(&clock, 1s, log));
  spawnDetached(io.get_executor(), offloadInto(log));
  clock.run(io);
  EXPECT_EQ(*log, (std::vector<int>{1, 2}));
}

// Keeps one offloaded call out for as long as the test holds the promise back. The lambda copies
// the shared_future, so the worker does not depend on the coroutine frame. A promise destroyed
// unset ends the wait too.
Task<int> blockedUntil(std::shared_future<void> release) {
  auto op = offload([release] {
    release.wait();
    return 1;
  });
  int v = co_await std::move(op);
  co_return v;
}

// Work out on one context does not hold the virtual time of another.
TEST(VirtualClockTest, CountsOffloadedWorkPerContext) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  asio::io_context busy;
  VirtualClock busyClock;
  bool busyDone = false;
  // Spawned with a completion handler because the test must learn when the task ends. The handler
  // refers to a local, so this context has to be drained before the test returns.
  asio::co_spawn(busy, blockedUntil(released), [&](std::exception_ptr, int) { busyDone = true; });
  // poll runs what is ready and returns without blocking: the task starts, hands out its work and
  // suspends, which brings the count to 1.
  busy.poll();
  EXPECT_EQ(offloadsInFlight(busy), 1u);

  asio::io_context idle;
  VirtualClock idleClock;
  idleClock.setOffloadPatience(2s);  // fails fast should it wait on the other context's work
  auto log = std::make_shared<std::vector<int>>();
  spawnDetached(idle.get_executor(), sleepInto(&idleClock, 10s, log));
  idleClock.run(idle);
  EXPECT_EQ(*log, (std::vector<int>{2}));
  EXPECT_EQ(offloadsInFlight(idle), 0u);

  release.set_value();
  busyClock.runUntil(busy, [&] { return busyDone; });
  EXPECT_TRUE(busyDone);
  EXPECT_EQ(offloadsInFlight(busy), 0u);
}

TEST(VirtualClockTest, AStuckOffloadFailsWithAMessage) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  asio::io_context io;
  VirtualClock clock;
  clock.setOffloadPatience(200ms);
  try {
    clock.runTask(io, blockedUntil(released));
    ADD_FAILURE() << "the stuck offload was not reported";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("offloaded call has not come back"), std::string::npos) << e.what();
  }
  // The exception leaves the call still out. Once released, it comes back during this second run,
  // and the count of 0 shows that the failure did not lose track of it.
  release.set_value();
  clock.run(io);
  EXPECT_EQ(offloadsInFlight(io), 0u);
}

// The io_context goes away while offloaded work is still out (a long transfer at quit): the
// work is told to stop, its completion is dropped with the context, and the pool thread that
// finishes later touches nothing of the context. Under AddressSanitizer any such touch fails.
struct Teardown {
  // The atomics are written by the pool thread and read by the test. The plain flags are written
  // by the coroutine, which runs and is destroyed on the test's own thread.
  std::atomic<bool> workEnded{false};
  std::atomic<bool> sawCancel{false};
  bool resumed = false;
  bool frameGone = false;
};

// As a local of the coroutine, it is destroyed with the frame even when the frame is never
// resumed, which makes that destruction visible.
struct FrameGuard {
  Teardown* t;
  ~FrameGuard() { t->frameGone = true; }
};

Task<void> offloadAcrossTeardown(std::shared_ptr<Teardown> t, std::shared_future<void> release) {
  // The raw pointer stays valid because the frame's own copy of t is a parameter, and parameters
  // are destroyed after locals.
  FrameGuard guard{t.get()};
  auto op = offloadCancellable([t, release](const std::atomic<bool>& cancelled) {
    release.wait();
    // Stored before workEnded, which the test waits for before it reads this value. The other way
    // round, the test could look too early.
    t->sawCancel = cancelled.load();
    t->workEnded = true;
  });
  co_await std::move(op);
  t->resumed = true;
}

// Covers both orders of teardown. With false the worker is still blocked when the context goes;
// with true its completion has been posted but never runs, since nothing polls the context again.
TEST(OffloadTest, DestroyingTheContextWithWorkOutIsClean) {
  for (bool workEndsFirst : {false, true}) {
    SCOPED_TRACE(workEndsFirst ? "work ended, completion still queued" : "work still running");
    auto t = std::make_shared<Teardown>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto io = std::make_unique<asio::io_context>();
    spawnDetached(io->get_executor(), offloadAcrossTeardown(t, released));
    io->poll();
    ASSERT_EQ(offloadsInFlight(*io), 1u);
    if (workEndsFirst) {
      release.set_value();
      // Waits for at most 1000 times 5ms, about 5s, and stops as soon as the work has ended.
      for (int i = 0; i < 1000 && !t->workEnded; ++i) std::this_thread::sleep_for(5ms);
      ASSERT_TRUE(t->workEnded);
      std::this_thread::sleep_for(50ms);  // lets the pool thread post its completion
    }
    io.reset();  // does not wait for the work
    EXPECT_TRUE(t->frameGone);
    EXPECT_FALSE(t->resumed);
    if (!workEndsFirst) {
      release.set_value();
      for (int i = 0; i < 1000 && !t->workEnded; ++i) std::this_thread::sleep_for(5ms);
      ASSERT_TRUE(t->workEnded);
      EXPECT_TRUE(t->sawCancel);  // the destroyed context told the work to stop
      std::this_thread::sleep_for(50ms);  // lets the pool thread finish with the dropped call
    }
    // Asked again because, when the work ends last, its completion comes after the earlier check.
    EXPECT_FALSE(t->resumed);
  }
}

TEST(OffloadTest, RunsOffTheCallingThreadAndCarriesValuesAndErrors) {
  asio::io_context io;
  VirtualClock clock;
  auto caller = std::this_thread::get_id();
  auto worker = clock.runTask(io, offload([] { return std::this_thread::get_id(); }));
  EXPECT_NE(worker, caller);
  EXPECT_THROW(clock.runTask(io, offload([]() -> int { throw std::runtime_error("boom"); })), std::runtime_error);
  // The closure owns a unique_ptr and cannot be copied, so this compiles only while offload moves
  // its callable all the way through.
  auto moveOnly = clock.runTask(io, offload([p = std::make_unique<int>(7)] { return *p; }));
  EXPECT_EQ(moveOnly, 7);
}

// The work looks at its flag every 10ms for at most 500 rounds, about 5s, so the test ends even if
// the flag is never raised.
Task<void> waitForCancelFlag(std::shared_ptr<bool> saw) {
  auto op = offloadCancellable([](const std::atomic<bool>& cancelled) {
    for (int i = 0; i < 500 && !cancelled; ++i) std::this_thread::sleep_for(10ms);
    return cancelled.load();
  });
  *saw = co_await std::move(op);
}

TEST(OffloadTest, CancellationRaisesTheFlagOfRunningWork) {
  asio::io_context io;
  auto sawCancel = std::make_shared<bool>(false);
  TaskHandle h = spawnCancellable(io.get_executor(), waitForCancelFlag(sawCancel));
  asio::steady_timer t(io, 30ms);
  t.async_wait([h](auto) { h.cancel(); });
  auto start = std::chrono::steady_clock::now();
  io.run();
  EXPECT_TRUE(*sawCancel);
  // Below the 5s or so that the loop takes without a cancel, so only a raised flag can meet it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// Two calls on one actor: the first sees the field the second changed while it was suspended.
struct Counter : std::enable_shared_from_this<Counter> {
  Counter(const Executor& ex, Clock& clock) : actor(ex), clock(clock) {}
  Actor actor;
  // Held by reference: the clock must outlive the counter and its suspended calls.
  Clock& clock;
  int value = 0;

  // shared_from_this works only on an object already owned by a shared_ptr and throws otherwise.
  // The pointer handed to the body keeps the counter alive while the body is suspended.
  Task<int> readAfterPause() { return actor.run(readAfterPauseBody(shared_from_this())); }
  Task<void> set(int v) { return actor.run(setBody(shared_from_this(), v)); }

 private:
  static Task<int> readAfterPauseBody(std::shared_ptr<Counter> self) {
    // Read before the pause, while value is read again after it: with set(5) run in between, the
    // result is 5 - 0 = 5. An actor that kept other calls out until this body ended would give 0.
    int before = self->value;
    auto sleeping = self->clock.sleep(1s);
    co_await std::move(sleeping);
    co_return self->value - before;
  }
  static Task<void> setBody(std::shared_ptr<Counter> self, int v) {
    self->value = v;
    co_return;
  }
};

Task<void> readInto(std::shared_ptr<Counter> counter, std::shared_ptr<int> out) {
  auto op = counter->readAfterPause();
  *out = co_await std::move(op);
}

Task<void> setTo(std::shared_ptr<Counter> counter, int v) {
  auto op = counter->set(v);
  co_await std::move(op);
}

TEST(ActorTest, FieldsChangedByAnotherCallAreSeenAfterAnAwait) {
  asio::io_context io;
  VirtualClock clock;
  auto counter = std::make_shared<Counter>(io.get_executor(), clock);
  auto seen = std::make_shared<int>(-1);
  // The reader has to start first. After setTo, it would find 5 both times and report 0.
  spawnDetached(io.get_executor(), readInto(counter, seen));
  spawnDetached(io.get_executor(), setTo(counter, 5));
  clock.run(io);
  EXPECT_EQ(*seen, 5);
}

Task<void> passGate(AsyncGate* gate, Clock* clock, int id, Duration hold, Log log) {
  auto entering = gate->enter();
  // Nothing else here leaves the gate, so the pass must live to the end of the body. It is
  // released after "out" is logged, which keeps the next "in" behind it.
  auto pass = co_await std::move(entering);
  log->push_back("in " + std::to_string(id));
  auto sleeping = clock->sleep(hold);
  co_await std::move(sleeping);
  log->push_back("out " + std::to_string(id));
}

// The first three callers ask at the same time and, served in turn, leave at 30s, 50s and 60s. Let
// in together, they would leave in the order 3, 2, 1.
TEST(AsyncGateTest, ServesWaitersOneAtATimeInArrivalOrder) {
  asio::io_context io;
  VirtualClock clock;
  AsyncGate gate;
  auto log = newLog();
  // The later callers hold the gate for less time, so any overtaking would show.
  spawnDetached(io.get_executor(), passGate(&gate, &clock, 1, 30s, log));
  spawnDetached(io.get_executor(), passGate(&gate, &clock, 2, 20s, log));
  spawnDetached(io.get_executor(), passGate(&gate, &clock, 3, 10s, log));
  clock.run(io);
  EXPECT_EQ(*log, (std::vector<std::string>{"in 1", "out 1", "in 2", "out 2", "in 3", "out 3"}));
  // The gate opens again once everyone has left.
  spawnDetached(io.get_executor(), passGate(&gate, &clock, 4, 1s, log));
  clock.run(io);
  EXPECT_EQ(log->back(), "out 4");
}

}  // namespace
}  // namespace tovi
