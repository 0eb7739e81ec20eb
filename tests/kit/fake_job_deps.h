#pragma once
// A JobDeps for tests: every call is written to a trace, and every answer comes from a script (a
// queue of replies, then a default). Calls may take virtual time on the given clock.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "jobs/turn_engine.h"
#include "support/async.h"

namespace tovi::testing {

struct FakeJobDeps {
  explicit FakeJobDeps(Clock& clock) : clock(clock) {}

  // The operations, each bound to `fake`, which they keep alive.
  static JobDeps deps(std::shared_ptr<FakeJobDeps> fake);

  Clock& clock;

  // Replies, taken from the front; an empty queue gives the default.
  std::deque<Turn> turns;
  Turn turnDefault = Turn::End{{"done", "Finished."}};
  std::deque<std::vector<MacApp>> appLists;
  std::vector<MacApp> apps;
  std::deque<std::optional<MacResult>> results;
  std::optional<MacResult> resultDefault = MacResult::Done{};
  std::deque<bool> knowsFront;
  std::deque<bool> inFront;
  std::deque<bool> onPage;
  std::deque<std::optional<bool>> standing;
  std::optional<bool> standingDefault = true;
  std::deque<std::optional<bool>> decisions;
  std::deque<bool> pausedReplies;
  bool pausedFlag = false;
  std::deque<bool> stoppedReplies;
  bool stoppedFlag = false;
  std::deque<bool> changingReplies;  // then true: the mark is recorded
  std::set<std::string> browsers;
  // Virtual time a call takes, by operation name ("ask", "apps", "run", "answer", "stands", ...).
  std::map<std::string, Duration> takes;
  // Told of every call right after it is traced (to change the scripts mid-job).
  std::function<void(const std::string& call)> onCall;

  // What happened: one line per call, e.g. "ask 0", "run click com.a, read com.b", "wait 2s".
  std::vector<std::string> trace;
  std::vector<TurnRequest> requests;
  std::vector<std::vector<MacAction>> batches;

  void record(std::string call);
};

// "click com.a", "open_file", "list_apps" ...
std::string describe(const MacAction& action);
// "2s", "250ms".
std::string describe(Duration d);

}  // namespace tovi::testing
