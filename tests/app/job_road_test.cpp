// The job road on the virtual clock, against a real HTTP server on 127.0.0.1, the simulated
// desktop for the workspace and a fake desktop tool.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "app_model.h"
#include "jobs/credential_store.h"
#include "kit/runner_access.h"
#include "model_rig.h"

namespace tovi {

// Gives the tests the model's own job state and its post step, so a test can look at a running job
// or run a single post without any job.
struct JobRoadAccess {
  static bool working(const AppModel& m) { return m.job_.has_value(); }
  static std::shared_ptr<CommandRunner> runner(AppModel& m) { return m.runner(); }
  // False both for a job that goes on and for no job at all, so check working() as well before
  // reading anything into it.
  static bool stopped(const AppModel& m) { return m.job_ && m.job_->stopped; }
  static Task<std::optional<std::string>> post(AppModel& m, JobResult r, std::string id, std::string receipt,
                                                std::string c) {
    return m.post(std::move(r), std::move(id), std::move(receipt), std::move(c));
  }
};

namespace testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* credentialText = "cred-1";
constexpr const char* jobA = "11111111-1111-4111-8111-111111111111";
constexpr const char* jobB = "22222222-2222-4222-8222-222222222222";

// The turn reply that ends a job. Its result object comes back unchanged as the "answer" of the
// posted result, which is why the tests look for "Added milk." there.
Json endReply() {
  return Json{{"status", "end"}, {"result", {{"outcome", "done"}, {"message", "Added milk."}}}};
}
// One reviewed step: a click in Reminders.
Json clickReply() {
  return Json{{"status", "act"},
              {"steps", Json::array({{{"action", {{"type", "click"}, {"app", "com.apple.reminders"}, {"ref", "@w1:e6"}}},
                                      {"line", "Press New item"},
                                      {"key", "new"}}})}};
}
// A consent question that nobody answers: the job waits on its inbox, polling every 30 s.
Json questionReply() { return Json{{"status", "question"}, {"askId", "ask-1"}, {"question", "Go on?"}}; }

// A model whose parts let a job start at once: one app running, every app allowed, a credential
// stored and the device request answered with 200. It is kept apart from the gtest fixture so that
// a table test can build a fresh rig for each case, with its own server, clock and settings, and
// so that the lambdas in the tables can reach its members.
class RoadRig : public ModelParts {
 public:
  RoadRig() : ModelParts(Json::parse(R"({"trusted": true, "apps": [
      {"bundleId": "com.apple.reminders", "name": "Reminders", "pids": [501]}]})")) {
    loginItem->now = LoginItemStatus::enabled;
    defaults->stage({{"opensAtLogin", Json(true)}, {"everyApp", Json(true)}});
    storeCredential(credentialText);
    server.reply("GET", "/tovi/mac/device", HttpReply{200, "{}"});
    // The callback holds this rig's address, so a rig must stay where it was built; the lines it
    // collects are what toldAbout() searches.
    deps.report = [this](std::string_view line) { told.emplace_back(line); };
  }

  // Hides the base's start() and keeps the model in the rig. Settings staged for a launch and a
  // changed server address have to be in place before this call.
  void start() { model = ModelParts::start(); }

  // Wraps a command as the server would push it. A version given by the caller is kept, but the
  // address is overwritten, so a test that wants a wrong address must change it in the returned
  // payload.
  Json push(Json command, const std::string& receipt = "rcpt-1") {
    command["to"] = macAddressee(credentialText);
    if (!command.contains("v")) command["v"] = 4;
    return Json{{"command", command}, {"receipt", receipt}};
  }
  // The job expires 600000 ms, ten minutes, after the virtual clock's time at this call, so build
  // the payload when it is to be delivered and not far ahead.
  Json jobPush(const std::string& id, const std::string& receipt = "rcpt-1") {
    return push({{"id", id}, {"type", "job"}, {"expiresAt", clock.wallMillis() + 600000}}, receipt);
  }

  // Hands the push to the model as the delegate does, in a task of its own.
  void deliver(Json payload) { spawnDetached(io.get_executor(), model->handle(std::move(payload))); }

  // Picks by path alone, whatever the HTTP method, and returns copies in the order the server
  // lists them.
  std::vector<HttpRecord> posts(const std::string& path) const {
    std::vector<HttpRecord> out;
    for (auto& r : server.requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }
  std::vector<Json> results() const {
    std::vector<Json> out;
    for (auto& r : posts("/tovi/mac/result")) out.push_back(Json::parse(r.body));
    return out;
  }
  // A result without an id is read as having an empty one, so it drops out for any real job id.
  std::vector<Json> resultsFor(const std::string& id) const {
    std::vector<Json> out = results();
    std::erase_if(out, [&id](const Json& r) { return r.value("id", "") != id; });
    return out;
  }
  bool runUntil(const std::function<bool()>& done) { return clock.runUntil(io, done); }
  // The lines told to the person that name the job.
  std::vector<std::string> toldAbout(const std::string& id) const {
    std::vector<std::string> out;
    for (const auto& line : told) {
      if (line.find(id) != std::string::npos) out.push_back(line);
    }
    return out;
  }
  // Runs jobA up to its consent question, makes the store fail every write, then lets the job end
  // with a yes: its result is ready while its record cannot be written. Returns after the first
  // attempt to record it.
  void endWithFailingRecord() {
    // The question keeps the job open, so there is time to break the store between the job's start
    // and its end.
    server.reply("POST", "/tovi/mac/turn", HttpReply{200, questionReply().dump()});
    start();
    deliver(jobPush(jobA));
    // An ASSERT in a helper returns from the helper alone. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE, or they would go on with a rig in the wrong state.
    ASSERT_TRUE(runUntil([&] { return posts("/tovi/mac/turn").size() >= 2; }));
    // Saves fail from here on and not earlier, so the record made at the job's start is already on
    // disk. A restart that finds it without a result reports the job as interrupted.
    defaults->failSaves(true);
    server.reply("POST", "/tovi/mac/turn", HttpReply{200, endReply().dump()});
    deliver(push({{"id", jobA}, {"type", "answer"}, {"askId", "ask-1"}, {"decision", "yes"}}));
    // The first line about the job is the sign that recording its result has failed once; the
    // virtual clock then stands at that moment, which the callers use as their zero.
    ASSERT_TRUE(runUntil([&] { return !toldAbout(jobA).empty(); }));
  }

  // Points the model at a port where nothing listens. Before start().
  void serverGone() {
    writeInfo(Json{{"ToviAppURL", "http://127.0.0.1:" + std::to_string(HttpServer::closedPort()) + "/"}});
  }

  std::shared_ptr<AppModel> model;
  std::vector<std::string> told;
};

// Tests that loop over cases build their own RoadRig objects and leave the fixture's own one
// unstarted.
class JobRoadTest : public ::testing::Test, public RoadRig {};

TEST_F(JobRoadTest, AJobRunsItsTurnsPostsItsAnswerAndCleansUp) {
  server.reply("POST", "/tovi/mac/turn", HttpReply{200, endReply().dump()});
  start();
  deliver(jobPush(jobA));
  // Both conditions are needed: the post reaches the server before the job is cleared, so waiting
  // for the result alone would look at the clean-up too early.
  ASSERT_TRUE(runUntil([&] { return !results().empty() && !model->working(); }));

  ASSERT_EQ(results().size(), 1u);
  // The whole body is compared, so an additional field fails the test as much as a missing one.
  EXPECT_EQ(results()[0], (Json{{"v", 4}, {"id", jobA}, {"receipt", "rcpt-1"},
                                {"result", {{"status", "answered"}, {"answer", {{"outcome", "done"}, {"message", "Added milk."}}}}}}));
  auto turn = Json::parse(posts("/tovi/mac/turn").at(0).body);
  EXPECT_EQ(turn["id"], jobA);
  EXPECT_EQ(turn["apps"][0]["bundleId"], "com.apple.reminders") << turn.dump();
  ASSERT_EQ(session->activities().size(), 1u);
  EXPECT_EQ(session->activities()[0].options, 0xFFFFFFu);
  EXPECT_EQ(session->activities()[0].reason, "Tovi is doing a job on this Mac");
  EXPECT_EQ(session->held(), 0u);
  // With the record gone, the next launch has nothing to report for this job.
  EXPECT_FALSE(defaults->value("job").has_value());

  // The same job pushed again is a duplicate: not a single request.
  auto before = server.requestCount();
  deliver(jobPush(jobA));
  // The condition never holds, so the clock runs on as far as it can and a late request would
  // still be counted.
  clock.runUntil(io, [] { return false; });
  EXPECT_EQ(server.requestCount(), before);
}

TEST_F(JobRoadTest, TheIdleResetComesSixHundredSecondsAfterTheLastJob) {
  server.reply("POST", "/tovi/mac/turn", HttpReply{200, endReply().dump()});
  start();
  deliver(jobPush(jobA));
  ASSERT_TRUE(runUntil([&] { return results().size() == 1 && !model->working(); }));
  // Counted after the job has ended, so resets made before this point do not matter to the
  // comparison below.
  int resets = driver->resets;
  auto firstEnd = clock.elapsed();
  // A second job 300 s later cancels the pending reset.
  clock.advance(300s);
  EXPECT_EQ(driver->resets, resets);
  deliver(jobPush(jobB, "rcpt-2"));
  ASSERT_TRUE(runUntil([&] { return results().size() == 2 && !model->working(); }));
  auto secondEnd = clock.elapsed();
  ASSERT_TRUE(runUntil([&] { return driver->resets > resets; }));
  // With the first end at T, the second job starts at T+300 s and its reset is due about T+900 s.
  // Had the first timer survived, a reset would come at T+600 s and fail this line; the next line
  // allows 1 s for the second job itself.
  EXPECT_GE(clock.elapsed(), secondEnd + 600s);
  EXPECT_LT(clock.elapsed(), firstEnd + 900s + 1s);
  EXPECT_EQ(driver->resets, resets + 1);
}

TEST_F(JobRoadTest, PushesDuringAJobBusyForeignAnswersAndStops) {
  server.reply("POST", "/tovi/mac/turn", HttpReply{200, questionReply().dump()});
  start();
  deliver(jobPush(jobA));
  ASSERT_TRUE(runUntil([&] { return posts("/tovi/mac/turn").size() >= 2; }));  // the turn and a poll
  ASSERT_TRUE(model->working());

  // The second job has a receipt of its own, so the refusal below also shows that it answers under
  // the receipt of the push it refuses and not under that of the running job.
  deliver(jobPush(jobB, "rcpt-2"));
  ASSERT_TRUE(runUntil([&] { return results().size() == 1; }));
  EXPECT_EQ(results()[0], (Json{{"v", 4}, {"id", jobB}, {"receipt", "rcpt-2"},
                                {"result", {{"status", "refused"}, {"refusal", "busy"}}}}));

  // Stop and answer pushes naming another job change nothing.
  deliver(push({{"id", jobB}, {"type", "stop"}}));
  deliver(push({{"id", jobB}, {"type", "answer"}, {"askId", "ask-1"}, {"decision", "yes"}}));
  // Runs past further polls of the waiting job, so a stop or an answer wrongly taken for it would
  // have had time to show.
  clock.runUntil(io, [&] { return clock.elapsed() > 100s; });
  EXPECT_TRUE(model->working());
  EXPECT_FALSE(JobRoadAccess::stopped(*model));

  deliver(push({{"id", jobA}, {"type", "stop"}}));
  ASSERT_TRUE(runUntil([&] { return !model->working(); }));
  ASSERT_EQ(results().size(), 2u);
  EXPECT_EQ(results()[1]["id"], jobA);
  // "changed" is false because the job got no further than its question and ran no step.
  EXPECT_EQ(results()[1]["result"], (Json{{"status", "ended"}, {"why", "stopped"}, {"changed", false}}));
}

TEST_F(JobRoadTest, AnAnswerPushReachesTheRunningJobsInbox) {
  server.reply("POST", "/tovi/mac/turn", HttpReply{200, questionReply().dump()});
  start();
  deliver(jobPush(jobA));
  ASSERT_TRUE(runUntil([&] { return posts("/tovi/mac/turn").size() >= 2; }));
  // The reply is switched before the answer is delivered. The answer sends the job on to its next
  // turn, and with the old reply it would be asked the question again.
  server.reply("POST", "/tovi/mac/turn", HttpReply{200, endReply().dump()});
  deliver(push({{"id", jobA}, {"type", "answer"}, {"askId", "ask-1"}, {"decision", "yes"}}));
  ASSERT_TRUE(runUntil([&] { return !model->working(); }));
  ASSERT_EQ(results().size(), 1u);
  EXPECT_EQ(results()[0]["result"]["status"], "answered");
  EXPECT_LT(clock.elapsed(), 7200s);
}

TEST_F(JobRoadTest, RefusalsBeforeAnyJob) {
  // The payload is a function and not a value because jobPush() reads the clock of the rig it
  // belongs to, and that rig does not exist until the loop builds it.
  struct Case {
    const char* name;
    std::function<void(RoadRig&)> arrange;
    std::function<Json(RoadRig&)> payload;
    Json result;
  };
  const std::vector<Case> cases = {
      {"locked", [](RoadRig& t) { t.session->locked = true; },
       [](RoadRig& t) { return t.jobPush(jobA); }, {{"status", "refused"}, {"refusal", "locked"}}},
      {"installing", [](RoadRig& t) { t.model->updates().willInstall(); },
       [](RoadRig& t) { return t.jobPush(jobA); }, {{"status", "refused"}, {"refusal", "busy"}}},
      {"paused", [](RoadRig& t) { t.model->setPaused(true); },
       [](RoadRig& t) { return t.jobPush(jobA); }, {{"status", "refused"}, {"refusal", "paused"}}},
      {"unsupported", [](RoadRig&) {},
       [](RoadRig& t) { return t.push({{"id", jobA}, {"type", "dance"}}); },
       {{"status", "refused"}, {"refusal", "unsupported"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoadRig t;  // each case on a fresh model
    t.server.reply("POST", "/tovi/mac/turn", HttpReply{200, endReply().dump()});
    t.start();
    // Has to follow start(), since two of the cases act on the model itself, and come before the
    // push, whose handling they are to change.
    c.arrange(t);
    t.deliver(c.payload(t));
    ASSERT_TRUE(t.runUntil([&] { return !t.results().empty(); }));
    // Runs the clock out before counting, so a second result or a turn asked for after the refusal
    // would be seen.
    t.clock.run(t.io);
    ASSERT_EQ(t.results().size(), 1u);
    EXPECT_EQ(t.results()[0]["id"], jobA);
    EXPECT_EQ(t.results()[0]["result"], c.result);
    EXPECT_TRUE(t.posts("/tovi/mac/turn").empty());
  }
}

TEST_F(JobRoadTest, PushesWithoutACredentialOrForAnotherMacAreDropped) {
  start();
  auto other = jobPush(jobA);
  // push() has filled in the right address, so it is replaced afterwards.
  other["command"]["to"] = std::string(64, 'a');
  deliver(other);
  clock.run(io);
  // The second push is addressed correctly and names another job, so neither a wrong address nor a
  // repeated id can be the reason it is dropped; what remains is the lacking credential.
  AppModelAccess::forgetCredential(*model, credentialText);
  deliver(jobPush(jobB));
  clock.run(io);
  EXPECT_TRUE(posts("/tovi/mac/turn").empty());
  EXPECT_TRUE(results().empty());
}

TEST_F(JobRoadTest, ResultPostsRetryOnlyWhatMayHeal) {
  // "posts" is the number of tries expected. With "closed" no server sees them, so that case is
  // judged by the waits between tries alone.
  struct Case {
    const char* name;
    HttpReply reply;
    bool closed;
    std::size_t posts;
  };
  const std::vector<Case> cases = {
      {"404 gives up at once", HttpReply{404, "{}"}, false, 1},
      {"503 is tried four times", HttpReply{503, "{}"}, false, 4},
      {"a transport failure is tried four times", {}, true, 4},
      {"200 ends the post", HttpReply{200, "{}"}, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoadRig t;
    // The address must be replaced before start(), while the reply for the other cases may be set
    // afterwards, as nothing has been posted yet.
    if (c.closed) {
      // Nothing listens where the model's server is.
      std::ofstream(t.bundle / "Contents" / "Info.json")
          << Json{{"ToviAppURL", "http://127.0.0.1:" + std::to_string(HttpServer::closedPort()) + "/"}}.dump();
    }
    t.start();
    t.server.reply("POST", "/tovi/mac/result", c.reply);
    auto sleepsBefore = t.clock.sleeps().size();
    auto start = t.clock.elapsed();
    // Runs one post to its end without a job, so the time that passes on the clock is that of the
    // retries.
    t.clock.runTask(t.io, JobRoadAccess::post(*t.model, JobResult::Ended{JobEnd::stopped, false}, jobA, "r",
                                                credentialText));
    if (!c.closed) {
      EXPECT_EQ(t.results().size(), c.posts);
    }
    if (c.posts == 4) {
      std::vector<Duration> waits(t.clock.sleeps().begin() + static_cast<std::ptrdiff_t>(sleepsBefore),
                                  t.clock.sleeps().end());
      // The clock's log also holds sleeps of other lengths, so just the retry waits are kept.
      std::erase_if(waits, [](Duration d) { return d != 2s && d != 4s && d != 6s; });
      // Four tries have three waits between them: 2 + 4 + 6 = 12 s, which the next line checks on
      // the clock. No wait follows the fourth try.
      EXPECT_EQ(waits, (std::vector<Duration>{2s, 4s, 6s}));
      EXPECT_EQ(t.clock.elapsed() - start, 12s);
    } else {
      // A post that is not retried must not move the clock at all.
      EXPECT_EQ(t.clock.elapsed(), start);
    }
  }
}

TEST_F(JobRoadTest, SigningOutDuringAJobPostsNothingAndResetsAtOnce) {
  server.reply("POST", "/tovi/mac/turn", HttpReply{200, questionReply().dump()});
  server.reply("DELETE", "/tovi/mac/device", HttpReply{200, "{}"});
  start();
  deliver(jobPush(jobA));
  ASSERT_TRUE(runUntil([&] { return posts("/tovi/mac/turn").size() >= 2; }));
  int resets = driver->resets;
  // What the runner withheld is forgotten too.
  WithheldValues& withheld = RunnerAccess::withheldValues(*JobRoadAccess::runner(*model));
  // Something has to be in the store of withheld values first; otherwise finding it empty below
  // would prove nothing.
  withheld.add("apple banana cherry dove");
  model->signOut();
  ASSERT_TRUE(runUntil([&] { return !model->working(); }));
  clock.run(io);
  // The job had a receipt and could have reported its end, yet after the sign-out no result goes
  // out for it.
  EXPECT_TRUE(results().empty());
  EXPECT_TRUE(withheld.empty());
  EXPECT_GT(driver->resets, resets);
  EXPECT_EQ(session->held(), 0u);
  EXPECT_FALSE(defaults->value("job").has_value());
}

TEST_F(JobRoadTest, PauseDuringAJobEndsItAndResetsAtOnce) {
  server.reply("POST", "/tovi/mac/turn", HttpReply{200, questionReply().dump()});
  start();
  deliver(jobPush(jobA));
  ASSERT_TRUE(runUntil([&] { return posts("/tovi/mac/turn").size() >= 2; }));
  // Both calls happen before the clock runs again, so by the time the job goes on the model is no
  // longer paused. The job can end as "paused" only if the pause was noted when it was set.
  model->setPaused(true);
  model->setPaused(false);  // pause once during a job counts for the rest of it
  ASSERT_TRUE(runUntil([&] { return !model->working(); }));
  ASSERT_EQ(results().size(), 1u);
  EXPECT_EQ(results()[0]["result"]["why"], "paused");
}

TEST_F(JobRoadTest, AnInterruptedJobIsReportedOnceAtLaunch) {
  // Staged before start(), as an earlier run would have left it. A record without a "result"
  // stands for a job that was cut short, and its "changed" value is carried into the report.
  defaults->stage({{"job", Json{{"id", jobA}, {"receipt", "rcpt-9"}, {"changed", true}}}});
  start();
  ASSERT_TRUE(runUntil([&] { return !results().empty(); }));
  // Lets the clock run out after the first report, so that a second one would be counted.
  clock.run(io);
  ASSERT_EQ(results().size(), 1u);
  EXPECT_EQ(results()[0], (Json{{"v", 4}, {"id", jobA}, {"receipt", "rcpt-9"},
                                {"result", {{"status", "ended"}, {"why", "interrupted"}, {"changed", true}}}}));
  EXPECT_FALSE(defaults->value("job").has_value());
}

TEST_F(JobRoadTest, AResultIsRecordedBeforeItsPostAndAfterARestartPostedAgainAsItWas) {
  server.reply("POST", "/tovi/mac/turn", HttpReply{200, endReply().dump()});
  // A 503 keeps the post being retried, so the job is not finished and its record must still be
  // there when the test looks.
  server.reply("POST", "/tovi/mac/result", HttpReply{503, "{}"});
  start();
  deliver(jobPush(jobA));
  ASSERT_TRUE(runUntil([&] { return !results().empty(); }));
  // When the post reached the server, what a restart would find already held the result.
  const Json answered = results()[0]["result"];
  // Read from saved(), which holds what was written, because a value held in memory would be lost
  // in a restart.
  const Json recorded = defaults->saved().at("job");
  EXPECT_EQ(recorded, (Json{{"id", jobA}, {"receipt", "rcpt-1"}, {"changed", false}, {"result", answered}}));

  // Stopped before the post was answered: the next start posts that result, not "interrupted".
  RoadRig restarted;
  restarted.server.reply("POST", "/tovi/mac/result", HttpReply{200, "{}"});
  // The record is all that passes from the first rig to the second, so whatever is posted now must
  // come from it.
  restarted.defaults->stage({{"job", recorded}});
  restarted.start();
  ASSERT_TRUE(restarted.runUntil([&] { return !restarted.results().empty(); }));
  restarted.clock.run(restarted.io);
  EXPECT_EQ(restarted.results(), (std::vector<Json>{{{"v", 4}, {"id", jobA}, {"receipt", "rcpt-1"}, {"result", answered}}}));
  EXPECT_FALSE(restarted.defaults->value("job").has_value());
  // Posting a recorded result again with success is not worth a line to the person.
  EXPECT_TRUE(restarted.told.empty());
}

TEST_F(JobRoadTest, AResultIsPostedOnlyAfterItsRecordIsWrittenAndTheWaitIsSaidOnce) {
  // The server takes the result slowly, so the test sees the store while the post is out.
  server.reply("POST", "/tovi/mac/result", HttpReply{200, "{}", 300ms});
  ASSERT_NO_FATAL_FAILURE(endWithFailingRecord());
  const auto failedAt = clock.elapsed();

  // Tried again after 1, 2, 4 ... s, at most 60 s apart, with nothing posted meanwhile.
  std::vector<Duration> tries;
  int saves = defaults->saves();
  // The condition doubles as a probe: each time it is called it compares the count of saves and
  // notes the time when it has grown. Several saves at one moment give one entry.
  runUntil([&] {
    // The store's own retries save at the same moments.
    const auto at = clock.elapsed() - failedAt;
    if (defaults->saves() != saves && (tries.empty() || tries.back() != at)) tries.push_back(at);
    saves = defaults->saves();
    return clock.elapsed() >= failedAt + 250s;
  });
  // The waits double from 1 s, so the tries fall at 1, 1+2=3, 7, 15, 31 and 63 s. The next wait
  // would be 64 s but is held to 60, giving 123, 183 and 243; the one after, at 303, lies beyond
  // the 250 s watched.
  EXPECT_EQ(tries, (std::vector<Duration>{1s, 3s, 7s, 15s, 31s, 63s, 123s, 183s, 243s}));
  EXPECT_TRUE(resultsFor(jobA).empty());
  // The job is still the running one: a new job is busy.
  EXPECT_TRUE(JobRoadAccess::working(*model));
  deliver(jobPush(jobB, "rcpt-2"));
  // Just the write of jobA's result is held up: the refusal of another job is posted while the
  // store still fails.
  ASSERT_TRUE(runUntil([&] { return !resultsFor(jobB).empty(); }));
  EXPECT_EQ(resultsFor(jobB)[0]["result"], (Json{{"status", "refused"}, {"refusal", "busy"}}));
  EXPECT_TRUE(resultsFor(jobA).empty());

  // The record lands at the next try: then the result is posted, the record on disk meanwhile.
  defaults->failSaves(false);
  ASSERT_TRUE(runUntil([&] { return !resultsFor(jobA).empty(); }));
  // The server holds its reply back for 300 ms, so at this moment the post has arrived but is not
  // answered, and the record must not have been removed yet.
  ASSERT_TRUE(defaults->saved().contains("job"));
  EXPECT_EQ(defaults->saved().at("job"), (Json{{"id", jobA}, {"receipt", "rcpt-1"}, {"changed", false},
                                               {"result", resultsFor(jobA)[0]["result"]}}));
  ASSERT_TRUE(runUntil([&] { return !model->working(); }));
  clock.run(io);
  ASSERT_EQ(resultsFor(jobA).size(), 1u);
  EXPECT_EQ(resultsFor(jobA)[0]["result"]["status"], "answered");
  // Once the server has taken the result the record goes, or the next launch would post it a
  // second time.
  EXPECT_FALSE(defaults->saved().contains("job"));
  // Said once, naming the job and nothing else of it.
  EXPECT_EQ(toldAbout(jobA), (std::vector<std::string>{
                                 std::string("the result of job ") + jobA +
                                 " is not posted until it is recorded: the job journal could not be written to the "
                                 "settings; it is tried again until it can be"}));
  for (const auto& line : told) EXPECT_EQ(line.find(credentialText), std::string::npos) << line;
}

TEST_F(JobRoadTest, ASignOutOrANewPairingEndsTheWaitForARecordWithoutAPost) {
  // "change" is what happens to the sign-in while the result waits for its record. After it the
  // result must not go out, under the old credential or under the new one.
  struct Case {
    const char* name;
    std::function<void(RoadRig&)> change;
  };
  const std::vector<Case> cases = {
      {"sign-out", [](RoadRig& t) { t.model->signOut(); }},
      {"a new pairing", [](RoadRig& t) { EXPECT_TRUE(t.await(AppModelAccess::saveCredential(*t.model, "cred-2"))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoadRig t;
    t.server.reply("DELETE", "/tovi/mac/device", HttpReply{200, "{}"});
    ASSERT_NO_FATAL_FAILURE(t.endWithFailingRecord());
    t.runUntil([&] { return t.clock.elapsed() >= 100s; });  // waiting 32 s between tries now
    ASSERT_TRUE(JobRoadAccess::working(*t.model));
    const auto changedAt = t.clock.elapsed();
    c.change(t);
    ASSERT_TRUE(t.runUntil([&] { return !JobRoadAccess::working(*t.model); }));
    // The next try is many seconds away, so an end within 1 s shows that the change itself breaks
    // off the wait.
    EXPECT_LE(t.clock.elapsed() - changedAt, 1s);
    // The store still fails and tries on: run a while, not to the end.
    t.runUntil([&] { return t.clock.elapsed() >= changedAt + 300s; });
    EXPECT_TRUE(t.results().empty());
    // The first line is the one about waiting, told inside endWithFailingRecord(); the second says
    // why the wait was given up.
    ASSERT_EQ(t.toldAbout(jobA).size(), 2u);
    EXPECT_EQ(t.toldAbout(jobA)[1], std::string("the result of job ") + jobA +
                                        " could not be posted: the Mac's sign-in changed while the job journal "
                                        "could not be written");
  }
}

TEST_F(JobRoadTest, AReviewedBatchActsOnlyOnceTheJobsChangedMarkIsOnDisk) {
  // "acts" tells whether the click may reach the desktop tool, "result" is empty where nothing may
  // be posted, and "lines" is the full list of what the person is told about the job.
  struct Case {
    const char* name;
    std::function<void(RoadRig&)> meanwhile;  // while the mark cannot be written
    bool acts;
    std::optional<Json> result;  // what is posted
    std::vector<std::string> lines;
  };
  const std::string waitLine = std::string("job ") + jobA +
                               " does not change the Mac until that is recorded: the job journal could not be written "
                               "to the settings; it is tried again until it can be";
  const Json answered = {{"status", "answered"}, {"answer", {{"outcome", "done"}, {"message", "Added milk."}}}};
  // The desktop tool's calls for a batch (a reset comes with a pause or a sign-out, not a batch).
  auto touches = [](const RoadRig& t) {
    auto log = t.driver->log();
    return std::count_if(log.begin(), log.end(), [](const std::string& line) { return line != "reset"; });
  };
  const std::vector<Case> cases = {
      {"nothing: the batch runs once the mark is written", [](RoadRig&) {}, true, answered, {waitLine}},
      {"a stop", [](RoadRig& t) { t.await(t.model->stopJob()); }, false,
       Json{{"status", "ended"}, {"why", "stopped"}, {"changed", false}}, {waitLine}},
      {"a pause", [](RoadRig& t) { t.model->setPaused(true); }, false,
       Json{{"status", "ended"}, {"why", "paused"}, {"changed", false}}, {waitLine}},
      {"a sign-out", [](RoadRig& t) { t.model->signOut(); }, false, std::nullopt,
       {waitLine, std::string("the result of job ") + jobA +
                      " could not be posted: the Mac's sign-in changed while the job journal could not be written"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoadRig t;
    t.server.reply("DELETE", "/tovi/mac/device", HttpReply{200, "{}"});
    t.server.reply("POST", "/tovi/mac/turn", HttpReply{200, clickReply().dump()});
    t.start();
    // Here the store fails before the job arrives. The first turn is asked for all the same, and
    // what waits for the record is the batch that turn returns.
    t.defaults->failSaves(true);
    t.deliver(t.jobPush(jobA));
    ASSERT_TRUE(t.runUntil([&] { return !t.toldAbout(jobA).empty(); }));
    // The job may have used the desktop tool before its batch, for instance to read the screen, so
    // later counts are compared with this one and not with zero.
    const auto before = touches(t);
    const auto saidAt = t.clock.elapsed();
    t.runUntil([&] { return t.clock.elapsed() >= saidAt + 100s; });
    EXPECT_EQ(touches(t), before);
    EXPECT_TRUE(JobRoadAccess::working(*t.model));
    // Still one turn: the job can ask for the next one after its batch, and that has not run.
    EXPECT_EQ(t.posts("/tovi/mac/turn").size(), 1u);

    // Replaced while the batch waits, so that the turn after it ends the job; the old reply would
    // hand out the same click again.
    t.server.reply("POST", "/tovi/mac/turn", HttpReply{200, endReply().dump()});
    // The stop, pause or sign-out comes while saves still fail. If the store were mended first,
    // the batch could run before the job learned of it.
    c.meanwhile(t);
    t.defaults->failSaves(false);
    // Returns at the first new call to the desktop tool, so the check that follows sees the disk
    // as it was when the batch began. In the other cases the end of the job ends the wait.
    ASSERT_TRUE(t.runUntil([&] { return touches(t) > before || !JobRoadAccess::working(*t.model); }));
    if (c.acts) {
      // The first call for the batch finds the mark already on disk.
      ASSERT_TRUE(t.defaults->saved().contains("job"));
      EXPECT_EQ(t.defaults->saved().at("job").at("changed"), true);
    }
    ASSERT_TRUE(t.runUntil([&] { return !JobRoadAccess::working(*t.model); }));
    t.clock.run(t.io);
    // Two turns when the batch ran, the one that gave it and the one that ended the job; otherwise
    // the job ends without asking again.
    EXPECT_EQ(t.posts("/tovi/mac/turn").size(), c.acts ? 2u : 1u);
    EXPECT_EQ(touches(t) > before, c.acts);
    if (c.result) {
      ASSERT_EQ(t.resultsFor(jobA).size(), 1u);
      EXPECT_EQ(t.resultsFor(jobA)[0]["result"], *c.result);
    } else {
      EXPECT_TRUE(t.resultsFor(jobA).empty());
    }
    // Comparing the full list also shows that the waiting line is told once, although the write
    // was tried several times.
    EXPECT_EQ(t.toldAbout(jobA), c.lines);
  }
}

TEST_F(JobRoadTest, ARestartAfterAFailedRecordPostsWhatTheDiskHolds) {
  // The two cases differ in one thing, whether the last save at quitting succeeds, and that alone
  // decides what the next launch reports.
  struct Case {
    const char* name;
    bool quitSaves;  // whether the quit's last save is written
    Json result;     // what the next start posts
  };
  const std::vector<Case> cases = {
      {"never recorded, never posted: interrupted", false,
       {{"status", "ended"}, {"why", "interrupted"}, {"changed", false}}},
      {"recorded by the quit's save: that result", true,
       {{"status", "answered"}, {"answer", {{"outcome", "done"}, {"message", "Added milk."}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoadRig t;
    ASSERT_NO_FATAL_FAILURE(t.endWithFailingRecord());
    t.defaults->failSaves(!c.quitSaves);
    // The quit's answer must agree with the disk: true if the settings were written, false if the
    // store went on failing.
    EXPECT_EQ(t.await(t.model->saveBeforeQuit(5s)), c.quitSaves);
    EXPECT_TRUE(t.resultsFor(jobA).empty());

    RoadRig restarted;
    restarted.server.reply("POST", "/tovi/mac/result", HttpReply{200, "{}"});
    // Copies what was written and not what the model held in memory. In the first case that is the
    // record from the job's start, without a result, hence "interrupted"; in the second the result
    // is in it.
    for (const auto& [key, value] : t.defaults->saved()) restarted.defaults->stage({{key, value}});
    restarted.start();
    ASSERT_TRUE(restarted.runUntil([&] { return !restarted.results().empty(); }));
    restarted.clock.run(restarted.io);
    EXPECT_EQ(restarted.results(),
              (std::vector<Json>{{{"v", 4}, {"id", jobA}, {"receipt", "rcpt-1"}, {"result", c.result}}}));
    EXPECT_FALSE(restarted.defaults->value("job").has_value());
  }
}

TEST_F(JobRoadTest, AJobEndTheServerDidNotTakeIsToldInOneLineWithoutSecrets) {
  // An empty "turn" leaves the turn request without a set reply, which serves the case where the
  // model cannot reach the server at all.
  struct Case {
    const char* name;
    bool gone;                      // nothing listens at the server's address
    std::optional<HttpReply> turn;  // the reply to every turn
    HttpReply result;               // the reply to every result post
    std::string line;               // the start of the one line about the job ({base}: the server's); empty: none
  };
  const std::string job = std::string("job ") + jobA;
  const std::vector<Case> cases = {
      {"server gone", true, std::nullopt, {},
       job + " ended because the server at {base} could not be reached; its result could not be posted: the server at "
             "{base} could not be reached: "},
      {"turns unanswered, result taken", false, HttpReply{503, "{}"}, HttpReply{200, "{}"},
       job + " ended because the server at {base} could not be reached; its result was posted"},
      {"result refused 401", false, HttpReply{200, endReply().dump()}, HttpReply{401, R"({"ok": false})"},
       "the result of " + job + " could not be posted: the server refused it with HTTP status 401"},
      {"result failing 503", false, HttpReply{200, endReply().dump()}, HttpReply{503, "{}"},
       "the result of " + job + " could not be posted: the server answered HTTP status 503 (4 tries)"},
      {"result taken", false, HttpReply{200, endReply().dump()}, HttpReply{200, "{}"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoadRig t;
    // Comes before start(), as the address must be in place when the model is made.
    if (c.gone) t.serverGone();
    if (c.turn) t.server.reply("POST", "/tovi/mac/turn", *c.turn);
    t.server.reply("POST", "/tovi/mac/result", c.result);
    t.start();
    t.deliver(t.jobPush(jobA));
    // Waits for the job to begin first. The push is handled in a task of its own, so right after
    // deliver() no job is running and the next wait would be over at once.
    ASSERT_TRUE(t.runUntil([&] { return JobRoadAccess::working(*t.model); }));
    ASSERT_TRUE(t.runUntil([&] { return !JobRoadAccess::working(*t.model); }));
    t.clock.run(t.io);
    auto lines = t.toldAbout(jobA);
    if (c.line.empty()) {
      // The streamed part runs only when the check fails, so front() is not called on an empty
      // list.
      EXPECT_TRUE(lines.empty()) << lines.front();
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    std::string expected = c.line;
    // Goes on until no placeholder is left, since the first case names the address twice; 6 is the
    // length of "{base}". The address is known only now, because each rig has its own port.
    for (auto at = expected.find("{base}"); at != std::string::npos; at = expected.find("{base}")) {
      expected.replace(at, 6, t.model->client().base());
    }
    // Looks for the expected text at position 0, so it is compared as a beginning: in the first
    // case the cause of the failed connection follows it.
    EXPECT_EQ(lines[0].rfind(expected, 0), 0u) << lines[0];
    for (const auto& line : t.told) EXPECT_EQ(line.find(credentialText), std::string::npos) << line;
  }
}

TEST_F(JobRoadTest, AnInterruptedJobWithoutACredentialIsClearedSilently) {
  // Removed before start(), so the launch finds the record of a job but no credential to post its
  // end with. The record must go all the same, or it would be found again at each launch.
  keychain->remove(CredentialStore::service, CredentialStore::account);
  defaults->stage({{"job", Json{{"id", jobA}, {"receipt", "rcpt-9"}, {"changed", false}}}});
  start();
  clock.run(io);
  EXPECT_TRUE(results().empty());
  EXPECT_FALSE(defaults->value("job").has_value());
}

}  // namespace
}  // namespace testing
}  // namespace tovi
