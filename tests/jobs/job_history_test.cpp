/*
 * Checks how a batch of steps and its result become history events, and how a long history is
 * folded for carrying on. The tests of events compare whole batches: the events in order, plus a
 * flag that depends on whether a click may have taken effect. The tests of carried build numbered
 * histories and check that the newest 59 events survive untouched behind one note that counts the
 * rest. The texts are compared in full, so a change of wording, limit or counting order shows up
 * here.
 */
#include "jobs/job_history.h"

#include <gtest/gtest.h>

#include "jobs/text_limits.h"
#include "jobs/texts.h"
#include "kit/text.h"

namespace tovi {
namespace {

using A = MacAction;
using R = MacResult;
using Outcome = JobEvent::Outcome;

using testing::repeat;

const std::string app = "com.apple.Notes";
JobStep readStep(std::string line) { return JobStep{A::ReadApp{app, {}}, std::move(line), "k-" + line}; }
JobStep clickStep(std::string line) { return JobStep{A::Click{app, "@w1:e1"}, std::move(line), "k-" + line}; }
JobStep findStep(std::string line) { return JobStep{A::Find{app, "Send", {}}, std::move(line), "k-" + line}; }
JobStep typeStep(std::string line) { return JobStep{A::Type{app, "@w1:e2", "hi", false}, std::move(line), "k-" + line}; }
// An event for a step that went as planned carries no detail; the table relies on this for every
// step before the failing index.
JobEvent done(std::string did) { return JobEvent(did, Outcome::done); }

TEST(JobHistoryTextsTest, FixedTextsAreTheParts) {
  EXPECT_EQ(texts::notAllowedPrefix, "The customer doesn't let Tovi use ");
  EXPECT_EQ(texts::notAllowedSuffix, ".");
  EXPECT_EQ(texts::notRunningSuffix, " isn't open, or isn't on this Mac.");
  EXPECT_EQ(texts::pausedStep, "The customer paused Tovi.");
  EXPECT_EQ(texts::foldPrefix, "Earlier in this job: ");
  EXPECT_EQ(texts::foldMiddle, " more steps, not shown (");
  EXPECT_EQ(texts::foldSuffix, ")");
  EXPECT_EQ(texts::foldDetail, "The windows show how things stand now.");
}

// Steps before the result's index become done, the step at the index gets the result's own
// outcome, and later steps give no event. For r0, c1 and Failed at 1 that is r0 done and c1
// failed. The flag looks at a different range for each result: steps before the index for refused,
// failed and paused ones, up to and including it for an altered one, and the whole batch for done,
// unknown and missing permission. So a click after the unknown step still sets it, but a click
// after an altered step doesn't.
TEST(EventsTest, TurnsEachResultIntoEvents) {
  // The digit in the short names below is the step's index, so a row can be checked against its
  // result by eye.
  const std::vector<JobStep> readClickRead = {readStep("Read Notes"), clickStep("Click New"), readStep("Read again")};
  const std::vector<JobStep> reads = {readStep("r0"), findStep("f1"), readStep("r2")};
  const std::vector<JobStep> readThenClick = {readStep("r0"), clickStep("c1")};
  const std::vector<JobStep> clickThenRead = {clickStep("c0"), readStep("r1")};
  const std::vector<JobStep> threeThenType = {readStep("r0"), findStep("f1"), readStep("r2"), typeStep("t3")};
  // Given to some of the results to show that a snapshot changes neither the events nor the flag.
  const MacSnapshot snap{.app = {app, "Notes"}, .nodes = {}};
  struct Case {
    std::string name;
    std::vector<JobStep> steps;
    MacResult result;
    BatchEvents expected;
  };
  const std::vector<Case> cases = {
      {"done with a click", readClickRead, R::Done{},
       {{done("Read Notes"), done("Click New"), done("Read again")}, true}},
      {"done with reads only", reads, R::Done{.snapshot = snap}, {{done("r0"), done("f1"), done("r2")}, false}},
      {"done with no steps", {}, R::Done{}, {{}, false}},
      {"not allowed at 0", clickThenRead, R::NotAllowed{0, "com.example.Mail"},
       {{JobEvent("c0", Outcome::refused, "The customer doesn't let Tovi use com.example.Mail.")}, false}},
      {"not allowed at 1 after a click", clickThenRead, R::NotAllowed{1, "com.b.c"},
       {{done("c0"), JobEvent("r1", Outcome::refused, "The customer doesn't let Tovi use com.b.c.")}, true}},
      {"not running at 1", readThenClick, R::NotRunning{1, "com.b.c"},
       {{done("r0"), JobEvent("c1", Outcome::failed, "com.b.c isn't open, or isn't on this Mac.")}, false}},
      {"failed at 1", readThenClick, R::Failed{1, "The button is gone.", snap},
       {{done("r0"), JobEvent("c1", Outcome::failed, "The button is gone.")}, false}},
      {"failed at 1 after a click", clickThenRead, R::Failed{1, "e", std::nullopt},
       {{done("c0"), JobEvent("r1", Outcome::failed, "e")}, true}},
      {"unknown at 0 before a click", readThenClick, R::Unknown{0, "No answer."},
       {{JobEvent("r0", Outcome::unknown, "No answer.")}, true}},
      {"unknown with reads only", reads, R::Unknown{1, "x"}, {{done("r0"), JobEvent("f1", Outcome::unknown, "x")}, false}},
      {"altered at 1 of two, a click", readThenClick, R::Altered{1, "It says hj."},
       {{done("r0"), JobEvent("c1", Outcome::done, "It says hj.")}, true}},
      {"altered at 0, the click after it", readThenClick, R::Altered{0, "d"}, {{JobEvent("r0", Outcome::done, "d")}, false}},
      {"paused at 2", threeThenType, R::Paused{2},
       {{done("r0"), done("f1"), JobEvent("r2", Outcome::refused, "The customer paused Tovi.")}, false}},
      {"paused at 0 before a click", clickThenRead, R::Paused{0},
       {{JobEvent("c0", Outcome::refused, "The customer paused Tovi.")}, false}},
      {"needs permission, a click", readThenClick, R::NeedsPermission{}, {{}, true}},
      {"needs permission, reads", reads, R::NeedsPermission{}, {{}, false}},
      {"failing index at the end", readThenClick, R::Failed{2, "e"}, {{done("r0"), done("c1")}, true}},
      {"failing index past the end", readThenClick, R::NotAllowed{5, "a.b"}, {{done("r0"), done("c1")}, true}},
      {"altered index at the end", readThenClick, R::Altered{2, "d"}, {{done("r0"), done("c1")}, true}},
      {"negative index", clickThenRead, R::Paused{-1}, {{}, false}},
  };
  // An index at or past the end marks every step done, and a negative one gives no events and a
  // false flag, so an index outside the batch must not be used to reach into the steps.
  for (const auto& c : cases) EXPECT_EQ(events(c.steps, c.result), c.expected) << c.name;
}

TEST(EventsTest, CutsLongLinesAndDetails) {
  // The emoji takes two UTF-16 units, the 600th and 601st. Cutting at exactly 600 would split it,
  // so the whole character goes and 599 units stay.
  const std::string line = repeat("a", 599) + "\U0001F600" + repeat("b", 100);  // 701 units
  auto got = events({clickStep(line)}, R::Failed{0, repeat("e", 350)});
  ASSERT_EQ(got.events.size(), 1u);
  EXPECT_EQ(got.events[0].did(), repeat("a", 599));
  // Details have their own, shorter limit: 300 units against 600 for the line.
  EXPECT_EQ(got.events[0].detail(), repeat("e", 300));
  auto plain = events({readStep(repeat("x", 700))}, R::Done{});
  EXPECT_EQ(plain.events[0].did(), repeat("x", 600));
  // A long bundle id: the composed detail is cut as a whole.
  auto refused = events({readStep("r")}, R::NotAllowed{0, repeat("b", 400)});
  // The prefix is 34 units, the id 400 and the full stop 1, 435 in all. Cutting the id alone to
  // 300 would leave a detail of 335, over the limit.
  EXPECT_EQ(refused.events[0].detail(), cut("The customer doesn't let Tovi use " + repeat("b", 400) + ".", 300));
}

// Makes events named e and a running number from the given start, so a missing or swapped event
// shows in a comparison. Different starts keep the names of joined parts apart.
std::vector<JobEvent> history(int count, Outcome outcome = Outcome::done, int from = 0) {
  std::vector<JobEvent> out;
  for (int i = 0; i < count; ++i) out.emplace_back("e" + std::to_string(from + i), outcome);
  return out;
}

TEST(CarriedTest, FoldsToSixtyEvents) {
  EXPECT_TRUE(carried({}).empty());
  auto sixty = history(60);
  // Sixty is the most that stays as it is; the fold starts with the 61st event.
  EXPECT_EQ(carried(sixty), sixty);

  auto sixtyOne = history(61);
  auto got = carried(sixtyOne);
  ASSERT_EQ(got.size(), 60u);
  // The note takes one of the 60 places, so 59 events can stay and 61 - 59 = 2 are folded. One
  // event too many therefore never gives a note about a single step. Outcomes that don't occur are
  // left out of the brackets.
  EXPECT_EQ(got[0], JobEvent("Earlier in this job: 2 more steps, not shown (2 done)", Outcome::note,
                             "The windows show how things stand now."));
  EXPECT_EQ(std::vector<JobEvent>(got.begin() + 1, got.end()), std::vector<JobEvent>(sixtyOne.begin() + 2, sixtyOne.end()));

  // 100 events whose first 41 are 30 done, 10 failed and 1 note.
  std::vector<JobEvent> hundred = history(10, Outcome::failed);
  auto moreDone = history(30, Outcome::done, 10);
  // Puts the done events in the middle of the failed ones, so the counts must be sums over the
  // whole folded part and not lengths of runs.
  hundred.insert(hundred.begin() + 5, moreDone.begin(), moreDone.end());
  hundred.emplace_back("Asked the customer: which?", Outcome::note, "They answered.");
  auto rest = history(59, Outcome::unknown, 100);
  // The 59 unknown events are exactly the ones that stay. None may appear in the note's counts,
  // which must add up to 41.
  hundred.insert(hundred.end(), rest.begin(), rest.end());
  ASSERT_EQ(hundred.size(), 100u);
  auto folded = carried(hundred);
  ASSERT_EQ(folded.size(), 60u);
  EXPECT_EQ(folded[0].did(), "Earlier in this job: 41 more steps, not shown (30 done, 10 failed, 1 note)");
  EXPECT_EQ(folded[0].outcome(), Outcome::note);
  EXPECT_EQ(folded[0].detail(), "The windows show how things stand now.");
  EXPECT_EQ(std::vector<JobEvent>(folded.begin() + 1, folded.end()), rest);
}

TEST(CarriedTest, CountsEveryOutcomeInTheFixedOrder) {
  // Folded outcomes given in reverse order still count done, failed, unknown, refused, note.
  std::vector<JobEvent> h;
  // Fifteen events in the reverse of the expected order, so neither first appearance nor position
  // can produce the right text. With the tail of 59 that makes 74, and exactly these fifteen are
  // folded.
  for (auto [outcome, n] : std::vector<std::pair<Outcome, int>>{
           {Outcome::note, 1}, {Outcome::refused, 2}, {Outcome::unknown, 3}, {Outcome::failed, 4}, {Outcome::done, 5}}) {
    auto part = history(n, outcome);
    h.insert(h.end(), part.begin(), part.end());
  }
  auto tail = history(59, Outcome::done, 1000);
  h.insert(h.end(), tail.begin(), tail.end());
  auto got = carried(h);
  ASSERT_EQ(got.size(), 60u);
  EXPECT_EQ(got[0].did(),
            "Earlier in this job: 15 more steps, not shown (5 done, 4 failed, 3 unknown, 2 refused, 1 note)");
  // The fold of a fold: a history of carried notes folds again.
  auto again = carried(history(200, Outcome::note));
  // 200 - 59 = 141, with each folded note counted as one. The outcome word stays the same whatever
  // the number, as in "141 note".
  EXPECT_EQ(again[0].did(), "Earlier in this job: 141 more steps, not shown (141 note)");
}

}  // namespace
}  // namespace tovi
