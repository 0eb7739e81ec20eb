// How a job's end reaches the server and the person when things go wrong around it, with the
// running program: the server dies mid-job, or the app dies while its result is being posted.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/app_process.h"

namespace tovi {
namespace {

using nlohmann::json;
using testing::AppProcess;
using Records = std::vector<json>;
using namespace std::chrono_literals;

const std::string reminders = "com.apple.reminders";
// The script's key, the pushed id and the filter in of() all use this one id; a mismatch would
// leave the waits below without a record.
const std::string jobA = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The raw string cannot take the constant, so its bundle id must be kept equal to `reminders` by
// hand.
const json world = json::parse(R"({
  "front": "com.apple.reminders",
  "apps": [{
    "bundleId": "com.apple.reminders", "name": "Reminders", "pids": [4101],
    "windows": [{
      "number": 1, "title": "Groceries", "focused": true, "main": true,
      "frame": {"x": 240, "y": 120, "width": 520, "height": 640},
      "tree": {"role": "window", "name": "Groceries", "ref_id": "@w1:e1", "children": [
        {"role": "checkbox", "name": "Eggs", "ref_id": "@w1:e4"}]}
    }]
  }],
  "tool": {"sessionId": "e2e-session"}
})");

const json readStep = {{"action", {{"type", "read_app"}, {"app", reminders}}}, {"line", "Read Reminders"}, {"key", "read"}};
// The server's end reply carries just the inner answer; the journal and the posted result are
// expected to hold it with this status around it.
const json answered = {{"status", "answered"}, {"answer", {{"outcome", "done"}, {"message", "Done."}}}};
const json endReply = {{"status", "end"}, {"result", answered["answer"]}};

// Returns the bodies alone, in record order, so they compare directly with an expected envelope. A
// record without a body gives null, and is_object() must come before body.value(), which throws on
// null.
Records of(const Records& records, const std::string& path) {
  Records out;
  for (const auto& r : records) {
    json body = r.value("body", json());
    if (r.value("method", "") == "POST" && r.value("path", "") == path && body.is_object() &&
        body.value("id", "") == jobA) {
      out.push_back(body);
    }
  }
  return out;
}
Records resultsOf(const Records& records) { return of(records, "/tovi/mac/result"); }
std::vector<std::string> linesNaming(const AppProcess& app, const std::string& text) {
  std::vector<std::string> out;
  for (const auto& line : app.errorLines()) {
    if (line.find(text) != std::string::npos) out.push_back(line);
  }
  return out;
}
// Streamed after an assertion, this runs only when that assertion fails, and so shows the records
// of that moment.
std::string show(const Records& records) {
  std::string out = "record:\n";
  for (const auto& r : records) out += r.dump() + "\n";
  return out;
}

class JobEndE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* flag = std::getenv("TOVI_PRIVATE_SECRET_SERVICE");
    if (!flag || std::string(flag) != "1") GTEST_SKIP() << "needs scripts/with-secret-service";
  }
  // A failed ASSERT returns from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to end the test too.
  static void ready(AppProcess& app) {
    ASSERT_TRUE(app.start()) << "the app did not answer";
    ASSERT_TRUE(app.pair()) << app.status() << show(app.server().records());
    auto pressed = app.ctl({"press", "picker", "app:" + reminders, "on"});
    ASSERT_EQ(pressed.status, 0) << pressed.out << pressed.err;
  }
  static void push(const AppProcess& app) {
    json answer = app.server().push({{"type", "job"}, {"id", jobA}, {"receipt", "r-a"}});
    ASSERT_EQ(answer.value("ok", false), true) << answer;
  }
};

// The server's retry schedule runs in real time here: a minute of turn retries, then 12 s of
// result retries, before the job ends.
TEST_F(JobEndE2ETest, AJobWhoseServerDiesEndsWithOneLine) {
  // The first turn hands out a read step; the second is held for 60 s, which leaves time to kill
  // the server while the app awaits its reply.
  const json script = {{"jobs", {{jobA, {{"turns", {{{"status", "act"}, {"steps", {readStep}}},
                                                     {{"http", 200}, {"delayMs", 60000}, {"body", endReply}}}}}}}}};
  AppProcess app(script, world);
  ASSERT_NO_FATAL_FAILURE(ready(app));
  const auto credential = app.storedCredential();
  ASSERT_TRUE(credential);
  ASSERT_NO_FATAL_FAILURE(push(app));
  // Two recorded turns mean the app has come back after the first reply and the job is under way.
  ASSERT_TRUE(app.server().waitFor([](const Records& r) { return of(r, "/tovi/mac/turn").size() >= 2; }))
      << show(app.server().records());
  app.server().kill();

  // About 72 s of retries fit in the 150 s limit with room for a slow machine.
  EXPECT_TRUE(AppProcess::waitUntil([&] { return !linesNaming(app, jobA).empty(); }, 150s));
  // A status without the field counts as still working, so the wait cannot pass on a missing
  // answer.
  EXPECT_TRUE(AppProcess::waitUntil([&] { return !app.status().value("working", true); }));
  const auto lines = linesNaming(app, jobA);
  ASSERT_EQ(lines.size(), 1u);
  // rfind at position 0 tests the start of the line; the reason after the last colon is left open.
  EXPECT_EQ(lines[0].rfind("tovi-mac: job " + jobA + " ended because the server at " + app.server().base() +
                               " could not be reached; its result could not be posted: ",
                           0),
            0u)
      << lines[0];
  for (const auto& line : app.errorLines()) EXPECT_EQ(line.find(*credential), std::string::npos) << line;
  EXPECT_EQ(app.stop(), 0);
}

TEST_F(JobEndE2ETest, AResultRecordedInTheJournalIsPostedOnceMoreAfterARestartNeverAsInterrupted) {
  // The first post is held unanswered, long enough for the kill to land while it is awaited.
  const json script = {{"jobs", {{jobA, {{"turns", {endReply}}}}}},
                       {"results", {{{"http", 200}, {"delayMs", 60000}, {"body", json::object()}}, json::object()}}};
  AppProcess app(script, world);
  ASSERT_NO_FATAL_FAILURE(ready(app));
  ASSERT_NO_FATAL_FAILURE(push(app));
  ASSERT_TRUE(app.server().waitFor([](const Records& r) { return !resultsOf(r).empty(); }))
      << show(app.server().records());
  // The post has arrived but its answer is still held back, so the result must have been journaled
  // before any reply.
  EXPECT_EQ(app.defaults()["job"].value("result", json()), answered) << app.defaults();
  app.kill();

  // The test neither pairs nor pushes again: the restarted app has to work from what it stored.
  ASSERT_TRUE(app.start());
  // The post from before the kill still counts, so two means one new post.
  EXPECT_TRUE(app.server().waitFor([](const Records& r) { return resultsOf(r).size() >= 2; }))
      << show(app.server().records());
  // The journal's entry goes once the post is answered.
  EXPECT_TRUE(AppProcess::waitUntil([&] { return !app.defaults().contains("job"); })) << app.defaults();
  const json envelope = {{"v", 4}, {"id", jobA}, {"receipt", "r-a"}, {"result", answered}};
  // Comparing the whole list catches a third post as well as a changed receipt or result.
  EXPECT_EQ(resultsOf(app.server().records()), (Records{envelope, envelope})) << show(app.server().records());
  EXPECT_TRUE(linesNaming(app, jobA).empty());
  EXPECT_EQ(app.stop(), 0);
}

}  // namespace
}  // namespace tovi
