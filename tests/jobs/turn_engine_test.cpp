/*
 * Plays scripted jobs through runJob with fake dependencies on a virtual clock, then compares the
 * order of calls, the job's result and the state carried by the last request. A script fills the
 * fake's queues of turns, batch results, decisions and stop or pause replies, and the fake writes
 * the calls into a trace. A turn goes from the checks at its head to the request, then to what the
 * server asked for, and back to the head, so expected traces are built from head(n) and the calls
 * between. The later tests use the same Job for cancelling, turn and time limits, retries, and how
 * much state a request may carry.
 */
#include "jobs/turn_engine.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <initializer_list>

#include "jobs/ask_inbox.h"
#include "jobs/turn_engine_texts.h"
#include "kit/fake_job_deps.h"
#include "kit/virtual_clock.h"

namespace tovi {
namespace {

using testing::FakeJobDeps;
using testing::VirtualClock;
using namespace std::chrono_literals;
using Trace = std::vector<std::string>;
using Outcome = JobEvent::Outcome;

const std::string A = "com.a";
const std::string B = "com.b";
const std::string C = "com.c";
// W is an app like the others until a script puts it in the fake's browsers.
const std::string W = "com.web";

MacApp app(const std::string& id) { return {id, "App " + id, true}; }

// One button is enough content, because summary() shows only the app of each window.
MacSnapshot snap(const std::string& id) {
  MacSnapshot s;
  s.app = {id, "App " + id};
  s.window = "Main";
  s.nodes = {MacNode{0, "@e1", "AXButton", "OK"}};
  return s;
}

// In these builders key appears twice: within the label, which comes back in the history as "Read
// k1", and alone as the step's key, which comes back among the unknown or declined keys.
JobStep readStep(const std::string& a, const std::string& key) {
  return {MacAction::ReadApp{a, {}}, "Read " + key, key};
}
JobStep findStep(const std::string& a, const std::string& key) {
  return {MacAction::Find{a, "Milk", std::nullopt}, "Find " + key, key};
}
JobStep clickStep(const std::string& a, const std::string& ref, const std::string& key) {
  return {MacAction::Click{a, ref}, "Click " + key, key};
}
JobStep scrollStep(const std::string& a, const std::string& ref, const std::string& key) {
  return {MacAction::Scroll{a, ref, "down"}, "Scroll " + key, key};
}
JobStep pressStep(const std::string& a, const std::string& keys, const std::string& key) {
  return {MacAction::PressKey{a, keys}, "Press " + key, key};
}
// The field is always @e1. submit asks for a return after the text, and a line break inside the
// text is treated likewise by the check on keys.
JobStep typeStep(const std::string& a, const std::string& text, bool submit, const std::string& key) {
  return {MacAction::Type{a, "@e1", text, submit}, "Type " + key, key};
}
// The action names no app, and the next request lists it among the read apps as "file".
JobStep openFileStep(const std::string& key) {
  return {MacAction::OpenFile{std::nullopt, "Documents/list.txt"}, "Open " + key, key};
}
JobStep listStep(const std::string& key) { return {MacAction::ListApps{}, "List " + key, key}; }

Turn act(std::vector<JobStep> steps) { return Turn::Act{std::move(steps)}; }
// Steps under consent wait for the customer's yes; the same steps under act go straight to the
// batch.
Turn consent(const std::string& id, std::vector<JobStep> steps) { return Turn::Ask{id, std::move(steps)}; }
// The snapshot is what the engine can keep as a window. Without one, a finished batch adds nothing
// to w[...].
MacResult done(std::optional<MacSnapshot> s = std::nullopt) { return MacResult::Done{std::nullopt, std::move(s)}; }

// The fake ends the job with this answer once its scripted turns are used up, so most scripts list
// no End of their own.
const JobResult finished = JobResult::Answered{{"done", "Finished."}};
// changed is spelled out only where a step may have altered something before the job ended.
JobResult ended(JobEnd why, bool changed = false) { return JobResult::Ended{why, changed}; }

// The fixed opening of a turn. Stop and pause are asked before the apps are listed and the server
// is contacted, so a job stopped at the head leaves only "stopped" and sends no request.
Trace head(int turn) { return {"stopped", "paused", "apps", "ask " + std::to_string(turn)}; }
// Puts parts together in order, which lets a scenario mix head(n) with brace lists of single
// calls.
Trace seq(std::initializer_list<Trace> parts) {
  Trace out;
  for (const Trace& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::string joined(const std::vector<std::string>& items, const std::string& by = ",") {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? by : "") + items[i];
  return out;
}

// The parts of a request the engine keeps from turn to turn, in one line.
std::string summary(const TurnRequest& r) {
  std::vector<std::string> windows;
  for (const MacSnapshot& s : r.windows) windows.push_back(s.app.bundleId);
  std::vector<std::string> history;
  // An event's third text, the reason, is left out here; NotesCarryTheirTexts compares it. The
  // history is joined with "|" because a declined note already uses "; " between its steps.
  for (const JobEvent& e : r.history) history.push_back(std::string(rawValue(e.outcome())) + ":" + e.did());
  // For example "t1 w[com.a] r[com.a] u[] d[k2] f[] c1 h[done:Click k1]" is turn 1 with one
  // window, one app read, k2 declined, no app trusted to be in front, something changed and one
  // event.
  return "t" + std::to_string(r.turn) + " w[" + joined(windows) + "] r[" + joined(r.read) + "] u[" +
         joined(r.unknown) + "] d[" + joined(r.declined) + "] f[" + joined(r.fronts) + "] c" +
         (r.changed ? "1" : "0") + " h[" + joined(history, "|") + "]";
}

// One job against a fresh fake, on a fresh virtual clock.
struct Job {
  asio::io_context io;
  VirtualClock clock;
  // Must stay below clock: members are initialized in the order they are declared, and the fake is
  // built from the clock.
  std::shared_ptr<FakeJobDeps> fake = std::make_shared<FakeJobDeps>(clock);

  // All four apps are listed by default, so windows don't drop out for want of their app; a script
  // that needs that sets appLists.
  Job() { fake->apps = {app(A), app(B), app(C), app(W)}; }
  // No value means that the job ended with nothing to report: the pairing is gone, the server
  // calls the job over, the question was withdrawn or the runner can no longer run.
  std::optional<JobResult> run() {
    return clock.runTask(io, runJob("job-1", "receipt-1", FakeJobDeps::deps(fake)));
  }
  // An empty text means that no request went out, as expected of jobs stopped or paused at the
  // head.
  std::string last() const { return fake->requests.empty() ? "" : summary(fake->requests.back()); }
};

struct Scenario {
  std::string name;
  std::function<void(FakeJobDeps&)> script;
  Trace trace;
  std::optional<JobResult> result;
  std::string last;  // summary of the last request sent
  // Runs after the common checks, for what neither trace nor summary shows, such as the exact
  // actions of a batch.
  std::function<void(const FakeJobDeps&)> more = nullptr;
};

void play(const std::vector<Scenario>& scenarios) {
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    // A new Job for each scenario, so leftover replies and elapsed time can't leak into the next.
    Job job;
    s.script(*job.fake);
    std::optional<JobResult> result = job.run();
    // Non-fatal checks, so one broken scenario doesn't hide the ones after it.
    EXPECT_EQ(job.fake->trace, s.trace);
    EXPECT_EQ(result, s.result);
    EXPECT_EQ(job.last(), s.last);
    if (s.more) s.more(*job.fake);
  }
}

// The state sent with turn 0. What happens after the last request can't show in it, which is why a
// job may end with changed true although this text says c0.
const std::string empty0 = "t0 w[] r[] u[] d[] f[] c0 h[]";

// The order of the checks is part of what is pinned. At the head and before a retry the stop is
// asked first; after a missing answer the pause comes first, so a paused job ends as paused
// without the stop being asked. Right before a batch only the stop is asked.
TEST(TurnEngineTest, TurnsTheServerAndTheChecksAtEachTurn) {
  Trace ladder;
  // Each retry asks stop and pause, waits, and sends turn 0 again. With the first request that
  // makes seven.
  for (int delay : {1, 2, 4, 8, 15, 30}) {
    ladder = seq({ladder, {"stopped", "paused", "wait " + std::to_string(delay) + "s", "ask 0"}});
  }
  play({
      {"act then end",
       [](FakeJobDeps& f) {
         // A click changes something, so "changing" has to come before the run. A batch that only
         // reads or lists goes from "stopped" straight to its run, as the next scenario shows.
         f.turns = {act({clickStep(A, "@e1", "k1")})};
         f.results = {done(snap(A))};
       },
       seq({head(0), {"stopped", "changing", "run click com.a", "knowsFront com.a"}, head(1)}), finished,
       "t1 w[com.a] r[com.a] u[] d[] f[com.a] c1 h[done:Click k1]"},
      {"front read not trusted",
       [](FakeJobDeps& f) {
         f.turns = {act({readStep(A, "k1")})};
         f.results = {done(snap(A))};
         // The window is still kept and the app still counts as read, but com.a stays out of
         // f[...], the apps whose front is trusted for key presses.
         f.knowsFront = {false};
       },
       seq({head(0), {"stopped", "run read com.a", "knowsFront com.a"}, head(1)}), finished,
       "t1 w[com.a] r[com.a] u[] d[] f[] c0 h[done:Read k1]"},
      {"question answered yes", [](FakeJobDeps& f) {
         // The question's text comes back as a note in the next request, and no step runs.
         f.turns = {Turn::Question{"q1", "Which list?"}};
         f.decisions = {true};
       },
       seq({head(0), {"answer q1"}, head(1)}), finished,
       "t1 w[] r[] u[] d[] f[] c0 h[note:Asked the customer: Which list?]"},
      {"question answered no", [](FakeJobDeps& f) {
         f.turns = {Turn::Question{"q1", "Which list?"}};
         // A no to a question is handled like a missing answer: neither a pause nor a stop
         // explains it, so the job ends as askUnanswered.
         f.decisions = {false};
       },
       seq({head(0), {"answer q1", "paused", "stopped"}}), ended(JobEnd::askUnanswered), empty0},
      {"question unanswered while paused", [](FakeJobDeps& f) {
         f.turns = {Turn::Question{"q1", "Which list?"}};
         // The head uses up the false, so the true meets the check after the missing answer.
         f.pausedReplies = {false, true};
       },
       seq({head(0), {"answer q1", "paused"}}), ended(JobEnd::paused), empty0},
      {"question unanswered after a stop", [](FakeJobDeps& f) {
         f.turns = {Turn::Question{"q1", "Which list?"}};
         // With no pause in force the second check is reached, and the stop decides how the job
         // ends.
         f.stoppedReplies = {false, true};
       },
       seq({head(0), {"answer q1", "paused", "stopped"}}), ended(JobEnd::stopped), empty0},

      {"server out of reach", [](FakeJobDeps& f) { f.turnDefault = Turn::Unreachable{}; }, seq({head(0), ladder}),
       ended(JobEnd::noServer), empty0},
      {"reply on the second retry",
       [](FakeJobDeps& f) { f.turns = {Turn::Unreachable{}, Turn::Unreachable{}, Turn::End{{"ok", "Added."}}}; },
       seq({head(0), {"stopped", "paused", "wait 1s", "ask 0", "stopped", "paused", "wait 2s", "ask 0"}}),
       JobResult::Answered{{"ok", "Added."}}, empty0},
      {"over on the third retry",
       [](FakeJobDeps& f) {
         // Over is final on a retry as well: no further wait follows, and the job ends without a
         // result.
         f.turns = {Turn::Unreachable{}, Turn::Unreachable{}, Turn::Unreachable{}, Turn::Over{}};
       },
       seq({head(0), {"stopped", "paused", "wait 1s", "ask 0", "stopped", "paused", "wait 2s", "ask 0"},
            {"stopped", "paused", "wait 4s", "ask 0"}}),
       std::nullopt, empty0},
      {"unpaired", [](FakeJobDeps& f) { f.turns = {Turn::Unpaired{}}; }, head(0), std::nullopt, empty0},
      {"stop before a retry",
       [](FakeJobDeps& f) {
         f.turns = {Turn::Unreachable{}};
         // The second reply is read before the first wait, so the trace holds neither a wait nor a
         // second request.
         f.stoppedReplies = {false, true};
       },
       seq({head(0), {"stopped"}}), ended(JobEnd::stopped), empty0},
      {"pause before the second retry",
       [](FakeJobDeps& f) {
         f.turns = {Turn::Unreachable{}, Turn::Unreachable{}};
         // One false for the head, one before the 1 s wait, then the pause before the 2 s wait.
         f.pausedReplies = {false, false, true};
       },
       seq({head(0), {"stopped", "paused", "wait 1s", "ask 0", "stopped", "paused"}}), ended(JobEnd::paused), empty0},
      // The stop is asked before each wait, so a stop during a wait is seen after the next request.
      {"stop during the 8 s wait",
       [](FakeJobDeps& f) {
         f.turnDefault = Turn::Unreachable{};
         // The flag stays up once set, unlike a queued reply that is used once. It rises at "wait
         // 8s", the fifth request still goes out, and the check after it sees the stop.
         f.onCall = [&f](const std::string& call) {
           if (call == "wait 8s") f.stoppedFlag = true;
         };
       },
       seq({head(0), {"stopped", "paused", "wait 1s", "ask 0", "stopped", "paused", "wait 2s", "ask 0"},
            {"stopped", "paused", "wait 4s", "ask 0", "stopped", "paused", "wait 8s", "ask 0", "stopped"}}),
       ended(JobEnd::stopped), empty0},

      {"stopped at the head", [](FakeJobDeps& f) { f.stoppedReplies = {true}; }, {"stopped"}, ended(JobEnd::stopped),
       ""},
      {"paused at the head", [](FakeJobDeps& f) { f.pausedReplies = {true}; }, {"stopped", "paused"},
       ended(JobEnd::paused), ""},
      {"stopped before a batch",
       [](FakeJobDeps& f) {
         f.turns = {act({clickStep(A, "@e1", "k1")})};
         // The server has already answered when the stop is seen, so the batch is dropped before
         // its changed mark is made.
         f.stoppedReplies = {false, true};
       },
       seq({head(0), {"stopped"}}), ended(JobEnd::stopped), empty0},
      {"runner paused the batch",
       [](FakeJobDeps& f) {
         f.turns = {act({clickStep(A, "@e1", "k1"), clickStep(A, "@e2", "k2")})};
         // The index is the step where the runner paused. Step 0, a click, was already done, so
         // the job ends with changed true.
         f.results = {MacResult::Paused{1}};
       },
       seq({head(0), {"stopped", "changing", "run click com.a, click com.a", "stopped"}}), ended(JobEnd::paused, true),
       empty0},
      {"stopped while the changed mark waited: nothing runs",
       [](FakeJobDeps& f) {
         f.turns = {act({clickStep(A, "@e1", "k1")})};
         // When "changing" returns false the engine asks stop and then pause again, and hands
         // nothing to the runner.
         f.changingReplies = {false};
         // Three stop checks are met here: at the head, before the batch, and after the mark
         // failed.
         f.stoppedReplies = {false, false, true};
       },
       seq({head(0), {"stopped", "changing", "stopped"}}), ended(JobEnd::stopped), empty0,
       [](const FakeJobDeps& f) { EXPECT_TRUE(f.batches.empty()); }},
      {"paused while the changed mark waited: nothing runs",
       [](FakeJobDeps& f) {
         f.turns = {act({clickStep(A, "@e1", "k1")})};
         f.changingReplies = {false};
         // Two replies reach the same point, because no pause is asked between the head and the
         // mark.
         f.pausedReplies = {false, true};
       },
       seq({head(0), {"stopped", "changing", "stopped", "paused"}}), ended(JobEnd::paused), empty0,
       [](const FakeJobDeps& f) { EXPECT_TRUE(f.batches.empty()); }},
      {"runner paused a stopped job",
       [](FakeJobDeps& f) {
         f.turns = {act({readStep(A, "k1"), clickStep(A, "@e2", "k2")})};
         // Only the read came before step 1, so changed stays false although the batch holds a
         // click.
         f.results = {MacResult::Paused{1}};
         // The third check comes after the runner's pause, and the stop wins over it.
         f.stoppedReplies = {false, false, true};
       },
       seq({head(0), {"stopped", "changing", "run read com.a, click com.a", "stopped"}}), ended(JobEnd::stopped),
       empty0},
      {"needs permission",
       [](FakeJobDeps& f) {
         f.turns = {act({readStep(A, "k1"), clickStep(A, "@e2", "k2")})};
         // This result names no step, so nothing tells how far the batch got; as it holds a click,
         // the job reports changed true.
         f.results = {MacResult::NeedsPermission{}};
       },
       seq({head(0), {"stopped", "changing", "run read com.a, click com.a"}}), ended(JobEnd::needsPermission, true),
       empty0},
      {"runner can no longer run",
       [](FakeJobDeps& f) {
         f.turns = {act({readStep(A, "k1")})};
         // An empty reply means that the runner is gone; the job returns nothing and sends no
         // further request.
         f.results = {std::nullopt};
       },
       seq({head(0), {"stopped", "run read com.a"}}), std::nullopt, empty0},
  });
}

// A consent batch passes more gates than a plain one: the customer's yes, the server's word that
// the question still stands, stop and pause, and a look at the window or page the steps were
// planned in. The changed mark and the run come only after these.
TEST(TurnEngineTest, ConsentQuestions) {
  const std::vector<JobStep> clickA = {clickStep(A, "@e1", "k1")};
  // The calls after a yes up to the look at the window. Stop and pause are asked again because the
  // customer's answer may have taken long.
  const Trace approved = {"answer a1", "stands a1", "stopped", "paused"};
  // The note left in place of steps whose window or page no longer fits. They are neither run nor
  // listed as declined, and the job goes on to its next turn.
  const std::string stale = "note:" + std::string(texts::staleDid);
  play({
      {"approved",
       [clickA](FakeJobDeps& f) {
         // A click is checked by its app and ref before it runs. The batch returns no snapshot
         // here, so com.a counts as read but has neither a window nor a trusted front.
         f.turns = {consent("a1", clickA)};
         f.decisions = {true};
       },
       seq({head(0), approved, {"stillOnPage com.a @e1", "stopped", "changing", "run click com.a"}, head(1)}),
       finished, "t1 w[] r[com.a] u[] d[] f[] c1 h[done:Click k1]"},
      {"declined",
       [](FakeJobDeps& f) {
         // The note names all three steps, but d[...] keeps only k2 and k3: a refused scroll isn't
         // held as declined.
         f.turns = {consent("a1", {scrollStep(A, "@e1", "k1"), clickStep(A, "@e2", "k2"), clickStep(B, "@e3", "k3")})};
         f.decisions = {false};
       },
       seq({head(0), {"answer a1"}, head(1)}), finished,
       "t1 w[] r[] u[] d[k2,k3] f[] c0 h[note:The customer said no to: Scroll k1; Click k2; Click k3]"},
      {"unanswered", [clickA](FakeJobDeps& f) { f.turns = {consent("a1", clickA)}; },
       seq({head(0), {"answer a1", "paused", "stopped"}}), ended(JobEnd::askUnanswered), empty0},
      {"unanswered while paused",
       [clickA](FakeJobDeps& f) {
         f.turns = {consent("a1", clickA)};
         f.pausedReplies = {false, true};
       },
       seq({head(0), {"answer a1", "paused"}}), ended(JobEnd::paused), empty0},
      {"unanswered after a stop",
       [clickA](FakeJobDeps& f) {
         f.turns = {consent("a1", clickA)};
         f.stoppedReplies = {false, true};
       },
       seq({head(0), {"answer a1", "paused", "stopped"}}), ended(JobEnd::stopped), empty0},
      {"withdrawn by the server",
       [clickA](FakeJobDeps& f) {
         f.turns = {consent("a1", clickA)};
         f.decisions = {true};
         // Stop and pause are still asked after the server's no, and only then does the job end
         // without a result.
         f.standing = {false};
       },
       seq({head(0), approved}), std::nullopt, empty0},
      {"standing unknown three times",
       [clickA](FakeJobDeps& f) {
         f.turns = {consent("a1", clickA)};
         f.decisions = {true};
         // No value is an unknown standing, not a no. It is asked three times with 1 s between,
         // with stop and pause checked after each try, the last included; then the job ends as
         // noServer.
         f.standingDefault = std::nullopt;
       },
       seq({head(0), {"answer a1", "stands a1", "stopped", "paused", "wait 1s", "stands a1", "stopped", "paused"},
            {"wait 1s", "stands a1", "stopped", "paused"}}),
       ended(JobEnd::noServer), empty0},
      {"standing known on the third try",
       [clickA](FakeJobDeps& f) {
         f.turns = {consent("a1", clickA)};
         f.decisions = {true};
         // Two unknowns cost two waits of 1 s, and the third reply lets the batch run as if it had
         // come at once.
         f.standing = {std::nullopt, std::nullopt, true};
       },
       seq({head(0), {"answer a1", "stands a1", "stopped", "paused", "wait 1s", "stands a1", "stopped", "paused"},
            {"wait 1s", "stands a1", "stopped", "paused", "stillOnPage com.a @e1", "stopped", "changing"},
            {"run click com.a"}, head(1)}),
       finished, "t1 w[] r[com.a] u[] d[] f[] c1 h[done:Click k1]"},
      {"stop between tries",
       [clickA](FakeJobDeps& f) {
         f.turns = {consent("a1", clickA)};
         f.decisions = {true};
         f.standing = {std::nullopt};
         // The check after the unknown standing finds the stop, so no second try is made.
         f.stoppedReplies = {false, true};
       },
       seq({head(0), {"answer a1", "stands a1", "stopped"}}), ended(JobEnd::stopped), empty0},
      {"pause between tries",
       [clickA](FakeJobDeps& f) {
         f.turns = {consent("a1", clickA)};
         f.decisions = {true};
         f.standing = {std::nullopt};
         f.pausedReplies = {false, true};
       },
       seq({head(0), {"answer a1", "stands a1", "stopped", "paused"}}), ended(JobEnd::paused), empty0},
      {"stop after the tries",
       [clickA](FakeJobDeps& f) {
         f.turns = {consent("a1", clickA)};
         f.decisions = {true};
         // The question still stands here, yet a stop seen right after that keeps the approved
         // steps from running.
         f.stoppedReplies = {false, true};
       },
       seq({head(0), {"answer a1", "stands a1", "stopped"}}), ended(JobEnd::stopped), empty0},
      {"pause after the tries",
       [clickA](FakeJobDeps& f) {
         f.turns = {consent("a1", clickA)};
         f.decisions = {true};
         f.pausedReplies = {false, true};
       },
       seq({head(0), approved}), ended(JobEnd::paused), empty0},

      {"window in front changed",
       [](FakeJobDeps& f) {
         // Reading com.a first makes it a trusted front, so the press leads to a question to the
         // Mac. Without that read the batch would be stale with no question asked.
         f.turns = {act({readStep(A, "k1")}), consent("a1", {pressStep(A, "cmd+s", "k2")})};
         f.results = {done(snap(A))};
         f.decisions = {true};
         // The false makes the batch stale, and com.a also loses its stored window and its trusted
         // front: the next request has w[] and f[].
         f.inFront = {false};
       },
       seq({head(0), {"stopped", "run read com.a", "knowsFront com.a"}, head(1), approved, {"stillInFront com.a"},
            head(2)}),
       finished, "t2 w[] r[com.a] u[] d[] f[] c0 h[done:Read k1|" + stale + "]"},
      {"page changed",
       [](FakeJobDeps& f) {
         f.turns = {act({readStep(A, "k1")}), consent("a1", {clickStep(A, "@e1", "k2"), clickStep(A, "@e2", "k3"),
                                                               clickStep(A, "@e3", "k4")})};
         f.results = {done(snap(A))};
         f.decisions = {true};
         // The check ends at the first ref that is gone: @e2 fails, so @e3 is never looked at and
         // none of the three clicks runs.
         f.onPage = {true, false};
       },
       seq({head(0), {"stopped", "run read com.a", "knowsFront com.a"}, head(1), approved,
            {"stillOnPage com.a @e1", "stillOnPage com.a @e2"}, head(2)}),
       finished, "t2 w[] r[com.a] u[] d[] f[] c0 h[done:Read k1|" + stale + "]"},
      {"keys into an app not read in front",
       [](FakeJobDeps& f) {
         // com.a was never read in front, so the batch is stale at once; the trace goes from the
         // approval to the next head with no front check.
         f.turns = {consent("a1", {pressStep(A, "return", "k1")})};
         f.decisions = {true};
       },
       seq({head(0), approved, head(1)}), finished, "t1 w[] r[] u[] d[] f[] c0 h[" + stale + "]"},
      {"a typed line break presses return",
       [](FakeJobDeps& f) {
         // The line break counts as a return key even with submit false. It therefore needs a
         // trusted front, which com.web doesn't have.
         f.turns = {consent("a1", {typeStep(W, "milk\n", false, "k1")})};
         f.decisions = {true};
         f.browsers = {W};
       },
       seq({head(0), approved, head(1)}), finished, "t1 w[] r[] u[] d[] f[] c0 h[" + stale + "]"},
      {"submit without a key name into a browser",
       [](FakeJobDeps& f) {
         // Submitting is a key press other than escape, so being a browser doesn't help, and
         // isBrowser isn't asked.
         f.turns = {consent("a1", {typeStep(W, "milk", true, "k1")})};
         f.decisions = {true};
         f.browsers = {W};
       },
       seq({head(0), approved, head(1)}), finished, "t1 w[] r[] u[] d[] f[] c0 h[" + stale + "]"},
      {"escape into a browser",
       [](FakeJobDeps& f) {
         // Escape alone may go into a browser that was never read in front. isBrowser takes the
         // place of the front check.
         f.turns = {consent("a1", {pressStep(W, "escape", "k1")})};
         f.decisions = {true};
         f.browsers = {W};
       },
       seq({head(0), approved, {"isBrowser com.web", "stopped", "changing", "run press_key com.web"}, head(1)}),
       finished, "t1 w[] r[com.web] u[] d[] f[] c1 h[done:Press k1]"},
      {"escape then return into a browser",
       [](FakeJobDeps& f) {
         // A single return beside the escape takes the exception away from the whole batch, before
         // isBrowser is asked.
         f.turns = {consent("a1", {pressStep(W, "escape", "k1"), pressStep(W, "return", "k2")})};
         f.decisions = {true};
         f.browsers = {W};
       },
       seq({head(0), approved, head(1)}), finished, "t1 w[] r[] u[] d[] f[] c0 h[" + stale + "]"},
      {"escape into an app that is no browser",
       [](FakeJobDeps& f) {
         f.turns = {consent("a1", {pressStep(A, "escape", "k1")})};
         f.decisions = {true};
         // com.a isn't in this list, so the escape falls under the usual rule and the batch is
         // stale.
         f.browsers = {W};
       },
       seq({head(0), approved, {"isBrowser com.a"}, head(1)}), finished,
       "t1 w[] r[] u[] d[] f[] c0 h[" + stale + "]"},
      {"every pressed app is examined",
       [](FakeJobDeps& f) {
         f.turns = {act({readStep(A, "k1")}), act({readStep(B, "k2")}),
                    consent("a1", {pressStep(A, "cmd+s", "k3"), pressStep(B, "cmd+s", "k4"),
                                   clickStep(A, "@e1", "k5")})};
         f.results = {done(snap(A)), done(snap(B))};
         f.decisions = {true};
         // com.b is asked although com.a has already failed: the front check covers all the
         // pressed apps, while the page check ends at its first failure. The click's page isn't
         // looked at any more, and both apps lose their windows and fronts.
         f.inFront = {false, true};
       },
       seq({head(0), {"stopped", "run read com.a", "knowsFront com.a"}, head(1),
            {"stopped", "run read com.b", "knowsFront com.b"}, head(2), approved,
            {"stillInFront com.a", "stillInFront com.b"}, head(3)}),
       finished, "t3 w[] r[com.a,com.b] u[] d[] f[] c0 h[done:Read k1|done:Read k2|" + stale + "]"},
      {"trusted fronts pass to the page check",
       [](FakeJobDeps& f) {
         // The press needs the front from the first turn and the click needs its page, checked in
         // that order. Both hold, so the batch runs and its own snapshot renews the window and the
         // front.
         f.turns = {act({readStep(A, "k1")}), consent("a1", {pressStep(A, "cmd+s", "k2"), clickStep(A, "@e1", "k3")})};
         f.results = {done(snap(A)), done(snap(A))};
         f.decisions = {true};
       },
       seq({head(0), {"stopped", "run read com.a", "knowsFront com.a"}, head(1), approved,
            {"stillInFront com.a", "stillOnPage com.a @e1", "stopped", "changing", "run press_key com.a, click com.a"},
            {"knowsFront com.a"}, head(2)}),
       finished, "t2 w[com.a] r[com.a] u[] d[] f[com.a] c1 h[done:Read k1|done:Press k2|done:Click k3]"},
  });
}

// The outcome of a batch decides what the engine may still rely on. After a failed, altered or
// unknown step it reads that step's app again at once; after a refusal or an app that isn't
// running it doesn't. A finished batch brings its own snapshot.
TEST(TurnEngineTest, BatchOutcomesShapeWindowsFrontsAndReadApps) {
  play({
      {"failed at step 1 of 3",
       [](FakeJobDeps& f) {
         f.turns = {act({readStep(A, "k0")}), act({readStep(B, "k1")}),
                    act({clickStep(A, "@e1", "k2"), clickStep(B, "@e2", "k3"), clickStep(C, "@e3", "k4")})};
         // Failure at step 1 leaves k2 done, k3 failed and no event for k4. The snapshot of com.c
         // that comes with the failure isn't kept: com.b, the failed step's app, is read again
         // instead. com.a was clicked in this batch and loses its window and front.
         f.results = {done(snap(A)), done(snap(B)), MacResult::Failed{1, "Tovi couldn't click it.", snap(C)},
                      done(snap(B))};
       },
       seq({head(0), {"stopped", "run read com.a", "knowsFront com.a"}, head(1),
            {"stopped", "run read com.b", "knowsFront com.b"}, head(2),
            {"stopped", "changing", "run click com.a, click com.b, click com.c", "run read com.b", "knowsFront com.b"},
            head(3)}),
       finished,
       "t3 w[com.b] r[com.a,com.b,com.c] u[] d[] f[com.b] c1 h[done:Read k0|done:Read k1|done:Click k2|failed:Click "
       "k3]",
       [](const FakeJobDeps& f) {
         // The re-read is of the whole front window.
         EXPECT_EQ(f.batches.back(), (std::vector<MacAction>{MacAction::ReadApp{B, ReadView{}}}));
       }},
      {"altered re-reads its app and asks about the front",
       [](FakeJobDeps& f) {
         f.turns = {act({clickStep(A, "@e1", "k1")})};
         // An altered step is still recorded as done, but its effect differs from the plan, so
         // com.a is read again before the next request.
         f.results = {MacResult::Altered{0, "The field shows 7."}, done(snap(A))};
         f.knowsFront = {false};
       },
       seq({head(0), {"stopped", "changing", "run click com.a", "run read com.a", "knowsFront com.a"}, head(1)}),
       finished, "t1 w[com.a] r[com.a] u[] d[] f[] c1 h[done:Click k1]"},
      {"unknown twice",
       [](FakeJobDeps& f) {
         f.turns = {act({clickStep(A, "@e1", "k1"), clickStep(B, "@e2", "k2")}), act({clickStep(A, "@e1", "k1")})};
         // The first re-read fails, so com.a has no window and its front isn't asked about; the
         // second one succeeds. u[...] holds k1 twice, because unknown keys are listed once for
         // each occurrence. k2 never ran and leaves no event.
         f.results = {MacResult::Unknown{0, "Tovi can't tell."}, MacResult::Failed{0, "No window.", std::nullopt},
                      MacResult::Unknown{0, "Tovi can't tell."}, done(snap(A))};
       },
       seq({head(0), {"stopped", "changing", "run click com.a, click com.b", "run read com.a"}, head(1),
            {"stopped", "changing", "run click com.a", "run read com.a", "knowsFront com.a"}, head(2)}),
       finished, "t2 w[com.a] r[com.a,com.b] u[k1,k1] d[] f[com.a] c1 h[unknown:Click k1|unknown:Click k1]"},
      {"re-read finds the runner gone",
       [](FakeJobDeps& f) {
         f.turns = {act({clickStep(A, "@e1", "k1")})};
         // The second reply belongs to the re-read. An empty one there ends the job just as it
         // would for the batch itself.
         f.results = {MacResult::Failed{0, "Tovi couldn't click it.", std::nullopt}, std::nullopt};
       },
       seq({head(0), {"stopped", "changing", "run click com.a", "run read com.a"}}), std::nullopt, empty0},
      {"not allowed at step 2",
       [](FakeJobDeps& f) {
         f.turns = {act({readStep(A, "k0")}),
                    act({readStep(A, "k1"), findStep(B, "k2"), clickStep(C, "@e3", "k3")})};
         // Steps 0 and 1 are recorded as done and step 2 as refused. com.c isn't added to the read
         // apps, the window and front that com.a had are dropped, and c0 remains since the refused
         // click was the only step that changes anything.
         f.results = {done(snap(A)), MacResult::NotAllowed{2, C}};
       },
       seq({head(0), {"stopped", "run read com.a", "knowsFront com.a"}, head(1),
            {"stopped", "changing", "run read com.a, find com.b, click com.c"}, head(2)}),
       finished, "t2 w[] r[com.a,com.b] u[] d[] f[] c0 h[done:Read k0|done:Read k1|done:Find k2|refused:Click k3]"},
      {"not running at step 0",
       [](FakeJobDeps& f) {
         f.turns = {act({clickStep(C, "@e1", "k1")})};
         // This is recorded as failed, not refused. Step 0 never took effect, so the changed mark
         // made beforehand doesn't lead to c1.
         f.results = {MacResult::NotRunning{0, C}};
       },
       seq({head(0), {"stopped", "changing", "run click com.c"}, head(1)}), finished,
       "t1 w[] r[] u[] d[] f[] c0 h[failed:Click k1]"},
      {"a done batch ending in a find",
       [](FakeJobDeps& f) {
         f.turns = {act({readStep(A, "k1")}), act({readStep(A, "k2"), findStep(A, "k3")})};
         // A batch that ends in a find keeps its snapshot as a window but earns no trust in the
         // front: knowsFront isn't asked, and the trust from the first turn is lost.
         f.results = {done(snap(A)), done(snap(A))};
       },
       seq({head(0), {"stopped", "run read com.a", "knowsFront com.a"}, head(1),
            {"stopped", "run read com.a, find com.a"}, head(2)}),
       finished, "t2 w[com.a] r[com.a] u[] d[] f[] c0 h[done:Read k1|done:Read k2|done:Find k3]"},
      {"a done batch leaves the other apps' fronts",
       [](FakeJobDeps& f) {
         f.turns = {act({readStep(A, "k1")}), act({readStep(B, "k2")}),
                    act({clickStep(A, "@e1", "k3"), readStep(B, "k4")})};
         // The click costs com.a its front, but as nothing failed its older window stays, behind
         // the new one of com.b.
         f.results = {done(snap(A)), done(snap(B)), done(snap(B))};
       },
       seq({head(0), {"stopped", "run read com.a", "knowsFront com.a"}, head(1),
            {"stopped", "run read com.b", "knowsFront com.b"}, head(2),
            {"stopped", "changing", "run click com.a, read com.b", "knowsFront com.b"}, head(3)}),
       finished,
       "t3 w[com.b,com.a] r[com.a,com.b] u[] d[] f[com.b] c1 h[done:Read k1|done:Read k2|done:Click k3|done:Read "
       "k4]"},
      {"files and app lists",
       [](FakeJobDeps& f) { f.turns = {act({openFileStep("k1")}), act({listStep("k2")})}; },
       seq({head(0), {"stopped", "changing", "run open_file"}, head(1), {"stopped", "run list_apps"}, head(2)}),
       finished, "t2 w[] r[file] u[] d[] f[] c1 h[done:Open k1|done:List k2]"},
      {"windows keep the newest two",
       [](FakeJobDeps& f) {
         f.turns = {act({readStep(A, "k1")}), act({readStep(B, "k2")}), act({readStep(C, "k3")}),
                    act({readStep(B, "k4")})};
         // Windows are sent newest first. com.c pushes out com.a, and the second read of com.b
         // moves it forward instead of adding another entry. Fronts aren't held to two, so all
         // three remain.
         f.results = {done(snap(A)), done(snap(B)), done(snap(C)), done(snap(B))};
       },
       seq({head(0), {"stopped", "run read com.a", "knowsFront com.a"}, head(1),
            {"stopped", "run read com.b", "knowsFront com.b"}, head(2),
            {"stopped", "run read com.c", "knowsFront com.c"}, head(3),
            {"stopped", "run read com.b", "knowsFront com.b"}, head(4)}),
       finished,
       "t4 w[com.b,com.c] r[com.a,com.b,com.c] u[] d[] f[com.a,com.b,com.c] c0 h[done:Read k1|done:Read k2|done:Read "
       "k3|done:Read k4]",
       [](const FakeJobDeps& f) {
         // Fatal, because the next line reads the fourth request.
         ASSERT_EQ(f.requests.size(), 5u);
         // The first 22 characters reach just past the windows, which shows their order before
         // com.b was read again.
         EXPECT_EQ(summary(f.requests[3]).substr(0, 22), "t3 w[com.c,com.b] r[co");
       }},
      {"an app no longer listed loses its window",
       [](FakeJobDeps& f) {
         // One list for each turn: com.b is there at turn 0 and gone at turn 1. Only its window is
         // left out; it stays among the read apps and the fronts.
         f.appLists = {{app(A), app(B)}, {app(A)}};
         f.turns = {act({readStep(B, "k1")})};
         f.results = {done(snap(B))};
       },
       seq({head(0), {"stopped", "run read com.b", "knowsFront com.b"}, head(1)}), finished,
       "t1 w[] r[com.b] u[] d[] f[com.b] c0 h[done:Read k1]"},
  });
}

// The outer optional is filled when runJob returns, the inner one is its result, so a job with
// nothing to report can be told from one that never came back.
Task<void> runJobInto(JobDeps deps, std::shared_ptr<std::optional<std::optional<JobResult>>> out) {
  auto job = runJob("job-1", "receipt-1", std::move(deps));
  std::optional<JobResult> result = co_await std::move(job);
  out->emplace(std::move(result));
}

// Sleeps on the job's own virtual clock, so the cancel falls at an exact point of its time. The
// clock is held by pointer and must outlive this task.
Task<void> cancelAt(Clock* clock, Duration at, TaskHandle job) {
  auto sleeping = clock->sleep(at);
  co_await std::move(sleeping);
  job.cancel();
}

// The job's task is cancelled while the customer's answer is awaited on the real consent inbox:
// the wait gives no decision, and the engine goes on to its end as for any missing answer.
TEST(TurnEngineTest, ACancelledJobWaitingForAnAnswerReturnsNormally) {
  struct Case {
    std::string name;
    Turn turn;
  };
  const std::vector<Case> cases = {
      {"question", Turn::Question{"q1", "Which list?"}},
      {"consent", consent("q1", {clickStep(A, "@e1", "k1")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    job.fake->turns = {c.turn};
    auto inbox = AskInbox::make(job.io.get_executor(), job.clock);
    JobDeps deps = FakeJobDeps::deps(job.fake);
    // Replacing answer also takes away the fake's trace line for it, so the line is recorded by
    // hand to keep the trace comparable with the other tests.
    deps.answer = [fake = job.fake, inbox](std::string askId) {
      fake->record("answer " + askId);
      // This poll never has a decision, so only the cancel or the limit can end the wait.
      return inbox->wait(std::move(askId), askLimit, 30s, []() -> Task<std::optional<Decision>> { co_return std::nullopt; });
    };
    auto out = std::make_shared<std::optional<std::optional<JobResult>>>();
    TaskHandle task = spawnCancellable(job.io.get_executor(), runJobInto(std::move(deps), out));
    spawnDetached(job.io.get_executor(), cancelAt(&job.clock, 100s + 10ms, task));
    job.clock.run(job.io);
    // Fatal, because the next check reads through the outer optional.
    ASSERT_TRUE(out->has_value()) << "runJob did not return";
    // The cancel raises neither the pause nor the stop of the job, so both checks pass and the end
    // is askUnanswered, not stopped.
    EXPECT_EQ(**out, ended(JobEnd::askUnanswered));
    EXPECT_EQ(job.fake->trace, seq({head(0), {"answer q1", "paused", "stopped"}}));
    EXPECT_EQ(job.clock.elapsed(), Duration(100s + 10ms));  // at the cancel, not at the 7200 s limit
    EXPECT_TRUE(task.done());
  }
}

// The server never ends this job, so only maxTurns can. Turns count from 0 and the last one is
// still asked and run, so 121 requests carry the numbers 0 to 120.
TEST(TurnEngineTest, EndsAfterTheLastTurn) {
  Job job;
  job.fake->turnDefault = act({readStep(A, "k1")});
  EXPECT_EQ(job.run(), ended(JobEnd::limit));
  ASSERT_EQ(job.fake->requests.size(), 121u);
  EXPECT_EQ(job.fake->requests.back().turn, maxTurns);
  EXPECT_EQ(job.fake->batches.size(), 121u);
}

// The first request and six retries make seven. Each must equal the first, so a reply that got
// lost can be asked for again without the turn or its state moving on.
TEST(TurnEngineTest, RetriesResendTheSameRequestOnTheLadder) {
  Job job;
  job.fake->turnDefault = Turn::Unreachable{};
  EXPECT_EQ(job.run(), ended(JobEnd::noServer));
  ASSERT_EQ(job.fake->requests.size(), 7u);
  for (const TurnRequest& r : job.fake->requests) EXPECT_EQ(r, job.fake->requests.front());
  EXPECT_EQ(job.clock.sleeps(), (std::vector<Duration>{1s, 2s, 4s, 8s, 15s, 30s}));
  // 1 + 2 + 4 + 8 + 15 + 30 = 60, so nothing but the waits takes time in this job.
  EXPECT_EQ(job.clock.elapsed(), Duration(60s));
}

// Working time excludes the customer's answers and the server's word on a consent question.
TEST(TurnEngineTest, WorkingTimeLimit) {
  struct Case {
    std::string name;
    std::function<void(FakeJobDeps&)> script;
    std::size_t requests;
    std::size_t batches;
    JobResult result;
  };
  const std::vector<Case> cases = {
      {"exactly 1800 s goes on, more ends at the next head",
       [](FakeJobDeps& f) {
         f.turnDefault = act({readStep(A, "k")});
         // The heads see 0, 900 and 1800 s worked. 1800 isn't over the limit, so a third batch
         // runs, and the head at 2700 s ends the job before a fourth request.
         f.takes["run"] = 900s;
       },
       3, 3, ended(JobEnd::limit)},
      {"a slow server ends the job before its batch",
       [](FakeJobDeps& f) {
         f.turns = {act({clickStep(A, "@e1", "k1")})};
         // Waiting for the server's turn counts as work. The limit is checked again once the reply
         // is in, so the click never runs.
         f.takes["ask"] = 1801s;
       },
       1, 0, ended(JobEnd::limit)},
      {"waiting for answers and for the question's standing does not count",
       [](FakeJobDeps& f) {
         f.turns = {Turn::Question{"q1", "Which list?"}, act({readStep(A, "k1")}),
                    consent("a1", {clickStep(A, "@e1", "k2")}), act({readStep(A, "k3")})};
         f.turnDefault = act({readStep(A, "k4")});
         f.decisions = {true, true};
         // Two tries of 5 s and the 1 s wait between them are left out of the working time.
         // Counted, they would put the head of turn 3 at 1811 s, and the fourth request would not
         // go out.
         f.standing = {std::nullopt, true};
         f.takes["answer"] = 3600s;
         f.takes["stands"] = 5s;
         f.takes["run"] = 900s;
       },
       // Work: 900 s each batch; at the head of turn 3 exactly 1800 s have been worked.
       4, 3, ended(JobEnd::limit, true)},
      {"a declined question's wait does not count",
       [](FakeJobDeps& f) {
         f.turns = {consent("a1", {clickStep(A, "@e1", "k1")}), act({readStep(A, "k2")})};
         f.decisions = {false};
         f.takes["answer"] = 3600s;
         // One run uses exactly the whole limit, so counting any of the 3600 s of the answer would
         // end the job before its third request.
         f.takes["run"] = 1800s;
       },
       3, 1, finished},
      {"a stale batch's wait does not count",
       [](FakeJobDeps& f) {
         // com.a was never read in front, so the approved return key is stale and runs nothing.
         // The one batch counted is the read of the next turn.
         f.turns = {consent("a1", {pressStep(A, "return", "k1")}), act({readStep(A, "k2")})};
         f.decisions = {true};
         f.takes["answer"] = 3600s;
         f.takes["run"] = 1800s;
       },
       3, 1, finished},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    c.script(*job.fake);
    EXPECT_EQ(job.run(), c.result);
    EXPECT_EQ(job.fake->requests.size(), c.requests);
    EXPECT_EQ(job.fake->batches.size(), c.batches);
  }
}

TEST(TurnEngineTest, RequestsCarryBoundedPrefixes) {
  // 41 apps, used in descending order: what is read first is not what sorts first.
  std::vector<std::string> ids;
  // The leading zero makes text order equal to number order: com.app05 sorts before com.app10.
  for (int i = 40; i >= 0; --i) ids.push_back("com.app" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  Job job;
  job.fake->apps.clear();
  for (const std::string& id : ids) job.fake->apps.push_back(app(id));
  // 41 and 20 make 61 apps, one more than a request carries.
  for (int i = 0; i < 20; ++i) job.fake->apps.push_back(app("com.extra" + std::to_string(i)));
  for (const std::string& id : ids) {
    // The read has to come last, since a batch that ends in a find earns no front. Two steps in
    // each of 41 turns give 82 events.
    job.fake->turns.push_back(act({findStep(id, "f"), readStep(id, "r")}));
    job.fake->results.push_back(done(snap(id)));
  }
  EXPECT_EQ(job.run(), finished);
  const TurnRequest& r = job.fake->requests.back();
  // The 41 batches take turns 0 to 40, so the request that receives the End is turn 41.
  EXPECT_EQ(r.turn, 41);
  EXPECT_EQ(r.v, 4);
  EXPECT_EQ(r.id, "job-1");
  EXPECT_EQ(r.receipt, "receipt-1");
  ASSERT_EQ(r.apps.size(), 60u);
  EXPECT_EQ(r.apps.front().bundleId, "com.app40");
  // Apps are cut in the order they were listed, so com.extra19 is the one left out.
  EXPECT_EQ(r.apps.back().bundleId, "com.extra18");
  // Read apps are kept in the order of first use. com.app00 was used last and is the one cut.
  EXPECT_EQ(r.read, std::vector<std::string>(ids.begin(), ids.begin() + 40));
  std::vector<std::string> sorted(ids.rbegin(), ids.rend());
  // Fronts go out sorted, so here the cut falls on com.app40, which was used first.
  EXPECT_EQ(r.fronts, std::vector<std::string>(sorted.begin(), sorted.begin() + 40));
  ASSERT_EQ(r.windows.size(), 2u);
  EXPECT_EQ(r.windows[0].app.bundleId, "com.app00");
  EXPECT_EQ(r.windows[1].app.bundleId, "com.app01");
  // 82 events: the oldest 23 are folded into one note.
  ASSERT_EQ(r.history.size(), 60u);
  // The note takes one of the 60 places and leaves 59 for events: 82 - 59 = 23.
  EXPECT_EQ(r.history.front().did(), "Earlier in this job: 23 more steps, not shown (23 done)");
}

TEST(TurnEngineTest, NotesCarryTheirTexts) {
  Job job;
  job.fake->turns = {Turn::Question{"q1", "Which list?"},
                     consent("a1", {clickStep(A, "@e1", "k1"), readStep(A, "k2")}),
                     consent("a2", {pressStep(A, "return", "k3")})};
  // The last yes approves a return key into an app that was never read in front, so it ends in the
  // stale note and not in a batch.
  job.fake->decisions = {true, false, true};
  EXPECT_EQ(job.run(), finished);
  // Compares whole events, with the reasons that the server reads and that summary() leaves out.
  const std::vector<JobEvent> expected = {
      JobEvent("Asked the customer: Which list?", Outcome::note, "They answered: their answer is with the goal."),
      JobEvent("The customer said no to: Click k1; Read k2", Outcome::note,
               "Don't do it. End the job unless the goal can be met without it."),
      JobEvent("Waited for the customer's answer", Outcome::note,
               "The window in front, or the page it shows, isn't the one this was planned in, so nothing was done. "
               "Read it again."),
  };
  EXPECT_EQ(job.fake->requests.back().history, expected);
  // k2 was refused in the same question, but a read isn't held as declined.
  EXPECT_EQ(job.fake->requests.back().declined, (std::vector<std::string>{"k1"}));
}

}  // namespace
}  // namespace tovi
