/*
 * Builds job operations that answer from scripted queues. `deps` binds them to one shared fake;
 * most record the call first, some then spend virtual time, and the reply is taken last, so
 * `onCall` can still change the reply to the call it was told of. `now` reads the clock and leaves
 * no trace.
 */
#include "kit/fake_job_deps.h"

#include <array>
#include <utility>

namespace tovi::testing {
namespace {

using Fake = std::shared_ptr<FakeJobDeps>;

// Both arguments deduce `T`, so the fallback must have the queue's exact element type. With true
// queued and a false fallback, the first call gives true and later ones false.
template <class T>
T take(std::deque<T>& queue, T fallback) {
  if (queue.empty()) return fallback;
  T value = std::move(queue.front());
  queue.pop_front();
  return value;
}

// Returns without sleeping when the operation has no entry in `takes` or a zero one. Holding
// `fake` by value keeps it alive through the sleep.
Task<void> spend(Fake fake, std::string op) {
  auto it = fake->takes.find(op);
  if (it == fake->takes.end() || it->second <= Duration::zero()) co_return;
  auto sleeping = fake->clock.sleep(it->second);
  co_await std::move(sleeping);
}

Task<Turn> onAsk(Fake fake, TurnRequest request) {
  fake->record("ask " + std::to_string(request.turn));
  fake->requests.push_back(request);
  auto spending = spend(fake, "ask");
  co_await std::move(spending);
  // Taken after the time is spent, so replies queued while the call was under way still count.
  co_return take(fake->turns, fake->turnDefault);
}

Task<std::vector<MacApp>> onApps(Fake fake) {
  fake->record("apps");
  auto spending = spend(fake, "apps");
  co_await std::move(spending);
  co_return take(fake->appLists, fake->apps);
}

Task<std::optional<MacResult>> onRun(Fake fake, std::vector<MacAction> actions) {
  std::string call = "run ";
  for (std::size_t i = 0; i < actions.size(); ++i) call += (i ? ", " : "") + describe(actions[i]);
  fake->record(call);
  fake->batches.push_back(actions);
  auto spending = spend(fake, "run");
  co_await std::move(spending);
  co_return take(fake->results, fake->resultDefault);
}

Task<bool> onKnowsFront(Fake fake, std::string app) {
  fake->record("knowsFront " + app);
  co_return take(fake->knowsFront, true);
}

Task<bool> onStillInFront(Fake fake, std::string app) {
  fake->record("stillInFront " + app);
  co_return take(fake->inFront, true);
}

Task<bool> onStillOnPage(Fake fake, std::string app, std::string ref) {
  fake->record("stillOnPage " + app + " " + ref);
  co_return take(fake->onPage, true);
}

Task<std::optional<bool>> onStands(Fake fake, std::string askId) {
  fake->record("stands " + askId);
  auto spending = spend(fake, "stands");
  co_await std::move(spending);
  co_return take(fake->standing, fake->standingDefault);
}

Task<std::optional<bool>> onAnswer(Fake fake, std::string askId) {
  fake->record("answer " + askId);
  auto spending = spend(fake, "answer");
  co_await std::move(spending);
  // There is no default to set here: once the queue is empty, the answer is nullopt.
  co_return take(fake->decisions, std::optional<bool>());
}

Task<bool> onPaused(Fake fake) {
  fake->record("paused");
  // The flag is read after recording, so an `onCall` that sets it affects this very check. Checks
  // like this one take no virtual time, whatever `takes` says.
  co_return take(fake->pausedReplies, fake->pausedFlag);
}

Task<bool> onStopped(Fake fake) {
  fake->record("stopped");
  co_return take(fake->stoppedReplies, fake->stoppedFlag);
}

Task<bool> onChanging(Fake fake) {
  fake->record("changing");
  co_return take(fake->changingReplies, true);
}

Task<void> onWait(Fake fake, Duration d) {
  fake->record("wait " + describe(d));
  // The requested duration is the whole cost; `takes` is not consulted for waits.
  auto sleeping = fake->clock.sleep(d);
  co_await std::move(sleeping);
}

}  // namespace

void FakeJobDeps::record(std::string call) {
  // Traced first, so `onCall` finds the call as the last line of `trace`.
  trace.push_back(call);
  if (onCall) onCall(call);
}

JobDeps FakeJobDeps::deps(Fake fake) {
  JobDeps deps;
  // The lambdas only forward to free coroutines, whose parameters live in the coroutine's own
  // frame. A lambda that was itself a coroutine would reach `fake` through the closure, which may
  // be gone when it resumes.
  deps.ask = [fake](TurnRequest request) { return onAsk(fake, std::move(request)); };
  deps.apps = [fake] { return onApps(fake); };
  deps.run = [fake](std::vector<MacAction> actions) { return onRun(fake, std::move(actions)); };
  deps.knowsFront = [fake](std::string app) { return onKnowsFront(fake, std::move(app)); };
  deps.stillInFront = [fake](std::string app) { return onStillInFront(fake, std::move(app)); };
  deps.stillOnPage = [fake](std::string app, std::string ref) {
    return onStillOnPage(fake, std::move(app), std::move(ref));
  };
  deps.stands = [fake](std::string askId) { return onStands(fake, std::move(askId)); };
  deps.answer = [fake](std::string askId) { return onAnswer(fake, std::move(askId)); };
  deps.paused = [fake] { return onPaused(fake); };
  deps.stopped = [fake] { return onStopped(fake); };
  deps.changing = [fake] { return onChanging(fake); };
  deps.isBrowser = [fake](std::string app) {
    fake->record("isBrowser " + app);
    return fake->browsers.count(app) > 0;
  };
  deps.now = [fake] { return fake->clock.now(); };
  deps.wait = [fake](Duration d) { return onWait(fake, d); };
  return deps;
}

std::string describe(const MacAction& action) {
  // The variant's index picks the name, so this order must match the alternatives of
  // `action.value`: index 0 reads "read" and index 7 "click". A new alternative needs its entry at
  // the same position.
  static constexpr std::array<const char*, 15> kinds = {
      "read",  "find",         "wait_for", "open_app", "open_url",  "open_file", "scroll",   "click",
      "double_click", "check", "select",   "type",     "set_value", "press_key", "list_apps"};
  std::string out = kinds[action.value.index()];
  if (auto app = action.bundleId()) out += " " + *app;
  return out;
}

std::string describe(Duration d) {
  // The cast drops anything below a millisecond. 2000 ms gives "2s", 1500 ms gives "1500ms", and
  // zero gives "0s".
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  return std::to_string(ms) + "ms";
}

}  // namespace tovi::testing
