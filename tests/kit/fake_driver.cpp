/*
 * Plays a desktop driver from scripts. Task operations turn their arguments into a call and await
 * `arrive`, which logs it, counts it, runs a hook and spends virtual time; only then do they take
 * an answer, so a hook can still change it. Acting operations share one outcome table, while reads
 * have tables of their own. `defaultApp` and `reset` return directly, without hooks or virtual
 * time.
 */
#include "kit/fake_driver.h"

#include <algorithm>
#include <set>

#include "kit/desktop_builders.h"

namespace tovi::testing {
namespace {

// `actingCalls` filters the log by these names, so a new acting operation must be added here, or a
// test that expects no action would not notice it.
const std::set<std::string> actingOps = {"launch",   "openURL", "openFile", "scroll",   "focus", "typeKeys", "click",
                                         "doubleClick", "check", "select", "type", "setValue", "press"};

std::string orDash(const std::optional<std::string>& text) { return text ? *text : "-"; }

std::string describe(const ReadView& view) {
  return "surface=" + orDash(view.surface) + " window=" + orDash(view.window) + " root=" + orDash(view.root);
}

}  // namespace

std::string DriverCall::line() const {
  std::string out = op;
  for (const std::string& arg : args) out += " " + arg;
  return out;
}

// The clock is kept by reference and must outlive the driver. The two failed reads carry different
// texts, so a failure shows which operation lacked a script.
FakeDriver::FakeDriver(Clock& clock)
    : snapshots(AgentSnapshot::Failed{"fake driver: no read scripted"}),
      finds(AgentSnapshot::Failed{"fake driver: no search scripted"}),
      looks(std::vector<WindowLook>{}),
      windowPlaces(WindowPlaces{}),
      outcomes(DriverOutcome::Ok{}),
      defaultApps(std::nullopt),
      keyboards(false),
      values(std::nullopt),
      clock_(clock) {}

// A second hook for the same operation and number replaces the first.
void FakeDriver::on(const std::string& op, int n, Hook hook) { hooks_.insert_or_assign({op, n}, std::move(hook)); }

void FakeDriver::on(const std::string& op, int n, SyncHook hook) {
  // Naming `Hook` picks the other overload. A function object returning void also accepts a lambda
  // that returns a task, so passing the bare lambda would be ambiguous.
  on(op, n, Hook([hook = std::move(hook)](DriverCall call) -> Task<void> {
       hook(call);
       co_return;
     }));
}

void FakeDriver::showWindow(const RunningApp& app, const WindowLook& look, nlohmann::json tree, std::string windowId) {
  // Queued answers come before standing ones, so each key is cleared first; a leftover queued
  // answer would otherwise hide the new window. Looks and places are keyed by bundle id, reads by
  // app name.
  looks.clear(app.bundleId).always(app.bundleId, {look});
  windowPlaces.clear(app.bundleId).always(app.bundleId, placesOf({{windowId, look.frame.value_or(windowFrame)}}));
  snapshots.clear(app.name).always(app.name, treeRead(std::move(tree), look.title, windowId));
}

void FakeDriver::showPage(const RunningApp& app, std::vector<std::string> pages, nlohmann::json tree,
                          std::string window) {
  // `window` names the look's element, such as "win-1"; the window server's id stays at its
  // default, "w-1".
  showWindow(app, pageLook(std::move(pages), std::move(window)), std::move(tree));
}

std::vector<std::string> FakeDriver::log() const {
  std::vector<std::string> out;
  for (const DriverCall& call : calls) out.push_back(call.line());
  return out;
}

std::vector<std::string> FakeDriver::actingCalls() const {
  std::vector<std::string> out;
  for (const DriverCall& call : calls) {
    if (actingOps.contains(call.op)) out.push_back(call.line());
  }
  return out;
}

int FakeDriver::count(const std::string& op) const {
  // Counts the public log, so a test that empties `calls` restarts this count but not the hook
  // numbering kept in `counts_`.
  return static_cast<int>(std::ranges::count_if(calls, [&op](const DriverCall& call) { return call.op == op; }));
}

Task<void> FakeDriver::arrive(DriverCall call) {
  // Logged before the hook runs, so a hook finds its own call last in `calls`.
  calls.push_back(call);
  const int n = ++counts_[call.op];
  if (auto hook = hooks_.find({call.op, n}); hook != hooks_.end()) {
    // The copy keeps the hook's captures alive while its task is suspended, even if the hook
    // replaces its own entry in `hooks_`.
    Hook run = hook->second;
    auto running = run(call);
    co_await std::move(running);
  }
  // Looked up after the hook, so a hook can set how long its own call takes. A missing or zero
  // duration skips the sleep.
  if (auto time = takes.find(call.op); time != takes.end() && time->second > Duration::zero()) {
    auto sleeping = clock_.sleep(time->second);
    co_await std::move(sleeping);
  }
}

Task<DriverOutcome> FakeDriver::act(DriverCall call) {
  // Both keys are built before `call` is moved away below. A click on "@w1:e2" tries "click
  // @w1:e2", then "click", then "*"; a call without arguments would give "click " with a trailing
  // space.
  const std::string specific = call.op + " " + (call.args.empty() ? std::string() : call.args.front());
  const std::string op = call.op;
  auto arriving = arrive(std::move(call));
  co_await std::move(arriving);
  co_return outcomes.next({specific, op, "*"});
}

Task<AgentSnapshot> FakeDriver::snapshot(std::string appName, ReadView view) {
  auto arriving = arrive({"snapshot", {appName, describe(view)}});
  co_await std::move(arriving);
  co_return snapshots.next({appName, "*"});
}

Task<AgentSnapshot> FakeDriver::find(std::string appName, std::string text, std::optional<std::string> role) {
  auto arriving = arrive({"find", {appName, text, orDash(role)}});
  co_await std::move(arriving);
  co_return finds.next({appName, "*"});
}

Task<std::vector<WindowLook>> FakeDriver::look(std::string bundleId, std::optional<std::string> title, bool pages) {
  auto arriving = arrive({"look", {bundleId, orDash(title), pages ? "pages" : "nopages"}});
  co_await std::move(arriving);
  co_return looks.next({bundleId, "*"});
}

Task<WindowPlaces> FakeDriver::places(std::string bundleId) {
  auto arriving = arrive({"places", {bundleId}});
  co_await std::move(arriving);
  co_return windowPlaces.next({bundleId, "*"});
}

Task<DriverOutcome> FakeDriver::launch(std::string bundleId) { return act({"launch", {bundleId}}); }

Task<DriverOutcome> FakeDriver::openURL(std::string url, std::string bundleId) {
  return act({"openURL", {url, bundleId}});
}

Task<DriverOutcome> FakeDriver::openFile(std::string file, std::string bundleId) {
  return act({"openFile", {file, bundleId}});
}

// Returns a plain value, so it cannot await `arrive` and does its own logging and counting.
std::optional<std::string> FakeDriver::defaultApp(std::string url) {
  calls.push_back({"defaultApp", {url}});
  ++counts_["defaultApp"];
  return defaultApps.next({url, "*"});
}

Task<DriverOutcome> FakeDriver::scroll(std::string ref, std::string direction) {
  return act({"scroll", {ref, direction}});
}

Task<DriverOutcome> FakeDriver::focus(std::string ref) { return act({"focus", {ref}}); }

Task<DriverOutcome> FakeDriver::typeKeys(std::string text, std::string bundleId, bool apart,
                                         std::optional<AnyElement> into) {
  // Keyed by the bundle id; the log shows the text and whether it went apart.
  const std::string specific = "typeKeys " + bundleId;
  auto arriving = arrive({"typeKeys", {bundleId, text, apart ? "apart" : "chunks", into ? "into" : "-"}});
  co_await std::move(arriving);
  co_return outcomes.next({specific, "typeKeys", "*"});
}

Task<std::optional<bool>> FakeDriver::hasKeyboard(std::string ref) {
  auto arriving = arrive({"hasKeyboard", {ref}});
  co_await std::move(arriving);
  // Unscripted, this answers false, a definite no; a failed question has to be scripted as
  // nullopt.
  co_return keyboards.next({ref, "*"});
}

Task<std::optional<std::string>> FakeDriver::value(std::string ref) {
  auto arriving = arrive({"value", {ref}});
  co_await std::move(arriving);
  co_return values.next({ref, "*"});
}

Task<DriverOutcome> FakeDriver::click(std::string ref) { return act({"click", {ref}}); }

Task<DriverOutcome> FakeDriver::doubleClick(std::string ref) { return act({"doubleClick", {ref}}); }

Task<DriverOutcome> FakeDriver::check(std::string ref, bool on) { return act({"check", {ref, on ? "on" : "off"}}); }

Task<DriverOutcome> FakeDriver::select(std::string ref, std::string option) {
  return act({"select", {ref, option}});
}

Task<DriverOutcome> FakeDriver::type(std::string ref, std::string text) { return act({"type", {ref, text}}); }

Task<DriverOutcome> FakeDriver::setValue(std::string ref, std::string text) {
  return act({"setValue", {ref, text}});
}

Task<DriverOutcome> FakeDriver::press(std::string keys, std::string appName, PressAgain again) {
  // Stored before the call arrives, so a hook on this press already sees its judge. The next press
  // overwrites it.
  pressAgain = std::move(again);
  return act({"press", {keys, appName}});
}

void FakeDriver::reset() {
  // Only the log and `resets` change: scripts, hooks and call numbers carry on as they were.
  calls.push_back({"reset", {}});
  ++resets;
}

}  // namespace tovi::testing
