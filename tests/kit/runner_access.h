/*
 * Forwards calls into a CommandRunner and holds no state of its own. The field accessors and the
 * plain functions touch the runner directly in the calling thread. The operations that return a
 * Task take another path: the runner's method makes the task, onActor wraps it with keep, which
 * holds a share of the runner, and the runner's actor is given the wrapped task to run. A caller
 * therefore gets a single task to run to its end, for instance on the rig's virtual clock. The
 * runner passed in must not be null, since it is dereferenced at once.
 */
#pragma once
// The tests' way into the runner's private side: its memory fields, its private operations run
// on its actor (each call keeps the runner alive until it ends), and the test-only batch body.
//
//   auto result = rig.run(RunnerAccess::read(runner, notes, ReadView{}, std::nullopt));
//   EXPECT_TRUE(RunnerAccess::inFront(*runner).contains("com.apple.Notes"));
//   RunnerAccess::replaceBatch(*runner, [](auto...) -> Task<MacResult> { co_return MacResult::Done{}; });
//
// Every private operation has an accessor below; an accessor of an operation not yet defined
// links only once a test calls it.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runner/command_runner.h"

namespace tovi {

// Access to private members rests on friendship with this exact name, tovi::RunnerAccess, so
// renaming the struct or moving it into another namespace such as tovi::testing would stop it
// compiling.
struct RunnerAccess {
  using R = CommandRunner;
  using Runner = std::shared_ptr<CommandRunner>;

  // The memory.
  static auto& onBlockedSite(R& r) { return r.onBlockedSite; }
  // The auto& accessors hand out the runner's own field, not a copy. A test can set up state by
  // assigning through them, the change takes effect at once and without the actor, and the
  // reference must not outlive the runner.
  static auto& untold(R& r) { return r.untold; }
  static auto& sitesShown(R& r) { return r.sitesShown; }
  static auto& inPage(R& r) { return r.inPage; }
  static auto& homes(R& r) { return r.homes; }
  static auto& inFront(R& r) { return r.inFront; }
  static auto& latest(R& r) { return r.latest; }
  static auto& withheldValues(R& r) { return r.withheldValues; }
  static auto& halted(R& r) { return r.halted; }
  static auto& generation(R& r) { return r.generation; }
  static auto& started(R& r) { return r.started; }
  // This one and the two below return by value from a const runner, so a test can read the numbers
  // but cannot change them here.
  static int waits(const R& r) { return r.waits; }
  static int loadAttempts(const R& r) { return r.loadAttempts; }
  static Duration waitLimit(const R& r) { return r.waitLimit; }

  // Test-only: run() hands its batches to `body` instead of the batch executor.
  static void replaceBatch(R& r, R::BatchBody body) { r.batchBody = std::move(body); }

  // Runs `body` on the runner's actor, keeping the runner alive meanwhile.
  template <class T>
  static Task<T> onActor(Runner r, Task<T> body) {
    // This is a plain function, so its own r is gone soon after it returns. The copy passed to
    // keep is the one that lasts as long as the work; without it, a test that drops its pointer
    // could leave the task running on a destroyed runner.
    return r->actor.run(keep(r, std::move(body)));
  }

  // Reading windows.
  static Task<R::LookedRead> lookedRead(Runner r, RunningApp app, ReadView view, std::optional<int> attempts) {
    // The wrappers below share this two-step form. The first step calls the private method through
    // r and names the task it returns; the second hands that task on together with a copy of r.
    // The wrapper itself awaits nothing, so the result comes only when the returned task is run.
    auto body = r->lookedRead(std::move(app), std::move(view), attempts);
    return onActor(r, std::move(body));
  }
  static Task<R::ReadResult> read(Runner r, RunningApp app, ReadView view, std::optional<int> attempts) {
    auto body = r->read(std::move(app), std::move(view), attempts);
    return onActor(r, std::move(body));
  }
  static Task<R::Searched> search(Runner r, RunningApp app, std::string text, std::optional<std::string> role,
                                  std::optional<int> attempts) {
    // text and role both accept a string, so swapping them at the call compiles; the text comes
    // first, and std::nullopt passes no role.
    auto body = r->search(std::move(app), std::move(text), std::move(role), attempts);
    return onActor(r, std::move(body));
  }
  static Task<R::Page> page(Runner r, std::vector<std::optional<WindowLook>> looks) {
    auto body = r->page(std::move(looks));
    return onActor(r, std::move(body));
  }
  static Task<R::Page> judge(Runner r, RunningApp app, std::vector<std::optional<WindowLook>> looks, bool front) {
    auto body = r->judge(std::move(app), std::move(looks), front);
    return onActor(r, std::move(body));
  }
  static Task<bool> refusesAddress(Runner r, std::string address) {
    auto body = r->refusesAddress(std::move(address));
    return onActor(r, std::move(body));
  }
  static R::ReadResult remember(R& r, const RunningApp& app, const AgentSnapshot& snapshot, bool replace, int pages,
                                std::optional<R::Home> home, std::optional<R::Home> surface,
                                std::optional<Matching> matching) {
    // A direct call, finished before it returns, and so app and snapshot can be plain references.
    // It does not go through the actor, so call it while no task of the runner is under way.
    return r.remember(app, snapshot, replace, pages, std::move(home), std::move(surface), std::move(matching));
  }
  static std::optional<R::Home> homeOf(const std::optional<WindowLook>& look) { return R::homeOf(look); }
  static AgentSnapshot titled(AgentSnapshot snapshot, const std::optional<WindowLook>& look) {
    return R::titled(std::move(snapshot), look);
  }
  // Like homeOf and titled, this is a static function of the runner's class: it needs no runner
  // and depends on none of its fields.
  static std::optional<RunningApp> uniqueApp(std::string_view bundleId, const std::vector<RunningApp>& running) {
    return R::uniqueApp(bundleId, running);
  }

  // The batch executor.
  static Task<MacResult> runAlone(Runner r, std::vector<MacAction> steps, R::AllowanceCheck allowance,
                                  R::RunningCheck running, R::PauseCheck paused) {
    // The three checks are moved into the runner's method, so whatever they capture by reference
    // must live until the returned task has ended.
    auto body = r->runAlone(std::move(steps), std::move(allowance), std::move(running), std::move(paused));
    return onActor(r, std::move(body));
  }

  // Element actions.
  static Task<DriverOutcome> perform(Runner r, MacAction step, RunningApp app, R::PauseCheck paused) {
    auto body = r->perform(std::move(step), std::move(app), std::move(paused));
    return onActor(r, std::move(body));
  }
  static MacResult outcomeFailure(const R& r, const DriverOutcome& outcome, int index, std::string_view app = {},
                                  std::string_view ref = {}) {
    // app and ref are views and may be left out, in which case empty ones are passed on; the
    // strings behind them need to last only for this call.
    return r.outcomeFailure(outcome, index, app, ref);
  }
  static MacResult unknownElement(const R& r, int index, const std::string& bundleId) {
    return r.unknownElement(index, bundleId);
  }
  static std::vector<MacApp> listApps(const R& r, const Allowance& allowance, const std::vector<RunningApp>& running) {
    return r.listApps(allowance, running);
  }

  // Typing into fields.
  static Task<DriverOutcome> typeInPage(Runner r, RunningApp app, std::string ref, std::string text, bool replacing) {
    auto body = r->typeInPage(std::move(app), std::move(ref), std::move(text), replacing);
    return onActor(r, std::move(body));
  }
  static Task<std::optional<WindowLook>> keyboardIsIn(Runner r, RunningApp app, std::string ref) {
    // The answer is an optional WindowLook, not a bool like that of keyboardStays, so test
    // has_value() first and then read the look.
    auto body = r->keyboardIsIn(std::move(app), std::move(ref));
    return onActor(r, std::move(body));
  }
  static Task<DriverOutcome> takeKeyboard(Runner r, RunningApp app, std::string ref) {
    auto body = r->takeKeyboard(std::move(app), std::move(ref));
    return onActor(r, std::move(body));
  }
  static Task<bool> keyboardStays(Runner r, RunningApp app, std::string ref) {
    auto body = r->keyboardStays(std::move(app), std::move(ref));
    return onActor(r, std::move(body));
  }
  static Task<bool> focusIsInFrame(Runner r, RunningApp app) {
    auto body = r->focusIsInFrame(std::move(app));
    return onActor(r, std::move(body));
  }
  static Task<bool> focusIsInPage(Runner r, RunningApp app) {
    auto body = r->focusIsInPage(std::move(app));
    return onActor(r, std::move(body));
  }

  // Choosing from lists.
  static Task<DriverOutcome> choose(Runner r, RunningApp app, std::string ref, std::string option) {
    auto body = r->choose(std::move(app), std::move(ref), std::move(option));
    return onActor(r, std::move(body));
  }
  static Task<DriverOutcome> step(Runner r, RunningApp app, std::string ref, std::string to, std::string before,
                                  WindowLook look) {
    // ref, to and before are three strings in a row, so the compiler will not notice a wrong
    // order: the element's ref first, then to, then before.
    auto body = r->step(std::move(app), std::move(ref), std::move(to), std::move(before), std::move(look));
    return onActor(r, std::move(body));
  }
  static Task<std::optional<std::string>> changed(Runner r, std::string ref, std::string from) {
    auto body = r->changed(std::move(ref), std::move(from));
    return onActor(r, std::move(body));
  }
  static Task<std::optional<std::string>> steady(Runner r, std::string ref, std::optional<std::string> expected) {
    auto body = r->steady(std::move(ref), std::move(expected));
    return onActor(r, std::move(body));
  }

  // Helpers of the memory.
  static std::optional<MacNode> nodeOf(const R& r, const std::string& bundleId, const std::string& ref) {
    return r.nodeOf(bundleId, ref);
  }
  static std::optional<MacSnapshot> latestSnapshot(const R& r, const std::string& bundleId) {
    // Returns a copy, so changing it leaves the runner's memory as it was; use latest() to change
    // what the runner holds.
    return r.latestSnapshot(bundleId);
  }
  static bool isSecretField(const R& r, const std::string& bundleId, const std::string& ref) {
    return r.isSecretField(bundleId, ref);
  }

 private:
  // This has to be a coroutine: its parameters are moved into the frame, which lasts until the
  // task ends. A plain function that passed body on would let go of r on return, before the work
  // had run.
  template <class T>
  static Task<T> keep([[maybe_unused]] Runner r, Task<T> body) {  // r lives in the frame
    // A void task gives no value to store, and a variable of type void would not compile, hence
    // the two branches.
    if constexpr (std::is_void_v<T>) {
      co_await std::move(body);
    } else {
      T value = co_await std::move(body);
      co_return value;
    }
  }
};

}  // namespace tovi
