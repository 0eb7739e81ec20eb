/*
 * Checks which apps a CommandRunner may use, what it remembers about them, and how its batches are
 * queued, paused and forgotten. RunnerRig supplies the driver, a virtual clock and the io context,
 * while RunnerAccess reaches the runner's memories and swaps the batch body for a coroutine
 * written in the test. A test then calls run with three callbacks, for the allowance, the running
 * apps and the pause check, and looks at the memories afterwards. Cleanup comes after the batch
 * body: if the batch ends paused or was forgotten meanwhile, most memories are emptied and the
 * driver is reset.
 */
#include "runner/command_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "kit/desktop_builders.h"
#include "kit/runner_access.h"
#include "kit/runner_rig.h"
#include "kit/text.h"

namespace tovi {
namespace {

using nlohmann::json;
using testing::Element;
using testing::RunnerRig;
using A = RunnerAccess;

// These are handed to run as functions, not as finished tasks, so that an answer can be asked for
// again later.
Task<Allowance> everyApp() { co_return Allowance::EveryApp{}; }
Task<std::vector<RunningApp>> noApps() { co_return std::vector<RunningApp>{}; }
Task<bool> notPaused() { co_return false; }

TEST(CommandRunnerTest, MayUseAndIsBlocked) {
  RunnerRig rig;
  auto runner = rig.runner();
  const Allowance every = Allowance::EveryApp{};
  // com.blocked.tool is ticked and still refused below: the rules outrank the allowance.
  const Allowance ticked = Allowance::Ticked{{"com.Acme.App", "com.blocked.tool", "com.apple.Notes"}};
  struct Case {
    std::string id;
    bool blocked;
    bool every;
    bool ticked;
  };
  // mayUse asks for more than an unblocked app. An identifier must also be well formed, with a
  // dot, no empty part, no space and 3 to 155 characters, so "ab" is refused under EveryApp
  // although no rule blocks it. "a." plus 153 letters is 155 long and passes; one more letter
  // fails.
  const std::vector<Case> cases = {
      {"com.apple.Notes", false, true, true},
      {"com.Acme.App", false, true, true},
      {"com.acme.app", false, true, false},      // the allowance is case-sensitive
      {"com.blocked.tool", true, false, false},  // a prefix rule
      {"COM.BLOCKED.Tool", true, false, false},  // the rules are not
      {"com.apple.terminal", true, false, false},
      {"com.apple.Terminal2", false, true, false},
      {"a.", false, false, false},
      {"ab", false, false, false},
      {"abc", false, false, false},              // no dot
      {"a.b", false, true, false},               // 3 characters
      {"a." + testing::repeat("b", 153), false, true, false},  // 155
      {"a." + testing::repeat("b", 154), false, false, false},  // 156
      {"com.acme app", false, false, false},
      {"com..acme", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runner->isBlocked(c.id), c.blocked) << c.id;
    EXPECT_EQ(runner->mayUse(c.id, every), c.every) << c.id;
    EXPECT_EQ(runner->mayUse(c.id, ticked), c.ticked) << c.id;
  }
  // An empty tick list permits nothing; it doesn't mean that no limit was set.
  EXPECT_FALSE(runner->mayUse("com.apple.Notes", Allowance::Ticked{}));
}

TEST(CommandRunnerTest, WithoutBlockedAppRulesEveryAppIsBlocked) {
  RunnerRig rig;
  // Set before rig.runner() so that the runner is built without rules. It then refuses even a
  // ticked app instead of treating no rules as nothing to block.
  rig.blocked = std::nullopt;
  auto runner = rig.runner();
  for (const char* id : {"com.apple.Notes", "com.apple.Safari", "x"}) {
    EXPECT_TRUE(runner->isBlocked(id)) << id;
    EXPECT_FALSE(runner->mayUse(id, Allowance::EveryApp{})) << id;
    EXPECT_FALSE(runner->mayUse(id, Allowance::Ticked{{id}})) << id;
  }
}

TEST(CommandRunnerTest, MarkedElements) {
  // Only nodes whose states list holds "focused" or "selected" count, and an unmarked parent
  // doesn't hide a marked child: Sent is left out while its cell is found. Values of the wrong
  // type are passed over, such as the 3 among the states of Junk, or the plain text that Drafts
  // has for states and children.
  json tree = Element("window").name("Mail").states({"focused"}).children({
      Element("row").name("Inbox").description("12 unread").states({"selected"}),
      Element("row").name("Sent").children({Element("cell").set("states", {"focused"}).set("name", 4)}),
      Element("row").name("Junk").set("states", {3, "selected"}),  // a stray entry
      Element("row").name("Drafts").set("children", "none").set("states", "selected"),
  });
  // The flat list runs in threes of role, name and description, parent before child. An absent or
  // non-text value becomes "" to keep the threes aligned: the cell, whose name is 4, gives "cell",
  // "", "".
  EXPECT_EQ(marked(tree), (std::vector<std::string>{"window", "Mail", "", "row", "Inbox", "12 unread", "cell", "", "",
                                                    "row", "Junk", ""}));
  EXPECT_TRUE(marked(json::array()).empty());
}

// A batch body that logs its start and end and takes a second of virtual time.
struct Timeline {
  std::vector<std::string> events;
};

// The arguments are taken by value because the coroutine is spawned detached and outlives the
// statement that starts it.
Task<void> openApp(std::shared_ptr<CommandRunner> runner, std::string id, std::shared_ptr<Timeline> timeline) {
  auto running = runner->run({MacAction::OpenApp{id}}, everyApp, noApps, notPaused);
  MacResult result = co_await std::move(running);
  EXPECT_TRUE(result.is<MacResult::Done>());
  // Logged once the caller has its result, so its place relative to the next "start" shows who
  // goes first.
  timeline->events.push_back("returned " + id);
}

TEST(CommandRunnerTest, BatchesRunOneAtATimeInTheOrderAsked) {
  RunnerRig rig;
  auto runner = rig.runner();
  auto timeline = std::make_shared<Timeline>();
  Clock* clock = &rig.clock;
  A::replaceBatch(*runner, [timeline, clock](std::vector<MacAction> steps, auto, auto, auto) -> Task<MacResult> {
    const std::string name = steps.front().as<MacAction::OpenApp>()->bundleId;
    timeline->events.push_back("start " + name);
    auto sleeping = clock->sleep(std::chrono::seconds(1));
    // This suspension gives waiting batches the chance to cut in. Without it a body would run
    // through in one go and prove nothing about overlap.
    co_await std::move(sleeping);
    timeline->events.push_back("end " + name);
    co_return MacResult::Done{std::nullopt, std::nullopt};
  });
  // The first batch is under way when the other three ask.
  spawnDetached(rig.io.get_executor(), openApp(runner, "a.first", timeline));
  rig.clock.runUntil(rig.io, [&timeline] { return !timeline->events.empty(); });
  for (const char* id : {"a.second", "a.third", "a.fourth"}) {
    spawnDetached(rig.io.get_executor(), openApp(runner, id, timeline));
  }
  rig.clock.run(rig.io);
  // Each caller has its result before the next batch starts.
  EXPECT_EQ(timeline->events,
            (std::vector<std::string>{"start a.first", "end a.first", "returned a.first", "start a.second",
                                      "end a.second", "returned a.second", "start a.third", "end a.third",
                                      "returned a.third", "start a.fourth", "end a.fourth", "returned a.fourth"}));
  EXPECT_EQ(rig.driver->resets, 0);
}

// Fills every memory of the runner for one app.
void remember(RunnerRig& rig, CommandRunner& runner) {
  A::latest(runner).insert_or_assign("com.apple.Notes", CommandRunner::Latest{MacSnapshot{}, {}, {}});
  A::inFront(runner).insert_or_assign("com.apple.Notes",
                                      CommandRunner::Front{testing::frontLook(), std::vector<std::string>{}});
  // Indexing alone creates an empty entry, which is enough for the emptiness checks.
  A::homes(runner)["com.apple.Safari"];
  A::inPage(runner)["com.apple.Safari"];
  A::sitesShown(runner)["com.apple.Safari"] = {"https://example.com"};
  // One mark of each kind, because they fare differently: true outlives batches and cleanup, false
  // is dropped when the next batch starts.
  A::onBlockedSite(runner)["com.apple.Safari"] = true;
  A::onBlockedSite(runner)["org.mozilla.firefox"] = false;
  A::untold(runner).insert("com.apple.Safari");
  (void)rig;
}

// onBlockedSite and untold are left out because they survive the cleanup; the tests compare those
// two themselves.
void expectEmptied(CommandRunner& runner) {
  EXPECT_TRUE(A::latest(runner).empty());
  EXPECT_TRUE(A::inFront(runner).empty());
  EXPECT_TRUE(A::homes(runner).empty());
  EXPECT_TRUE(A::inPage(runner).empty());
  EXPECT_TRUE(A::sitesShown(runner).empty());
}

TEST(CommandRunnerTest, APausedBatchEndsWithTheMemoryEmptiedAndTheDriverReset) {
  RunnerRig rig;
  auto runner = rig.runner();
  remember(rig, *runner);
  auto seen = std::make_shared<std::map<std::string, bool>>();
  // The runner stores the batch body, so a shared pointer captured there would form a cycle and
  // keep the runner alive.
  std::weak_ptr<CommandRunner> weak = runner;
  A::replaceBatch(*runner, [seen, weak](auto, auto, auto, auto) -> Task<MacResult> {
    *seen = A::onBlockedSite(*weak.lock());
    co_return MacResult::Done{std::nullopt, std::nullopt};
  });
  auto asked = std::make_shared<int>(0);
  // Answers true to the first call alone. With asked at 1 after the run, the check was made once,
  // and that one answer triggered the cleanup.
  auto pausedAtTheEnd = [asked]() -> Task<bool> { co_return ++*asked == 1; };
  MacResult result = rig.run(runner->run({}, everyApp, noApps, pausedAtTheEnd));
  EXPECT_TRUE(result.is<MacResult::Done>());
  EXPECT_EQ(*asked, 1);
  // A page judged allowed counts for one batch only; a blocked mark stays.
  EXPECT_EQ(*seen, (std::map<std::string, bool>{{"com.apple.Safari", true}}));
  expectEmptied(*runner);
  EXPECT_EQ(A::onBlockedSite(*runner), (std::map<std::string, bool>{{"com.apple.Safari", true}}));
  EXPECT_EQ(A::untold(*runner), (std::set<std::string>{"com.apple.Safari"}));
  EXPECT_EQ(rig.driver->resets, 1);
  // A pause empties the memory without starting a new generation; a forget, in the next test,
  // raises it to 1.
  EXPECT_EQ(A::generation(*runner), 0u);
  // The batch's pause check stays the runner's after the batch.
  EXPECT_FALSE(rig.run(A::halted(*runner)()));
  // The second call answers false, and the count of 2 shows that it reached this batch's own
  // function.
  EXPECT_EQ(*asked, 2);

  // A batch that is neither paused nor forgotten keeps the memory.
  remember(rig, *runner);
  rig.run(runner->run({}, everyApp, noApps, notPaused));
  EXPECT_EQ(A::latest(*runner).size(), 1u);
  EXPECT_EQ(A::inFront(*runner).size(), 1u);
  EXPECT_EQ(rig.driver->resets, 1);
}

TEST(CommandRunnerTest, AForgetDuringAReadStoresNothingAndResetsAfterTheBatch) {
  RunnerRig rig;
  auto runner = rig.runner();
  const json tree = Element("window").name("Notes").children({Element("button").name("Add").ref("@w1:e2")});
  rig.driver->showWindow(rig.notes, testing::frontLook(), tree);
  std::weak_ptr<CommandRunner> weak = runner;
  // Tied to the first snapshot, so the forget lands after the read has begun and before its result
  // is stored. The second batch reads undisturbed.
  rig.driver->on("snapshot", 1, testing::callsForget(weak));
  auto read = std::make_shared<std::optional<CommandRunner::ReadResult>>();
  RunningApp notes = rig.notes;
  // The replaced body stays in place for both runs, and the second overwrites *read with its own
  // result.
  A::replaceBatch(*runner, [weak, read, notes](auto, auto, auto, auto) -> Task<MacResult> {
    auto reading = A::read(weak.lock(), notes, ReadView{}, std::nullopt);
    *read = co_await std::move(reading);
    co_return MacResult::Done{std::nullopt, std::nullopt};
  });
  remember(rig, *runner);
  rig.run(runner->run({}, everyApp, noApps, notPaused));
  ASSERT_TRUE(read->has_value());
  // The read must fail although the driver has a window to show; storing it would put back what
  // the forget cleared.
  EXPECT_EQ(std::get<CommandRunner::ReadFailure>(**read),
            CommandRunner::ReadFailure(CommandRunner::ReadFailure::Message{"Tovi was stopped while it read."}));
  expectEmptied(*runner);
  EXPECT_EQ(A::onBlockedSite(*runner), (std::map<std::string, bool>{{"com.apple.Safari", true}}));
  EXPECT_EQ(A::untold(*runner), (std::set<std::string>{"com.apple.Safari"}));
  EXPECT_EQ(rig.driver->resets, 1);
  EXPECT_EQ(A::generation(*runner), 1u);

  // The next batch starts under the new generation and reads normally.
  rig.run(runner->run({}, everyApp, noApps, notPaused));
  EXPECT_TRUE(std::holds_alternative<MacSnapshot>(**read));
  // The entry from remember was emptied above, so this front look can only come from the second
  // read.
  EXPECT_TRUE(rig.run(runner->knowsFront("com.apple.Notes")));
  EXPECT_EQ(rig.driver->resets, 1);
}

}  // namespace
}  // namespace tovi
