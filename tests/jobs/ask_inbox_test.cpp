/*
 * Drives AskInbox waits in virtual time and checks which decision ends each one, and at what
 * moment. A wait can end through a decision pushed with put, a reply from the polling callback,
 * its time limit, close, or cancellation of the waiting task. Coroutines spawned on one io_context
 * act as waiter, pusher and closer, and share the inbox, the clock and a scripted Server. Outcomes
 * land in a shared Waited record, which the test reads after the clock has run. The expected times
 * rest on looks 0.25 s apart and on polls 2 s apart during the first minute.
 */
#include "jobs/ask_inbox.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <thread>

#include "kit/virtual_clock.h"

namespace tovi {
namespace {

using testing::VirtualClock;
using namespace std::chrono_literals;

// The interval the waits pass in. It shows only past the first minute: polls come at 2, 4 and so
// on to 60 s, then at 90 s.
constexpr Duration every = 30s;

// The server's side of the polls: answers in order (then nullopt), each taking `takes`.
struct Server {
  // Keeps a reference, so the clock must outlive every Server and every poll still running on it.
  explicit Server(Clock& clock) : clock(clock) {}
  Clock& clock;
  // An empty reply and Decision::none differ: nullopt leaves the wait polling, while none ends it
  // without a decision.
  std::deque<std::optional<Decision>> replies;
  Duration takes = Duration::zero();
  std::vector<Duration> askedAt;  // since the clock was made
};

// Takes the shared_ptr by value, so the coroutine frame keeps the server alive while it is
// suspended. The time is noted on entry, before the simulated transfer, so askedAt holds the start
// of each poll and not its end.
Task<std::optional<Decision>> poll(std::shared_ptr<Server> server, VirtualClock* clock) {
  server->askedAt.push_back(clock->elapsed());
  // With takes at zero the poll doesn't sleep at all, so it adds no pause of its own to a wait
  // under test.
  if (server->takes > Duration::zero()) {
    auto sleeping = server->clock.sleep(server->takes);
    co_await std::move(sleeping);
  }
  if (server->replies.empty()) co_return std::nullopt;
  std::optional<Decision> reply = server->replies.front();
  server->replies.pop_front();
  co_return reply;
}

// A nullopt result alone can't tell a wait that ended without a decision from one still going;
// finished tells them apart.
struct Waited {
  bool finished = false;
  std::optional<bool> result;
  Duration at{};
};

// Its arguments are held by value in the coroutine frame, apart from the clock, which must outlive
// the task. finished is set last, so a test that runs until it is true finds result and at already
// filled in.
Task<void> waitInto(std::shared_ptr<AskInbox> inbox, std::string askId, Duration limit, AskInbox::Asking asking,
                    VirtualClock* clock, std::shared_ptr<Waited> out) {
  auto waiting = inbox->wait(std::move(askId), limit, every, std::move(asking));
  out->result = co_await std::move(waiting);
  out->at = clock->elapsed();
  out->finished = true;
}

// The delay counts from when this task starts, not from when the test began. The put therefore
// lands at that moment, and a wait under way sees it at a later look.
Task<void> putLater(std::shared_ptr<AskInbox> inbox, VirtualClock* clock, Duration after, std::string askId,
                    Decision decision) {
  auto sleeping = clock->sleep(after);
  co_await std::move(sleeping);
  auto putting = inbox->put(std::move(askId), decision);
  co_await std::move(putting);
}

Task<void> closeLater(std::shared_ptr<AskInbox> inbox, VirtualClock* clock, Duration after) {
  auto sleeping = clock->sleep(after);
  co_await std::move(sleeping);
  auto closing = inbox->close();
  co_await std::move(closing);
}

class AskInboxTest : public ::testing::Test {
 protected:
  // The inbox and the server are built from io and clock, so these two must stay declared above
  // them. Members are also destroyed in reverse order, which lets both go before the clock they
  // use.
  asio::io_context io;
  VirtualClock clock;
  std::shared_ptr<AskInbox> inbox = AskInbox::make(io.get_executor(), clock);
  std::shared_ptr<Server> server = std::make_shared<Server>(clock);

  AskInbox::Asking asking() {
    // Captures a copy of the shared pointer and a plain clock pointer rather than this, so the
    // callback shares ownership of the server, while the clock is still the fixture's.
    auto s = server;
    VirtualClock* c = &clock;
    return [s, c] { return poll(s, c); };
  }
  // Starts a wait for `askId`; its outcome fills the returned record.
  std::shared_ptr<Waited> startWait(const std::string& askId, Duration limit = 7200s) {
    auto out = std::make_shared<Waited>();
    spawnDetached(io.get_executor(), waitInto(inbox, askId, limit, asking(), &clock, out));
    return out;
  }
  void put(const std::string& askId, Decision d, Duration after = Duration::zero()) {
    spawnDetached(io.get_executor(), putLater(inbox, &clock, after, askId, d));
  }
};

TEST_F(AskInboxTest, PushedDecisionsBeforeDuringAndAfterAWait) {
  // Before: given at once, and taken.
  put("a1", Decision::yes);
  // Lets the put finish before the wait starts, so the decision is already stored at the wait's
  // first look.
  clock.run(io);
  auto before = startWait("a1", 10s);
  clock.runUntil(io, [&] { return before->finished; });
  EXPECT_EQ(before->result, true);
  EXPECT_EQ(before->at, Duration::zero());
  // A stored decision ends the wait before any poll is due; the first would come at 2 s.
  EXPECT_TRUE(server->askedAt.empty());

  // During: seen at the next look, within 0.25 s.
  auto during = startWait("a2");
  // The extra 10 ms puts the push between two looks: the one at 100 s misses it and the next, at
  // 100.25 s, returns it. The polls made meanwhile find no scripted reply and so leave the wait
  // going.
  put("a2", Decision::no, 100s + 10ms);
  clock.run(io);
  EXPECT_EQ(during->result, false);
  EXPECT_EQ(during->at - before->at, Duration(100250ms));

  // After: the wait has run out; the late decision waits for the next wait on its id.
  auto start = clock.elapsed();
  auto missed = startWait("a3", 10s);
  // Comes 10 s after the wait's limit, with nobody waiting. One run covers both the timeout and
  // the late put, because the clock runs on for the sleeping putLater.
  put("a3", Decision::yes, 20s);
  clock.run(io);
  EXPECT_EQ(missed->result, std::nullopt);
  EXPECT_EQ(missed->at - start, Duration(10s));
  auto later = startWait("a3", 10s);
  clock.run(io);
  EXPECT_EQ(later->result, true);
}

// Both decisions are stored before any wait starts. The second wait on a1 must use up its full 10
// s, which shows that the first removed the entry, while a2 is still there afterwards.
TEST_F(AskInboxTest, ADecisionIsTakenOnceAndOnlyForItsId) {
  put("a1", Decision::yes);
  put("a2", Decision::no);
  clock.run(io);
  auto first = startWait("a1", 10s);
  clock.run(io);
  EXPECT_EQ(first->result, true);
  auto again = startWait("a1", 10s);
  clock.run(io);
  EXPECT_EQ(again->result, std::nullopt);  // gone: the wait ran out
  EXPECT_EQ(again->at - first->at, Duration(10s));
  auto other = startWait("a2", 10s);
  clock.run(io);
  EXPECT_EQ(other->result, false);  // untouched by the waits for a1
}

// The time matters here as much as the result: a wait that ignored the stored none would also give
// nullopt, but 10 s later.
TEST_F(AskInboxTest, NoneIsNoDecision) {
  put("a1", Decision::none);
  clock.run(io);
  auto w = startWait("a1", 10s);
  clock.run(io);
  EXPECT_EQ(w->result, std::nullopt);
  EXPECT_EQ(w->at, Duration::zero());
}

// Polls start 2 s apart and take no time here, so a reply on poll n ends the wait at 2n seconds:
// the third gives 6 s. The poll count shows that asking stops with the deciding reply.
TEST_F(AskInboxTest, APollThatAnswersFirst) {
  struct Case {
    std::string name;
    std::deque<std::optional<Decision>> replies;
    std::optional<bool> result;
    Duration at;
    std::size_t polls;
  };
  const std::vector<Case> cases = {
      {"yes on the first poll, 2 s in", {Decision::yes}, true, 2s, 1},
      {"no on the third poll", {std::nullopt, std::nullopt, Decision::no}, false, 6s, 3},
      // The server no longer knows the job: no decision, at once.
      {"none on the first poll", {Decision::none}, std::nullopt, 2s, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These locals hide the fixture's members, so each case starts at time zero with an empty
    // inbox and its own replies.
    asio::io_context io;
    VirtualClock clock;
    auto inbox = AskInbox::make(io.get_executor(), clock);
    auto server = std::make_shared<Server>(clock);
    server->replies = c.replies;
    auto out = std::make_shared<Waited>();
    VirtualClock* vc = &clock;
    spawnDetached(io.get_executor(), waitInto(inbox, "a1", 7200s, [server, vc] { return poll(server, vc); }, vc, out));
    clock.run(io);
    EXPECT_EQ(out->result, c.result);
    EXPECT_EQ(out->at, c.at);
    EXPECT_EQ(server->askedAt.size(), c.polls);
  }
}

// The poll goes out at 2 s and its reply arrives at 2.05 s. In the first case yes is stored then,
// and the push at 2.06 s overwrites it with no. In the second the push stores yes at 2.01 s and
// the reply of no leaves it alone. Both waits end at the look at 2.25 s, after both decisions are
// in, so the outcome depends on their source and not on which came last.
TEST_F(AskInboxTest, PushedDecisionsWinOverPolledOnes) {
  // The poll at 2 s takes 50 ms; the push lands while it is out.
  struct Case {
    std::string name;
    Decision polled;
    Decision pushed;
    Duration pushAt;
    bool result;
  };
  const std::vector<Case> cases = {
      {"a push replaces a stored poll", Decision::yes, Decision::no, 2060ms, false},
      {"a poll never replaces a stored push", Decision::no, Decision::yes, 2010ms, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    VirtualClock clock;
    auto inbox = AskInbox::make(io.get_executor(), clock);
    auto server = std::make_shared<Server>(clock);
    server->replies = {c.polled};
    server->takes = 50ms;
    auto out = std::make_shared<Waited>();
    VirtualClock* vc = &clock;
    spawnDetached(io.get_executor(), waitInto(inbox, "a1", 7200s, [server, vc] { return poll(server, vc); }, vc, out));
    spawnDetached(io.get_executor(), putLater(inbox, vc, c.pushAt, "a1", c.pushed));
    clock.run(io);
    EXPECT_EQ(out->result, c.result);
    EXPECT_EQ(out->at, Duration(2250ms));
  }
}

TEST_F(AskInboxTest, PollsEveryTwoSecondsForAMinuteThenAtTheInterval) {
  auto w = startWait("a1", 100s);
  clock.run(io);
  EXPECT_EQ(w->result, std::nullopt);
  EXPECT_EQ(w->at, Duration(100s));
  std::vector<Duration> expected;
  // Thirty polls, at 2, 4 and so on to 60 s. The one at 90 s follows a 30 s pause, and the next
  // would fall at 120 s, past the 100 s limit.
  for (int s = 2; s <= 60; s += 2) expected.push_back(std::chrono::seconds(s));
  expected.push_back(90s);
  EXPECT_EQ(server->askedAt, expected);
  // The end of the wait must also wake and end the polling side; a sleep left behind would keep
  // the clock running to 120 s.
  EXPECT_EQ(clock.sleepers(), 0u);
  EXPECT_EQ(clock.elapsed(), Duration(100s));  // the poll sleeping towards 120 s was cut short
}

// Each poll takes 1.5 s and the 2 s pause starts after it: 2 s, then 2 + 1.5 + 2 = 5.5 s, then 9
// s. A fourth would start at 12.5 s, past the limit of 10 s.
TEST_F(AskInboxTest, EachIntervalRunsFromTheEndOfThePreviousPoll) {
  server->takes = 1500ms;
  auto w = startWait("a1", 10s);
  clock.run(io);
  EXPECT_EQ(server->askedAt, (std::vector<Duration>{2s, 5500ms, 9s}));
}

TEST_F(AskInboxTest, CloseEndsWaitsForGood) {
  put("a2", Decision::yes);
  auto w = startWait("a1");
  spawnDetached(io.get_executor(), closeLater(inbox, &clock, 5s + 10ms));
  clock.run(io);
  EXPECT_EQ(w->result, std::nullopt);
  // The close at 5.01 s is noticed at the next look, like a push, and not at the moment it
  // happens.
  EXPECT_EQ(w->at, Duration(5250ms));
  // A later wait ends at once, even for an id that holds a decision.
  auto later = startWait("a2");
  clock.run(io);
  EXPECT_EQ(later->result, std::nullopt);
  EXPECT_EQ(later->at, w->at);
  EXPECT_EQ(server->askedAt.size(), 2u);  // 2 s and 4 s into the first wait; none after
}

// Cancelling cuts the sleep short: the wait ends at 5.1 s, when cancel is called, and not at the
// look due at 5.25 s. It ends by returning nullopt, so waitInto carries on and still fills in its
// record.
TEST_F(AskInboxTest, CancellingTheWaiterEndsTheWaitAndItsPolls) {
  auto out = std::make_shared<Waited>();
  TaskHandle waiter = spawnCancellable(io.get_executor(), waitInto(inbox, "a1", 7200s, asking(), &clock, out));
  // The lambda captures nothing and gets its handle and clock as parameters, which live in the
  // coroutine frame. Captures would live in the temporary lambda, gone by the time the sleep ends.
  spawnDetached(io.get_executor(), [](TaskHandle h, VirtualClock* c) -> Task<void> {
    auto sleeping = c->sleep(5s + 100ms);
    co_await std::move(sleeping);
    h.cancel();
  }(waiter, &clock));
  clock.run(io);
  EXPECT_TRUE(out->finished);
  EXPECT_EQ(out->result, std::nullopt);
  EXPECT_EQ(out->at, Duration(5100ms));
  EXPECT_EQ(server->askedAt.size(), 2u);
  EXPECT_EQ(clock.sleepers(), 0u);
}

// A wait that looks, or polls, with no pause in between still suspends at every look, so the
// put that comes after it gets in.
TEST_F(AskInboxTest, AWaitWithNoPauseBetweenLooksLetsOthersRun) {
  // A negative interval must behave like zero. The decision has to arrive with virtual time still
  // at zero, so neither the 10 s limit nor any sleep can be what let the put in.
  for (Duration none : {Duration::zero(), Duration(-1s)}) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(none).count());
    asio::io_context io;
    VirtualClock clock;
    auto inbox = AskInbox::make(io.get_executor(), clock);
    auto server = std::make_shared<Server>(clock);
    auto out = std::make_shared<Waited>();
    VirtualClock* vc = &clock;
    auto waiting = [](std::shared_ptr<AskInbox> in, Duration every, std::shared_ptr<Server> s, VirtualClock* c,
                      std::shared_ptr<Waited> o) -> Task<void> {
      auto op = in->wait("a1", 10s, every, [s, c] { return poll(s, c); });
      o->result = co_await std::move(op);
      o->finished = true;
    };
    spawnDetached(io.get_executor(), waiting(inbox, none, server, vc, out));
    spawnDetached(io.get_executor(), putLater(inbox, vc, Duration::zero(), "a1", Decision::yes));
    ASSERT_TRUE(clock.runUntil(io, [&] { return out->finished; }));
    EXPECT_EQ(out->result, true);
    EXPECT_EQ(clock.elapsed(), Duration::zero());
  }
}

// A request in flight when the wait ends is cancelled through the flag its transfer watches.
// (Virtual time stands still while real work is out, so the wait is ended by cancelling it.)
TEST_F(AskInboxTest, ARequestInFlightIsCancelledWhenTheWaitEnds) {
  auto inFlight = std::make_shared<std::atomic<bool>>(false);
  auto sawCancel = std::make_shared<std::atomic<bool>>(false);
  auto calls = std::make_shared<int>(0);
  // The outer lambda hands its captures as parameters to a coroutine that captures nothing, so a
  // running poll doesn't depend on the callback object staying alive. The two flags are atomic
  // because the transfer runs on another thread; the counter is a plain int because it is raised
  // outside the offloaded part.
  AskInbox::Asking slow = [inFlight, sawCancel, calls]() -> Task<std::optional<Decision>> {
    return [](std::shared_ptr<std::atomic<bool>> busy, std::shared_ptr<std::atomic<bool>> saw,
              std::shared_ptr<int> n) -> Task<std::optional<Decision>> {
      ++*n;
      auto transfer = offloadCancellable([busy, saw](const std::atomic<bool>& cancelled) {
        busy->store(true);
        // Up to 4000 sleeps of 5 ms, about 20 s of real time, unless the flag is raised. The bound
        // lets the test end, and fail, if the cancellation doesn't get through.
        for (int i = 0; i < 4000 && !cancelled; ++i) std::this_thread::sleep_for(5ms);
        saw->store(cancelled.load());
        return std::optional<Decision>(Decision::no);
      });
      std::optional<Decision> reply = co_await std::move(transfer);
      co_return reply;
    }(inFlight, sawCancel, calls);
  };
  auto out = std::make_shared<Waited>();
  TaskHandle waiter = spawnCancellable(io.get_executor(), waitInto(inbox, "a1", 7200s, slow, &clock, out));
  auto realStart = std::chrono::steady_clock::now();
  // Cancelling sooner could stop the wait before its poll had begun; this makes sure the transfer
  // is really under way.
  ASSERT_TRUE(clock.runUntil(io, [&] { return inFlight->load(); }));
  waiter.cancel();
  // Drives the loop until the cancelled transfer has come back, so sawCancel is settled before it
  // is checked.
  clock.run(io);
  EXPECT_EQ(out->result, std::nullopt);
  EXPECT_EQ(out->at, Duration(2s));
  EXPECT_TRUE(sawCancel->load());
  EXPECT_EQ(*calls, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, 10s);  // the transfer alone would take 20 s
  // The polled "no" that came back after the cancel was not stored.
  auto next = startWait("a1", 1s);
  // A limit of 1 s ends before the first poll at 2 s, so a result here could come only from a
  // decision left in the inbox.
  clock.run(io);
  EXPECT_EQ(next->result, std::nullopt);
  EXPECT_EQ(*calls, 1);
}

}  // namespace
}  // namespace tovi
