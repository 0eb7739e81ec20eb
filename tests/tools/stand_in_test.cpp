// The stand-in planning server played against by the Mac's own server client, with pushes and
// the pairing return link reaching a real control socket through tovictl.

#include <boost/asio.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "jobs/pairing.h"
#include "jobs/push.h"
#include "jobs/tovi_client.h"
#include "stand_in/echo.h"
#include "stand_in/http_client.h"
#include "kit/child.h"
#include "kit/http_server.h"
#include "kit/stand_in.h"
#include "kit/temp_dir.h"
#include "kit/virtual_clock.h"
#include "linux/control_socket.h"

namespace tovi {
namespace {

using nlohmann::json;
using testing::ChildProcess;
using testing::StandIn;
using testing::TempDir;
using testing::VirtualClock;

// One step in its wire form, shared by the tests below: turnText reports its key, and the echoed
// lines print its "line" text.
const json clickStep = {{"action", {{"type", "click"}, {"app", "com.apple.reminders"}, {"ref", "@w1:e6"}}},
                        {"line", "Press New item"},
                        {"key", "s1"}};

// A control socket standing in for the app: it keeps every request and answers ok.
class AppSocket {
 public:
  // The thread starts last, when the socket is already in place, so nothing runs on io_ during the
  // set-up.
  explicit AppSocket(const std::filesystem::path& runtime) {
    std::string error;
    auto folder = controlFolder(runtime.c_str(), "/nonexistent", true, &error);
    // The handler holds a raw this, so the object must stay where it is until the socket is gone,
    // which the destructor sees to.
    socket_ = ControlSocket::start(io_.get_executor(), std::make_shared<RealClock>(), controlSocketPath(*folder),
                                   [this](Json request) { return keep(this, std::move(request)); }, {}, &error);
    // Thrown before the thread is started, so no running thread is left behind by a constructor
    // that failed.
    if (!socket_) throw std::runtime_error(error);
    thread_ = std::thread([this] { io_.run(); });
  }
  // The socket is reset on the thread that runs io_, where its handler runs, so the two cannot
  // overlap. stop() then lets run() return and join() finish; destroying a thread that is still
  // joinable would end the process.
  ~AppSocket() {
    asio::post(io_, [this] {
      socket_.reset();
      io_.stop();
    });
    thread_.join();
  }

  // Waits for the nth request (from 0).
  json request(std::size_t n) {
    // The predicate covers both a request that came before this call and a spurious wakeup. After
    // 20s without the request the caller gets a null json instead of blocking for good. The result
    // is a copy, as the list may grow once the lock is released.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return requests_.size() > n; });
    return requests_.size() > n ? requests_[n] : json();
  }

 private:
  // A static coroutine that takes self as a parameter keeps the pointer in its own frame. A
  // capturing lambda written as a coroutine would read its captures from the closure object, which
  // may be gone by then.
  static Task<Json> keep(AppSocket* self, Json request) {
    // There is no co_await under this lock, so it is released on the thread that took it and is
    // never held across a suspension.
    std::lock_guard lock(self->mutex_);
    self->requests_.push_back(std::move(request));
    self->changed_.notify_all();
    co_return Json{{"ok", true}};
  }

  // Declared before socket_, which runs on its executor, so it is built first and destroyed later.
  asio::io_context io_;
  std::unique_ptr<ControlSocket> socket_;
  std::thread thread_;
  // Although declared after thread_, the mutex, the condition and the list are ready before the
  // thread uses them, because it is started in the constructor's body.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> requests_;
};

// The client's tasks run on io_ under virtual time and on the test's thread, while app_ answers on
// real time from a thread of its own. The two share no context, so app_.request may block the test
// without holding up the socket.
class StandInTest : public ::testing::Test {
 protected:
  // Drives one client task to its end and hands back its value; an exception that leaves the task
  // comes out here.
  template <class T>
  T run(Task<T> task) {
    return clock_.runTask(io_, std::move(task));
  }

  // Gives the server the runtime folder in which app_ listens, so its pushes and links land there
  // and not in the folder of the surrounding session.
  std::vector<std::string> env() const { return {"XDG_RUNTIME_DIR=" + runtime_.path().string()}; }

  // Must come before app_, whose initializer reads its path. Members are destroyed in reverse, so
  // the folder also outlives the socket inside it.
  TempDir runtime_;
  AppSocket app_{runtime_.path()};
  asio::io_context io_;
  VirtualClock clock_;
};

// Flattens a reply to one string, so that a test compares a whole turn in one line: an act gives
// "act s1" and an end gives "end done Added milk.".
Task<std::string> turnText(ToviClient client, TurnRequest request, std::string credential) {
  auto op = client.turn(std::move(request), std::move(credential));
  Turn turn = co_await std::move(op);
  // at() throws on an act without steps, which fails the test plainly where an index would read
  // past the end.
  if (const auto* act = turn.as<Turn::Act>()) co_return "act " + act->steps.at(0).key;
  if (const auto* ask = turn.as<Turn::Ask>()) co_return "ask " + ask->id;
  if (const auto* end = turn.as<Turn::End>()) co_return "end " + end->answer.outcome + " " + end->answer.message;
  if (turn.is<Turn::Over>()) co_return "over";
  if (turn.is<Turn::Unpaired>()) co_return "unpaired";
  // The remaining kind. The client reports a server failure as a turn and not as an exception: the
  // scripted 500 ends up here.
  co_return "unreachable";
}

// Unlike turn, postResult reports a refusal by throwing, so the status is caught and put into the
// text. A failure of another kind gives "refused -1", which no expected text matches.
Task<std::string> postText(ToviClient client, ResultEnvelope envelope, std::string credential) {
  try {
    auto op = client.postResult(std::move(envelope), std::move(credential));
    co_await std::move(op);
    co_return "ok";
  } catch (const ToviClient::Failure& f) {
    co_return "refused " + std::to_string(f.is<ToviClient::Failure::Refused>() ? f.as<ToviClient::Failure::Refused>()->status : -1);
  }
}

// The credential of a claim, or "refused <status>".
Task<std::string> claimText(ToviClient client, std::string code, std::string verifier) {
  try {
    auto op = client.claim(std::move(code), std::move(verifier));
    auto claimed = co_await std::move(op);
    co_return claimed.computerId + " " + claimed.credential;
  } catch (const ToviClient::Failure& f) {
    co_return "refused " + std::to_string(f.is<ToviClient::Failure::Refused>() ? f.as<ToviClient::Failure::Refused>()->status : -1);
  }
}

TEST_F(StandInTest, PlaysAScriptedJobFromPairingToItsResultAndRecordsEveryRequest) {
  // Each list is used up one entry per request. The ask in "turns" also makes the server push its
  // answer, and the null under "a1" stands for a poll that finds the question still open.
  const json script = {
      {"computerId", "mac-7"},
      {"turns",
       {{{"status", "act"}, {"steps", {clickStep}}},
        {{"http", 200},
         {"body", {{"status", "ask"}, {"askId", "a1"}, {"steps", {clickStep}}}},
         {"push", {{"type", "answer"}, {"askId", "a1"}, {"decision", "yes"}}}},
        {{"http", 500}},
        {{"status", "end"}, {"result", {{"outcome", "done"}, {"message", "Added milk."}}}}}},
      {"asks", {{"a1", {nullptr, "yes"}}}},
      {"results", {{{"http", 503}}, json::object()}},
  };
  StandIn server(script, env());
  auto client = *ToviClient::make(server.base());

  // Pairing: the browser's visit to the connect page brings the return link to the app.
  PairingRequest request{*PairingRequest::newVerifier()};
  auto connect = request.connectURL(server.base(), "Test Mac");
  ASSERT_TRUE(connect);
  // The base ends in a slash, so cutting one character less than its length leaves a path that
  // still begins with one.
  auto page = http::call(server.port(), "GET", connect->substr(server.base().size() - 1));
  EXPECT_EQ(page.status, 200);
  // The link does not come back in the HTTP reply: the visit makes the server hand it to the app's
  // socket, where it is the first request.
  json link = app_.request(0);
  ASSERT_EQ(link.value("op", ""), "open-url") << link;
  auto code = pairingCode(link.value("url", ""));
  ASSERT_TRUE(code) << link;
  // A wrong verifier does not claim it; the right one does, once.
  EXPECT_EQ(run(claimText(client, *code, *PairingRequest::newVerifier())), "refused 400");
  std::string claimed = run(claimText(client, *code, request.verifier));
  ASSERT_EQ(claimed.rfind("mac-7 ", 0), 0u) << claimed;
  // Skips "mac-7 ", which is six characters long; the assertion above makes sure that they are
  // there.
  const std::string credential = claimed.substr(6);
  EXPECT_TRUE(isUsableCredential(credential));
  EXPECT_EQ(run(claimText(client, *code, request.verifier)), "refused 400");

  EXPECT_EQ(run(client.stillPaired(credential)), true);
  // A credential the server never issued is answered 401, which the client turns into false. The
  // record marks it "other", to tell it from one that was issued or revoked.
  EXPECT_EQ(run(client.stillPaired("si-not-it")), false);
  run(client.sendPushToken("00ff", credential));

  // A job pushed through tovictl, addressed to the Mac that holds the credential.
  json pushed = server.push({{"type", "job"}});
  EXPECT_EQ(pushed.value("ok", false), true) << pushed;
  json push = app_.request(1);
  ASSERT_EQ(push.value("op", ""), "push");
  // What reached the app must equal what the server says it sent, so nothing was changed on the
  // way through tovictl.
  EXPECT_EQ(push["payload"], pushed["payload"]);
  // A push names its addressee by a value derived from the credential, so reading it takes the
  // credential as well.
  auto job = readPush(push["payload"], credential);
  ASSERT_TRUE(job && job->is<Pushed::Job>()) << push;
  const std::string id = job->as<Pushed::Job>()->job.id;
  const std::string receipt = job->as<Pushed::Job>()->receipt;
  // Real time in milliseconds since the epoch, to compare with the job's expiry. The fixture's
  // virtual clock has no part in it.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_GT(job->as<Pushed::Job>()->job.expiresAt, now);

  // The turns in the script's order; the consent question's answer comes as a push.
  TurnRequest turn;
  turn.id = id;
  turn.receipt = receipt;
  EXPECT_EQ(run(turnText(client, turn, credential)), "act s1");
  turn.turn = 1;
  EXPECT_EQ(run(turnText(client, turn, credential)), "ask a1");
  // The pairing link was request 0 and the job request 1, so the pushed answer is request 2.
  json answer = app_.request(2);
  auto decision = readPush(answer["payload"], credential);
  ASSERT_TRUE(decision && decision->is<Pushed::Answer>()) << answer;
  EXPECT_EQ(*decision->as<Pushed::Answer>(), (Pushed::Answer{id, "a1", Decision::yes}));
  // The two polls use up the two entries for "a1": null reads as no decision yet, then comes the
  // yes. The call to stands asks a third time and finds the yes still given.
  EXPECT_EQ(run(client.answer(id, receipt, "a1", credential)), std::nullopt);
  EXPECT_EQ(run(client.answer(id, receipt, "a1", credential)), Decision::yes);
  EXPECT_EQ(run(client.stands(id, receipt, "a1", credential)), true);
  turn.turn = 2;
  EXPECT_EQ(run(turnText(client, turn, credential)), "unreachable");
  // The failed turn is sent again under the same number, 2, yet it gets the fourth entry of the
  // script: the server counts requests, not turn numbers.
  EXPECT_EQ(run(turnText(client, turn, credential)), "end done Added milk.");
  // All four scripted turns are used, so the next request is answered 410, which the client reads
  // as a job that is over.
  turn.turn = 3;
  EXPECT_EQ(run(turnText(client, turn, credential)), "over");

  // Results: the scripted 503, then accepted.
  ResultEnvelope result(id, receipt, JobResult::Answered{{"done", "Added milk."}});
  // The client does not retry by itself: the 503 comes back as a failure, and the same envelope
  // has to be posted again.
  EXPECT_EQ(run(postText(client, result, credential)), "refused 503");
  EXPECT_EQ(run(postText(client, result, credential)), "ok");

  // Signing out revokes the credential.
  EXPECT_TRUE(run(client.signOut(credential)));
  EXPECT_EQ(run(client.stillPaired(credential)), false);
  // The revoked credential is noticed before the used-up script, which would have given "over"
  // again.
  EXPECT_EQ(run(turnText(client, turn, credential)), "unpaired");

  // Every request, in order, with the status answered and how it was signed.
  std::vector<std::string> seen;
  for (const auto& r : server.requests()) {
    // The path is cut at its query, because the connect page's query differs from run to run.
    // Where there is no "?", find returns npos and substr keeps the whole path. Requests without a
    // signature show "-".
    seen.push_back(r.value("method", "") + " " + r.value("path", "").substr(0, r.value("path", "").find('?')) + " " +
                   std::to_string(r.value("status", 0)) + " " + r.value("auth", "-"));
  }
  const std::vector<std::string> expected = {
      "GET /mac/connect 200 -",        "POST /tovi/mac/pair 400 -",     "POST /tovi/mac/pair 200 -",
      "POST /tovi/mac/pair 400 -",     "GET /tovi/mac/device 200 issued", "GET /tovi/mac/device 401 other",
      "PUT /tovi/mac/device 200 issued", "POST /tovi/mac/turn 200 issued", "POST /tovi/mac/turn 200 issued",
      "POST /tovi/mac/turn 200 issued",  "POST /tovi/mac/turn 200 issued", "POST /tovi/mac/turn 200 issued",
      "POST /tovi/mac/turn 500 issued",  "POST /tovi/mac/turn 200 issued", "POST /tovi/mac/turn 410 issued",
      "POST /tovi/mac/result 503 issued", "POST /tovi/mac/result 200 issued", "DELETE /tovi/mac/device 200 issued",
      "GET /tovi/mac/device 401 revoked", "POST /tovi/mac/turn 401 revoked",
  };
  EXPECT_EQ(seen, expected);
  auto requests = server.requests();
  // An assertion, because the fixed indices below would reach past the end of a shorter list.
  ASSERT_EQ(requests.size(), expected.size());
  EXPECT_EQ(requests[6]["body"], (json{{"token", "00ff"}}));
  EXPECT_EQ(requests[7]["body"]["id"], id);
  // Entries 7 and 8 are the first two turns, so 9 is the first poll of the question. It goes to
  // the same address as a turn and differs by carrying an askId and no turn number.
  EXPECT_EQ(requests[9]["body"], (json{{"v", 4}, {"id", id}, {"receipt", receipt}, {"askId", "a1"}}));
  EXPECT_EQ(requests[15]["body"], json(toJson(result)));

  // The pushes are recorded too; the credential never is.
  EXPECT_TRUE(server.waitFor([](const std::vector<json>& records) {
    // Two pushes were made, the job and the answer to a1; the opened link is not recorded as a
    // push.
    return std::count_if(records.begin(), records.end(), [](const json& r) { return r.contains("push"); }) == 2;
  }));
  std::ifstream in(server.recordFile());
  std::string text(std::istreambuf_iterator<char>(in), {});
  // Searches the raw file, so the credential would be found in any field. The search for the
  // addressee also guards this one: with a file that could not be read, the text would be empty
  // and this check would pass for nothing.
  EXPECT_EQ(text.find(credential), std::string::npos);
  EXPECT_NE(text.find(macAddressee(credential)), std::string::npos);
}

TEST_F(StandInTest, APushBeforePairingOrWithoutTheAppIsNotDelivered) {
  StandIn server(json::object(), env());
  // A push given only by its type needs a paired Mac to be addressed to. With none, the server
  // answers with an error and the app gets nothing.
  json answer = server.push({{"type", "job"}});
  EXPECT_EQ(answer, (json{{"ok", false}, {"error", "not paired"}}));
  // A whole payload goes as it stands, even unpaired; with no app listening there is no reply.
  TempDir nowhere;
  // This folder is new and holds no socket, so here the push is tried and gets no reply, whereas
  // the one above was not made at all.
  StandIn lonely(json::object(), {"XDG_RUNTIME_DIR=" + nowhere.path().string()});
  answer = lonely.push({{"payload", {{"command", "x"}}}});
  EXPECT_EQ(answer.value("ok", true), false);
  EXPECT_EQ(answer["reply"], nullptr);
  EXPECT_EQ(answer["payload"], (json{{"command", "x"}}));
  EXPECT_TRUE(lonely.waitFor([](const std::vector<json>& records) {
    return !records.empty() && records.back().contains("push");
  }));
}

TEST(StandInEcho, SummarisesEveryKindOfRecordForPeopleWithoutSecrets) {
  // The summary leaves out the node of depth 0, which only repeats the window's title. The text
  // field appears by its value "Milk" and not by its name "Item", and the group without a name by
  // its role alone.
  const json window = {{"app", {{"bundleId", "com.apple.reminders"}, {"name", "Reminders"}}},
                       {"window", "Groceries"},
                       {"complete", true},
                       {"nodes",
                        {{{"depth", 0}, {"role", "window"}, {"name", "Groceries"}},
                         {{"depth", 1}, {"role", "checkbox"}, {"name", "Eggs"}},
                         {{"depth", 1}, {"role", "textfield"}, {"name", "Item"}, {"value", "Milk"}},
                         {{"depth", 1}, {"role", "group"}}}}};
  // Of the two history events the line names only the last, with its outcome and detail. The long
  // id is shortened to 1234abcd.
  const json turnBody = {{"v", 4}, {"id", "1234abcd-0000-4000-8000-000000000000"}, {"receipt", "r-secret"},
                         {"turn", 3}, {"apps", {{{"bundleId", "com.apple.reminders"}}, {{"bundleId", "com.apple.finder"}}}},
                         {"history", {{{"did", "Read it"}, {"outcome", "done"}},
                                      {{"did", "Press New item"}, {"outcome", "failed"}, {"detail", "Gone."}}}},
                         {"windows", {window}}};
  // With an empty history and no windows, those parts drop out of the line. The single app also
  // checks the singular, "1 app".
  const json firstTurn = {{"id", "1234abcd-0000"}, {"turn", 0}, {"apps", {{{"bundleId", "com.apple.reminders"}}}},
                          {"history", json::array()}, {"windows", json::array()}};
  // Two steps, so that the expected line shows them joined by a semicolon.
  const json askReply = {{"status", "ask"}, {"askId", "a1"}, {"steps", {clickStep, clickStep}}};
  const json endReply = {{"status", "end"}, {"result", {{"outcome", "done"}, {"message", "Added milk."}}}};
  const json jobPush = {{"command", {{"id", "1234abcd-0000"}, {"to", "addressee-hash"}, {"type", "job"}}},
                        {"receipt", "r-secret"}};
  const json answerPush = {{"command", {{"id", "1234abcd-0000"}, {"to", "addressee-hash"}, {"type", "answer"},
                                        {"askId", "a1"}, {"decision", "yes"}}}};
  // Leaves the "body" key out when there is no body, so the record has no such member instead of a
  // null one. The fixed seq is where the "#7" of the expected lines comes from.
  auto request = [](std::string method, std::string path, int status, json body = nullptr) {
    json r = {{"seq", 7}, {"method", method}, {"path", path}, {"status", status}};
    if (!body.is_null()) r["body"] = body;
    return r;
  };
  // Longer than a quoted text may get: the question case expects its first 80 characters and an
  // ellipsis.
  const std::string longText(120, 'x');
  struct Case {
    json record;
    // A request's reply is passed beside its record, while the record of a push or an opened link
    // carries the app's reply within it.
    json reply;
    std::string line;
  };
  const std::vector<Case> cases = {
      {request("GET", "/mac/connect?challenge=c&name=Mac", 200), nullptr,
       "#7 connect page visited -> the return link goes to the app"},
      {request("POST", "/tovi/mac/pair", 200, {{"code", "code-secret"}, {"verifier", "v-secret"}}),
       {{"computerId", "mac-7"}, {"credential", "si-secret"}}, "#7 pairing claimed -> paired as \"mac-7\""},
      {request("POST", "/tovi/mac/pair", 400), {{"error", "unknown code"}}, "#7 pairing claim refused (400)"},
      {request("GET", "/tovi/mac/device", 401), nullptr, "#7 GET /tovi/mac/device: not signed in (401)"},
      {request("POST", "/tovi/mac/turn", 200, firstTurn), {{"status", "act"}, {"steps", {clickStep}}},
       "#7 turn 0 of job 1234abcd: 1 app -> act: Press New item"},
      {request("POST", "/tovi/mac/turn", 200, turnBody), askReply,
       "#7 turn 3 of job 1234abcd: 2 apps; last event: failed \"Press New item\" (\"Gone.\"); window \"Groceries\" "
       "of Reminders: checkbox \"Eggs\", textfield \"Milk\", group -> ask a1: Press New item; Press New item"},
      {request("POST", "/tovi/mac/turn", 200, turnBody), endReply,
       "#7 turn 3 of job 1234abcd: 2 apps; last event: failed \"Press New item\" (\"Gone.\"); window \"Groceries\" "
       "of Reminders: checkbox \"Eggs\", textfield \"Milk\", group -> end done: \"Added milk.\""},
      {request("POST", "/tovi/mac/turn", 200, {{"id", "j"}, {"turn", 1}}),
       {{"status", "question"}, {"askId", "q"}, {"question", longText}},
       "#7 turn 1 of job j: 0 apps -> question q: \"" + longText.substr(0, 80) + "…\""},
      {request("POST", "/tovi/mac/turn", 410, {{"id", "j"}, {"turn", 5}}), {{"ok", false}},
       "#7 turn 5 of job j: 0 apps -> over (410)"},
      {request("POST", "/tovi/mac/turn", 200, {{"id", "j"}, {"turn", 5}}), {{"status", "Act"}},
       "#7 turn 5 of job j: 0 apps -> a reply the Mac cannot read"},
      {request("POST", "/tovi/mac/turn", 200, {{"id", "j"}, {"askId", "a1"}}), json::object(),
       "#7 ask poll a1 -> open, no decision"},
      {request("POST", "/tovi/mac/turn", 200, {{"id", "j"}, {"askId", "a1"}}), {{"decision", "yes"}},
       "#7 ask poll a1 -> yes"},
      {request("POST", "/tovi/mac/result", 200,
               {{"id", "1234abcd-0000"}, {"receipt", "r-secret"}, {"result", {{"status", "answered"}, {"answer", endReply["result"]}}}}),
       json::object(), "#7 result of job 1234abcd: answered done: \"Added milk.\" (200)"},
      {request("POST", "/tovi/mac/result", 503,
               {{"id", "j"}, {"result", {{"status", "ended"}, {"why", "paused"}, {"changed", true}}}}),
       nullptr, "#7 result of job j: ended paused, changed (503)"},
      {request("POST", "/tovi/mac/result", 200, {{"id", "j"}, {"result", {{"status", "refused"}, {"refusal", "busy"}}}}),
       json::object(), "#7 result of job j: refused busy (200)"},
      {request("POST", "/_stand-in/push", 200, {{"type", "job"}}), nullptr, "#7 a push asked for"},
      {request("PUT", "/nowhere", 404), nullptr, "#7 PUT /nowhere (404)"},
      {{{"seq", 8}, {"push", jobPush}, {"reply", {{"ok", true}}}}, nullptr,
       "#8 push: job 1234abcd -> the app took it"},
      {{{"seq", 8}, {"push", answerPush}, {"reply", {{"ok", false}, {"error", "Busy."}}}}, nullptr,
       "#8 push: answer \"yes\" to a1 of job 1234abcd -> the app refused: Busy."},
      {{{"seq", 8}, {"push", {{"command", {{"id", "j"}, {"type", "stop"}}}}}, {"reply", {{"ok", true}}}}, nullptr,
       "#8 push: stop for job j -> the app took it"},
      {{{"seq", 8}, {"push", {{"type", "job"}}}, {"error", "not paired"}, {"reply", nullptr}}, nullptr,
       "#8 push not made: not paired"},
      {{{"seq", 8}, {"push", {{"aps", 1}}}, {"reply", nullptr}}, nullptr,
       "#8 push of a payload of its own -> no answer from the app"},
      {{{"seq", 9}, {"openUrl", "tovi-mac://paired?code=code-secret"}, {"reply", {{"ok", true}}}}, nullptr,
       "#9 return link opened in the app -> the app took it"},
  };
  for (const auto& c : cases) {
    std::string line = standin::echoLine(c.record, c.reply);
    EXPECT_EQ(line, c.line) << c.record;
    // The codes, verifiers, credentials, receipts and addressees in the table are made up to
    // contain one of these two words, so two searches find a leak of any of them. A new row needs
    // values of the same kind to be covered.
    for (const char* secret : {"secret", "addressee"}) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

TEST(StandInEcho, TheServerEchoesEachRecordOnStandardErrorWhenAsked) {
  TempDir dir;
  // The temporary stream is closed at the end of the statement, so the script is complete on disk
  // before the server starts.
  std::ofstream(dir / "script.json") << "{}";
  // The shell only sends the server's standard error to a file.
  ChildProcess server("/bin/sh",
                      {"-c", "exec \"$0\" --echo --script \"$1\" --record \"$2\" 2>\"$3\"",
                       std::string(TOVI_BIN_DIR) + "/tools/stand_in/tovi-stand-in", (dir / "script.json").string(),
                       (dir / "record.jsonl").string(), (dir / "echo.txt").string()},
                      {});
  // The server's first line carries the port it listens on, so it has to be read before a request
  // can be sent.
  auto hello = server.readLine(std::chrono::seconds(20));
  ASSERT_TRUE(hello);
  const int port = static_cast<int>(json::parse(*hello).value("port", 0));
  EXPECT_EQ(http::call(port, "GET", "/tovi/mac/device").status, 401);
  EXPECT_EQ(http::call(port, "POST", "/tovi/mac/pair", R"({"code":"c","verifier":"v"})").status, 400);
  // exec made the server take over the shell's process, so stop() acts on the server itself. The
  // echo file is read only after it has ended.
  EXPECT_EQ(server.stop(), 0);
  std::ifstream in(dir / "echo.txt");
  std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(text, "#1 GET /tovi/mac/device: not signed in (401)\n#2 pairing claim refused (400)\n");
}

TEST(StandInProgram, HelpSaysWhatItIsAndWhereItsScriptIsDescribed) {
  const std::string program = std::string(TOVI_BIN_DIR) + "/tools/stand_in/tovi-stand-in";
  auto run = testing::runChild(program, {"--help"});
  // Help that was asked for is ordinary output: status 0 and nothing on standard error, whereas a
  // wrong command line ends with status 2.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with("tovi-stand-in: a scripted planning server for tests and the demo")) << run.out;
  for (const char* part : {"usage: tovi-stand-in --script FILE --record FILE", "--port N", "--tovictl PATH", "--echo",
                           "POST /_stand-in/push", "tools/stand_in/stand_in.h"}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(testing::runChild(program, {"-h"}).out, run.out);
}

// Its first line is the one its help describes. On a port already taken it says so, and makes no
// record file.
TEST(StandInProgram, ItsFirstLineIsAsItsHelpSaysAndABusyPortMakesNoRecord) {
  const std::string program = std::string(TOVI_BIN_DIR) + "/tools/stand_in/tovi-stand-in";
  TempDir dir;
  { std::ofstream(dir / "script.json") << "{}"; }
  const std::string script = (dir / "script.json").string();
  ChildProcess first(program, {"--script", script, "--record", (dir / "first.jsonl").string()}, {});
  auto hello = first.readLine(std::chrono::seconds(20));
  ASSERT_TRUE(hello);
  const std::string port = std::to_string(json::parse(*hello).value("port", 0));
  std::string described = *hello;
  // The port changes from run to run, so it is replaced by the N that the help writes: ":41234"
  // becomes ":N". Each search starts again from the front, and the loop ends because ":N" cannot
  // match a port number.
  for (auto at = described.find(":" + port); at != std::string::npos; at = described.find(":" + port)) {
    described.replace(at, port.size() + 1, ":N");
  }
  // The help must quote the line word for word, up to the semicolon that follows it there.
  EXPECT_NE(testing::runChild(program, {"--help"}).out.find("first line on standard output is " + described + ";"),
            std::string::npos)
      << described;

  const std::string record = (dir / "second.jsonl").string();
  // The first server is still running and holds the port, so this one cannot listen on it.
  auto busy = testing::runChild(program, {"--script", script, "--record", record, "--port", port});
  EXPECT_EQ(busy.status, 2);
  // Only the start is compared, since the system's own reason follows it. A result of 0 from rfind
  // means that the text begins with this.
  EXPECT_EQ(busy.err.rfind("tovi-stand-in: cannot listen on 127.0.0.1:" + port + ": ", 0), 0u) << busy.err;
  EXPECT_EQ(busy.out, "");
  // The record file may be created only after listening has succeeded; otherwise a failed start
  // would leave one behind.
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_EQ(first.stop(), 0);
}

TEST(StandInProgram, ABadPortIsNamed) {
  const std::string program = std::string(TOVI_BIN_DIR) + "/tools/stand_in/tovi-stand-in";
  TempDir dir;
  { std::ofstream(dir / "script.json") << "{}"; }
  // Covers text that is no number, the values just outside the range, one too large for 64 bits,
  // and digits with something before or after them. A lenient conversion such as atoi would read
  // "80x", " 80" and "+80" all as 80.
  for (const std::string port : {"abc", "", "-1", "65536", "99999999999999999999", "80x", " 80", "+80"}) {
    SCOPED_TRACE(port);
    // The script is valid, so the port is the only thing left to complain about.
    auto run = testing::runChild(
        program, {"--script", (dir / "script.json").string(), "--record", (dir / "record.jsonl").string(), "--port", port});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "tovi-stand-in: bad port \"" + port + "\": a port is a number from 0 to 65535.\n");
    EXPECT_EQ(run.out, "");
  }
}

// A wrong command line and an unreadable script are named, with the system's reason.
TEST(StandInProgram, SaysWhatItCannotUseAndWhy) {
  const std::string program = std::string(TOVI_BIN_DIR) + "/tools/stand_in/tovi-stand-in";
  TempDir dir;
  const std::string record = (dir / "record.jsonl").string();
  const std::string missing = (dir / "missing.json").string();
  { std::ofstream(dir / "deep.json") << "{\"a\":" << std::string(100000, '[') << std::string(100000, ']') << "}"; }
  // Its arrays nest 100000 levels inside an object, far past the 256 allowed. The program must
  // refuse it with a message and not exhaust its stack.
  const std::string deep = (dir / "deep.json").string();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The second row has two faults, an unknown option and a missing script. The option is the one
  // named, so the command line is judged before any file is opened.
  const std::vector<Case> cases = {
      {{"--bogus"}, "unknown option \"--bogus\" (tovi-stand-in --help lists the options)."},
      {{"--script", missing, "--record", record, "--bogus", "x"},
       "unknown option \"--bogus\" (tovi-stand-in --help lists the options)."},
      {{"stray"}, "unexpected argument \"stray\" (tovi-stand-in --help lists the options)."},
      {{"--record", record, "--script"}, "--script takes FILE (tovi-stand-in --help lists the options)."},
      {{"--script", missing, "--record", record},
       "cannot read the script " + missing + ": No such file or directory."},
      {{"--script", dir.path().string(), "--record", record},
       "cannot read the script " + dir.path().string() + ": it is not a regular file."},
      {{"--script", deep, "--record", record},
       "the script " + deep + " is not a JSON object, or nests deeper than 256 levels."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto run = testing::runChild(program, c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "tovi-stand-in: " + c.err + "\n");
    EXPECT_EQ(run.out, "");
  }
  // The rows that name a record share one path, so this single check covers them all.
  EXPECT_FALSE(std::filesystem::exists(record));
}

// The browser stand-in: its help, and which page it could not open and why (never the query,
// which is the pairing's).
TEST(OpenPageProgram, SaysWhichPageItCouldNotOpenAndWhy) {
  const std::string program = std::string(TOVI_BIN_DIR) + "/tools/stand_in/tovi-open-page";
  auto help = testing::runChild(program, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("tovi-open-page: the browser of the tests and the demo")) << help.out;
  EXPECT_NE(help.out.find("exit status"), std::string::npos) << help.out;
  EXPECT_EQ(testing::runChild(program, {"-h"}).out, help.out);

  testing::HttpServer server;
  // Only this page is given a reply of its own; the first row relies on what the server answers by
  // default.
  server.reply("GET", "/missing", {.status = 404});
  // Nothing listens on this port, so the connection is refused at once and the reason in the
  // message is predictable.
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::HttpServer::closedPort());
  struct Case {
    std::vector<std::string> args;
    // The status tells the outcomes apart: 0 for a page opened, 1 for one that failed or could not
    // be reached, 2 for wrong usage and 3 for an address the program will not open.
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{server.base() + "/mac/connect?challenge=c"}, 0, ""},
      {{server.base() + "/missing?challenge=c"}, 1, "tovi-open-page: " + server.base() + "/missing answered 404\n"},
      {{closed + "/mac/connect?challenge=c"}, 1,
       "tovi-open-page: could not reach " + closed + "/mac/connect: Connection refused\n"},
      {{"https://example.com/"}, 3, "tovi-open-page: only http://127.0.0.1:PORT/ addresses are opened here\n"},
      {{}, 2, "usage: tovi-open-page http://127.0.0.1:PORT/PATH (tovi-open-page --help says more)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto run = testing::runChild(program, c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
}  // namespace tovi
