#pragma once
// A DesktopDriver for the runner's tests: answers come from scripts, every call is logged.
//
// How to script it:
// - Each operation has an `Answers` table. An answer is keyed by the call's main argument (the
//   app name for snapshot and find, the bundle id for look, places and launch, the ref for element
//   calls, the keys for press, the address for openURL and defaultApp, the path for openFile);
//   "*" matches any argument. `then(key, answer)` queues answers for the next calls, in order;
//   `always(key, answer)` answers once the queue is used up. An unscripted call gets the table's
//   fallback (a failed read, no look, ok for acting calls).
//   Acting calls share `outcomes`, keyed "<op> <argument>" (e.g. "click @w1:e2", "press cmd+a"),
//   then "<op>", then "*".
// - `showWindow` / `showPage` script a whole window at once: the looks, the window server's
//   frames and the tool's tree agree, so reads of it are steady.
// - `on(op, n, hook)` runs a hook when the n-th call of `op` (from 1) arrives, before it is
//   answered: it may call the runner's forget(), flip a pause flag, rescript answers, or move the
//   clock. `takes[op]` makes every call of `op` last that long on the clock.
// - `calls` logs every call; `log()` gives them as lines ("look com.apple.Safari - pages"),
//   `actingCalls()` only those that act on an app (so "nothing acted" is
//   `EXPECT_TRUE(driver->actingCalls().empty())`).

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/desktop_driver.h"
#include "runner/running_app.h"
#include "support/async.h"

namespace tovi::testing {

// One call, with its arguments as texts ("-" for an absent one).
struct DriverCall {
  std::string op;
  std::vector<std::string> args;
  // "op arg1 arg2 ..."
  std::string line() const;
};

template <class T>
class Answers {
 public:
  explicit Answers(T fallback) : fallback_(std::move(fallback)) {}

  Answers& then(const std::string& key, T answer) {
    queued_[key].push_back(std::move(answer));
    return *this;
  }
  Answers& always(const std::string& key, T answer) {
    standing_.insert_or_assign(key, std::move(answer));
    return *this;
  }
  // Forgets every script of the key.
  Answers& clear(const std::string& key) {
    queued_.erase(key);
    standing_.erase(key);
    return *this;
  }
  void fallback(T answer) { fallback_ = std::move(answer); }

  // The answer for the first key, most specific first, that has one.
  T next(std::initializer_list<std::string> keys) {
    for (const std::string& key : keys) {
      if (auto q = queued_.find(key); q != queued_.end() && !q->second.empty()) {
        T answer = std::move(q->second.front());
        q->second.pop_front();
        return answer;
      }
      if (auto s = standing_.find(key); s != standing_.end()) return s->second;
    }
    return fallback_;
  }

 private:
  std::map<std::string, std::deque<T>> queued_;
  std::map<std::string, T> standing_;
  T fallback_;
};

class FakeDriver final : public DesktopDriver {
 public:
  using Hook = std::function<Task<void>(DriverCall call)>;
  using SyncHook = std::function<void(const DriverCall& call)>;

  explicit FakeDriver(Clock& clock);

  Answers<AgentSnapshot> snapshots;
  Answers<AgentSnapshot> finds;
  Answers<std::vector<WindowLook>> looks;
  Answers<WindowPlaces> windowPlaces;
  Answers<DriverOutcome> outcomes;
  Answers<std::optional<std::string>> defaultApps;
  Answers<std::optional<bool>> keyboards;  // hasKeyboard, by ref (nullopt: the question failed)
  Answers<std::optional<std::string>> values;
  // Virtual time every call of an operation takes.
  std::map<std::string, Duration> takes;

  std::vector<DriverCall> calls;
  int resets = 0;
  // The judge the last press came with (empty when none): what the real driver asks before it
  // presses again.
  PressAgain pressAgain;

  // Runs `hook` when the n-th call of `op` arrives (n from 1), before the call is answered.
  void on(const std::string& op, int n, Hook hook);
  void on(const std::string& op, int n, SyncHook hook);

  // The app's one window: every look answers `look`, the window server lists its frame under
  // `windowId` (on screen, app in front), and every read of the app gives `tree` from it.
  void showWindow(const RunningApp& app, const WindowLook& look, nlohmann::json tree, std::string windowId = "w-1");
  // A browser window showing these page addresses (see pageLook()).
  void showPage(const RunningApp& app, std::vector<std::string> pages, nlohmann::json tree,
                std::string window = "win-1");

  std::vector<std::string> log() const;
  // The log lines of the calls that act on an app: launch, openURL, openFile, scroll, focus,
  // typeKeys, click, doubleClick, check, select, type, setValue, press.
  std::vector<std::string> actingCalls() const;
  // How many calls of `op` were made.
  int count(const std::string& op) const;

  Task<AgentSnapshot> snapshot(std::string appName, ReadView view) override;
  Task<AgentSnapshot> find(std::string appName, std::string text, std::optional<std::string> role) override;
  Task<std::vector<WindowLook>> look(std::string bundleId, std::optional<std::string> title, bool pages) override;
  Task<WindowPlaces> places(std::string bundleId) override;
  Task<DriverOutcome> launch(std::string bundleId) override;
  Task<DriverOutcome> openURL(std::string url, std::string bundleId) override;
  Task<DriverOutcome> openFile(std::string file, std::string bundleId) override;
  std::optional<std::string> defaultApp(std::string url) override;
  Task<DriverOutcome> scroll(std::string ref, std::string direction) override;
  Task<DriverOutcome> focus(std::string ref) override;
  Task<DriverOutcome> typeKeys(std::string text, std::string bundleId, bool apart,
                               std::optional<AnyElement> into) override;
  Task<std::optional<bool>> hasKeyboard(std::string ref) override;
  Task<std::optional<std::string>> value(std::string ref) override;
  Task<DriverOutcome> click(std::string ref) override;
  Task<DriverOutcome> doubleClick(std::string ref) override;
  Task<DriverOutcome> check(std::string ref, bool on) override;
  Task<DriverOutcome> select(std::string ref, std::string option) override;
  Task<DriverOutcome> type(std::string ref, std::string text) override;
  Task<DriverOutcome> setValue(std::string ref, std::string text) override;
  Task<DriverOutcome> press(std::string keys, std::string appName, PressAgain again) override;
  void reset() override;

 private:
  // Logs the call, runs its hook and spends its time.
  Task<void> arrive(DriverCall call);
  Task<DriverOutcome> act(DriverCall call);

  Clock& clock_;
  std::map<std::string, int> counts_;
  std::map<std::pair<std::string, int>, Hook> hooks_;
};

}  // namespace tovi::testing
