/*
 * Runs a ToviClient over HTTP against a scripted server and checks how each reply, transport
 * failure or time-out is folded into the operation's own result. The fixture owns the io_context,
 * the virtual clock and the server, and run() drives each coroutine to its end there before the
 * next one starts. Results of different types are turned into short words, so that one table can
 * hold a column for each operation. Other tests look at what the server recorded: method, path,
 * header names, body bytes and number of requests. The last two tests need no server and check the
 * rules for base addresses and credentials on their own.
 */
#include "jobs/tovi_client.h"

#include <boost/asio.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

#include "kit/http_server.h"
#include "kit/virtual_clock.h"

namespace tovi {
namespace {

using nlohmann::json;
using testing::HttpReply;
using testing::HttpServer;
using testing::VirtualClock;
using namespace std::chrono_literals;

// outcome() searches error texts for this exact value, so it must be distinctive enough not to
// turn up in an ordinary message. It must also be a usable credential, or no request would be
// sent.
constexpr const char* credential = "tok-Secret_1";

// Builds an equal request on each call, so a test can send one and compare the recorded body with
// toJson of another.
TurnRequest sampleTurn() {
  TurnRequest request;
  request.id = "job-1";
  request.receipt = "receipt-1";
  request.turn = 2;
  request.apps = {MacApp{"com.apple.Notes", "Notes", true}};
  request.read = {"com.apple.Notes"};
  request.changed = true;
  return request;
}

ResultEnvelope sampleResult() { return ResultEnvelope("job-1", "receipt-1", JobResult::Ended{JobEnd::stopped, true}); }

// The words end up in the transport entries of the table, such as "transport timed out".
std::string kindText(ToviClient::TransportError::Kind kind) {
  using Kind = ToviClient::TransportError::Kind;
  switch (kind) {
    case Kind::cannotConnect: return "cannot connect";
    case Kind::timedOut: return "timed out";
    case Kind::cancelled: return "cancelled";
    case Kind::other: return "other";
  }
  // Reached only if kind holds a value outside the four cases. Without a default label, a compiler
  // that warns about enum switches can point out a kind that was added but not worded here.
  return "?";
}

// Only an End shows some of its content: its outcome, so "end done" differs from "end o", while
// the message is dropped. Unreachable is the fallback, so an alternative added to Turn without a
// line here would read as unreachable too.
std::string turnText(const Turn& turn) {
  if (turn.is<Turn::Act>()) return "act";
  if (turn.is<Turn::Ask>()) return "ask";
  if (turn.is<Turn::Question>()) return "question";
  if (const auto* end = turn.as<Turn::End>()) return "end " + end->answer.outcome;
  if (turn.is<Turn::Unpaired>()) return "unpaired";
  if (turn.is<Turn::Over>()) return "over";
  return "unreachable";
}

// A turn in words (co_spawn needs a result that can be made empty, which a Turn cannot).
Task<std::string> described(Task<Turn> task) {
  // The task is a by-value parameter, so it lives in this coroutine's frame until the turn is in.
  Turn turn = co_await std::move(task);
  co_return turnText(turn);
}

// Keeps "no value" apart from false: a 401 with ok false makes stillPaired "false", while a 403
// tells nothing about the pairing and gives "nil".
template <class T>
std::string optionalText(const std::optional<T>& value) {
  if (!value) return "nil";
  // if constexpr leaves the other branch uninstantiated; with a plain if, a bool would need a
  // rawValue of its own.
  if constexpr (std::is_same_v<T, bool>) {
    return *value ? "true" : "false";
  } else {
    return std::string(rawValue(*value));
  }
}

// GoogleTest builds a new fixture for each test, so the server's replies and its request count
// never carry over from one test to the next.
class ToviClientTest : public ::testing::Test {
 protected:
  // The default limits of five seconds are there for cases that aren't about time. Tests of
  // time-outs and cancelling pass their own three values.
  ToviClient client(std::string base, ToviClient::Timeouts timeouts = {seconds(5), seconds(5), seconds(5)}) {
    auto made = ToviClient::make(base, timeouts);
    EXPECT_TRUE(made) << base;
    return *made;
  }

  // Returns only when the task has finished, so the operations of a test follow one another and
  // the server's record keeps their order.
  template <class T>
  T run(Task<T> task) {
    return clock_.runTask(io_, std::move(task));
  }

  // Runs an operation that throws and words its outcome; an error text never names the credential.
  template <class T>
  std::string outcome(Task<T> task) {
    try {
      // Operations without a result word success as "ok". The other branch needs a result with
      // computerId and credential, which here only claim yields.
      if constexpr (std::is_void_v<T>) {
        run(std::move(task));
        return "ok";
      } else {
        auto claimed = run(std::move(task));
        return "ok " + claimed.computerId + " " + claimed.credential;
      }
    } catch (const ToviClient::Failure& f) {
      // This must be an EXPECT: a fatal ASSERT expands to a return without a value, which doesn't
      // compile in a function that returns a string.
      EXPECT_THAT(f.what(), ::testing::Not(::testing::HasSubstr(credential)));
      // A Failure that isn't Refused is worded as unreadable, for a reply that came in but
      // couldn't be used.
      if (const auto* refused = f.as<ToviClient::Failure::Refused>()) return "refused " + std::to_string(refused->status);
      return "unreadable";
    } catch (const ToviClient::TransportError& e) {
      EXPECT_THAT(e.what(), ::testing::Not(::testing::HasSubstr(credential)));
      // The kinds met in these tests are "cannot connect" for the closed port, "timed out" for the
      // slow server and "other" for a credential that isn't usable.
      return "transport " + kindText(e.kind());
    }
  }

  // Every operation once, each outcome in words.
  std::map<std::string, std::string> everyOperation(const ToviClient& c) {
    // Results are keyed by operation name, so the order of the calls doesn't matter to the table.
    // The scripted server gives the same reply to each request, which is why signing out in the
    // middle doesn't disturb the later calls.
    std::map<std::string, std::string> out;
    out["claim"] = outcome(c.claim("code-1", "verifier-1"));
    out["stillPaired"] = optionalText(run(c.stillPaired(credential)));
    out["sendPushToken"] = outcome(c.sendPushToken("abcd", credential));
    // signOut gives a plain bool and so has no "nil". A 401 with ok false counts as signed out,
    // since the server no longer knows the credential.
    out["signOut"] = run(c.signOut(credential)) ? "true" : "false";
    out["turn"] = run(described(c.turn(sampleTurn(), credential)));
    out["answer"] = optionalText(run(c.answer("job-1", "receipt-1", "ask-1", credential)));
    out["stands"] = optionalText(run(c.stands("job-1", "receipt-1", "ask-1", credential)));
    out["postResult"] = outcome(c.postResult(sampleResult(), credential));
    return out;
  }

  asio::io_context io_;
  VirtualClock clock_;
  HttpServer server_;
};

// A JSON body padded with spaces to `size` bytes.
std::string padded(std::string body, std::size_t size) {
  // resize can also cut, so size must be at least the body's length or the JSON loses its end.
  // Trailing spaces are JSON whitespace, so the padded body parses like the short one.
  body.resize(size, ' ');
  return body;
}

// The rows pin which part of a reply counts. Even operations that ignore the content need a 200 to
// stay within the cap: sendPushToken gives ok for HTML but unreadable for one byte too many. A 401
// is a refusal only with ok exactly false in a body within the cap; true, 0 and an empty body
// don't count. A 410 is settled by its status, so an oversized one still reads as "refused 410".
TEST_F(ToviClientTest, FoldsEveryReplyIntoEachOperationsResult) {
  // A fragment without outer braces, so that it can close the larger object below.
  const std::string endTurn = R"("status": "end", "result": {"outcome": "done", "message": "Added."})";
  // Holds the fields that claim, turn and answer look for, so all eight operations succeed on one
  // reply.
  const std::string everything = R"({"computerId": "mac-1", "credential": "tok-2", "decision": "yes", )" + endTurn + "}";
  const std::size_t cap = ToviClient::maxReplyBytes;
  enum class Where { server, closedPort, slowServer };
  struct Case {
    std::string name;
    HttpReply reply;
    // claim, stillPaired, sendPushToken, signOut, turn, answer, stands, postResult
    std::array<std::string, 8> expected;
    // closedPort swaps the base address and leaves the row's reply unused. slowServer keeps the
    // address but cuts all three limits to 0.1 seconds against a reply that takes 1000 ms.
    Where where = Where::server;
  };
  // Among the 200 rows, stands is false only for the decisions no and none. A body that parses but
  // holds no known decision, such as {}, [1] or YES in capitals, leaves the question standing,
  // while answer gives nil for it. A body that isn't JSON tells stands nothing, hence nil.
  const std::vector<Case> cases = {
      {"200 with everything", {200, everything},
       {"ok mac-1 tok-2", "true", "ok", "true", "end done", "yes", "true", "ok"}},
      // A body is read up to the cap; one byte more stops the transfer and reads as unreadable.
      {"200 at the cap", {200, padded(everything, cap)},
       {"ok mac-1 tok-2", "true", "ok", "true", "end done", "yes", "true", "ok"}},
      {"200 over the cap", {200, padded(everything, cap + 1)},
       {"unreadable", "nil", "unreadable", "false", "unreachable", "nil", "nil", "unreadable"}},
      {"401 ok false over the cap", {401, padded(R"({"ok": false})", cap + 1)},
       {"unreadable", "nil", "unreadable", "false", "unreachable", "nil", "nil", "unreadable"}},
      {"410 over the cap", {410, padded(R"({"ok": false})", 2 * cap)},
       {"refused 410", "nil", "refused 410", "false", "over", "none", "false", "refused 410"}},
      {"204 without a body", {204, ""},
       {"unreadable", "true", "ok", "true", "unreachable", "nil", "nil", "ok"}},
      {"200 empty object", {200, "{}"},
       {"unreadable", "true", "ok", "true", "unreachable", "nil", "true", "ok"}},
      {"200 decision no", {200, R"({"decision": "no"})"},
       {"unreadable", "true", "ok", "true", "unreachable", "no", "false", "ok"}},
      {"200 decision none", {200, R"({"decision": "none"})"},
       {"unreadable", "true", "ok", "true", "unreachable", "none", "false", "ok"}},
      {"200 decision in capitals", {200, R"({"decision": "YES"})"},
       {"unreadable", "true", "ok", "true", "unreachable", "nil", "true", "ok"}},
      {"200 decision not a text", {200, R"({"decision": true})"},
       {"unreadable", "true", "ok", "true", "unreachable", "nil", "true", "ok"}},
      {"200 not JSON", {200, "<html>ok</html>", 0ms, "text/html"},
       {"unreadable", "true", "ok", "true", "unreachable", "nil", "nil", "ok"}},
      {"200 a list", {200, "[1]"},
       {"unreadable", "true", "ok", "true", "unreachable", "nil", "true", "ok"}},
      {"200 answer without computerId", {200, R"({"credential": "tok-2"})"},
       {"unreadable", "true", "ok", "true", "unreachable", "nil", "true", "ok"}},
      {"200 credential as number", {200, R"({"computerId": "m", "credential": 5})"},
       {"unreadable", "true", "ok", "true", "unreachable", "nil", "true", "ok"}},
      {"200 credential with a space", {200, R"({"computerId": "m", "credential": "tok 2"})"},
       {"unreadable", "true", "ok", "true", "unreachable", "nil", "true", "ok"}},
      {"200 credential with a line break", {200, R"({"computerId": "m", "credential": "tok\r\nX-A: b"})"},
       {"unreadable", "true", "ok", "true", "unreachable", "nil", "true", "ok"}},
      {"200 empty credential", {200, R"({"computerId": "m", "credential": ""})"},
       {"unreadable", "true", "ok", "true", "unreachable", "nil", "true", "ok"}},
      {"200 credential of 4096 bytes", {200, R"({"computerId": "m", "credential": ")" + std::string(4096, 'k') + "\"}"},
       {"ok m " + std::string(4096, 'k'), "true", "ok", "true", "unreachable", "nil", "true", "ok"}},
      {"200 credential of 4097 bytes", {200, R"({"computerId": "m", "credential": ")" + std::string(4097, 'k') + "\"}"},
       {"unreadable", "true", "ok", "true", "unreachable", "nil", "true", "ok"}},
      {"401 ok false", {401, R"({"ok": false, "why": "gone"})"},
       {"refused 401", "false", "refused 401", "true", "unpaired", "none", "false", "refused 401"}},
      {"401 ok true", {401, R"({"ok": true})"},
       {"unreadable", "nil", "unreadable", "false", "unreachable", "nil", "nil", "unreadable"}},
      {"401 ok as number", {401, R"({"ok": 0})"},
       {"unreadable", "nil", "unreadable", "false", "unreachable", "nil", "nil", "unreadable"}},
      {"401 not JSON", {401, "Unauthorized", 0ms, "text/plain"},
       {"unreadable", "nil", "unreadable", "false", "unreachable", "nil", "nil", "unreadable"}},
      {"401 empty", {401, ""},
       {"unreadable", "nil", "unreadable", "false", "unreachable", "nil", "nil", "unreadable"}},
      {"410", {410, R"({"ok": false})"},
       {"refused 410", "nil", "refused 410", "false", "over", "none", "false", "refused 410"}},
      {"403", {403, ""},
       {"refused 403", "nil", "refused 403", "false", "unreachable", "nil", "nil", "refused 403"}},
      {"500 with a refusal body", {500, R"({"ok": false})"},
       {"refused 500", "nil", "refused 500", "false", "unreachable", "nil", "nil", "refused 500"}},
      {"302 is not followed", {302, "", 0ms, "", {{"Location", "/tovi/mac/elsewhere"}}},
       {"refused 302", "nil", "refused 302", "false", "unreachable", "nil", "nil", "refused 302"}},
      {"closed port", {},
       {"transport cannot connect", "nil", "transport cannot connect", "false", "unreachable", "nil", "nil",
        "transport cannot connect"},
       Where::closedPort},
      {"time-out", {200, R"({"computerId": "m", "credential": "t", "decision": "yes"})", 1000ms},
       {"transport timed out", "nil", "transport timed out", "false", "unreachable", "nil", "nil",
        "transport timed out"},
       Where::slowServer},
  };
  // Must keep the order of the expected columns, because both are read with the same index below.
  const std::array<std::string, 8> names = {"claim",  "stillPaired", "sendPushToken", "signOut",
                                            "turn",   "answer",      "stands",        "postResult"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.reply(c.reply);
    // One server plays the whole table, so the requests of earlier rows have to be subtracted.
    const std::size_t before = server_.requestCount();
    ToviClient::Timeouts timeouts{seconds(5), seconds(5), seconds(5)};
    std::string base = server_.base();
    if (c.where == Where::closedPort) base = "http://127.0.0.1:" + std::to_string(HttpServer::closedPort());
    if (c.where == Where::slowServer) timeouts = {seconds(0.1), seconds(0.1), seconds(0.1)};
    auto results = everyOperation(client(base, timeouts));
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(results[names[i]], c.expected[i]) << names[i];
    // Sent once each, never retried, redirects never followed.
    if (c.where != Where::closedPort) {
      // The time-out row is counted too: its requests reach the server before the client gives up
      // waiting for the replies.
      EXPECT_EQ(server_.requestCount() - before, 8u);
    }
  }
}

TEST_F(ToviClientTest, SendsEachRequestWithItsMethodPathHeadersAndBody) {
  server_.reply({200, R"({"computerId": "mac-1", "credential": "tok-2"})"});
  // A path on the base stays in front of the request's path.
  auto c = client(server_.base() + "/api");
  struct Expected {
    std::string method;
    std::string path;
    std::vector<std::string> headers;
    std::optional<json> body;
  };
  // Whole lists of names are compared, in lower case and alphabetical order, so an additional
  // header fails the test as a missing one does.
  const std::vector<std::string> withBody = {"authorization", "content-length", "content-type", "host"};
  const std::vector<std::string> withoutBody = {"authorization", "host"};

  // The calls run in the order of the expected table, which is matched to the recorded requests by
  // position. Move a call and its row must move with it.
  outcome(c.claim("code-1", "verifier-1"));
  run(c.stillPaired(credential));
  outcome(c.sendPushToken("a1b2", credential));
  // A credential of its own shows that the header comes from this call's argument and not from an
  // earlier call.
  run(c.signOut("other-credential"));
  run(described(c.turn(sampleTurn(), credential)));
  run(c.answer("job-1", "receipt-1", "ask-1", credential));
  // answer and stands post the same shape to the same path, so only the different ids tell the two
  // requests apart.
  run(c.stands("job-2", "receipt-2", "ask-2", credential));
  outcome(c.postResult(sampleResult(), credential));

  const json ask1 = {{"v", 4}, {"id", "job-1"}, {"receipt", "receipt-1"}, {"askId", "ask-1"}};
  const json ask2 = {{"v", 4}, {"id", "job-2"}, {"receipt", "receipt-2"}, {"askId", "ask-2"}};
  const std::vector<Expected> expected = {
      {"POST", "/api/tovi/mac/pair", {"content-length", "content-type", "host"},
       json{{"code", "code-1"}, {"verifier", "verifier-1"}}},
      {"GET", "/api/tovi/mac/device", withoutBody, std::nullopt},
      {"PUT", "/api/tovi/mac/device", withBody, json{{"token", "a1b2"}}},
      {"DELETE", "/api/tovi/mac/device", withoutBody, std::nullopt},
      {"POST", "/api/tovi/mac/turn", withBody, toJson(sampleTurn())},
      {"POST", "/api/tovi/mac/turn", withBody, ask1},
      {"POST", "/api/tovi/mac/turn", withBody, ask2},
      {"POST", "/api/tovi/mac/result", withBody, toJson(sampleResult())},
  };
  auto requests = server_.requests();
  // Fatal, because the loop and the indexed checks after it would read past the end of a shorter
  // list.
  ASSERT_EQ(requests.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& r = requests[i];
    const auto& e = expected[i];
    SCOPED_TRACE(e.method + " " + e.path);
    EXPECT_EQ(r.method, e.method);
    EXPECT_EQ(r.path, e.path);
    EXPECT_EQ(r.headerNames(), e.headers);
    if (e.body) {
      EXPECT_EQ(r.header("content-type"), "application/json");
      // The last argument of parse turns exceptions off, so a body that isn't JSON becomes a
      // discarded value and fails the comparison. json objects compare equal whatever their key
      // order, which is why exact texts are checked further down.
      EXPECT_EQ(json::parse(r.body, nullptr, false), *e.body);
    } else {
      EXPECT_EQ(r.body, "");
    }
  }
  // A claim is how a credential is obtained, so it goes out without one.
  EXPECT_EQ(requests[0].header("authorization"), std::nullopt);
  EXPECT_EQ(requests[1].header("authorization"), std::string("Bearer ") + credential);
  EXPECT_EQ(requests[3].header("authorization"), "Bearer other-credential");
  // Every body keeps its keys in the order its record declares them.
  EXPECT_EQ(requests[0].body, R"({"code":"code-1","verifier":"verifier-1"})");
  EXPECT_EQ(requests[2].body, R"({"token":"a1b2"})");
  // Lists that sampleTurn leaves empty are written as [] and not left out.
  EXPECT_EQ(requests[4].body,
            R"({"v":4,"id":"job-1","receipt":"receipt-1","turn":2,)"
            R"("apps":[{"bundleId":"com.apple.Notes","name":"Notes","running":true}],"history":[],"windows":[],)"
            R"("read":["com.apple.Notes"],"unknown":[],"declined":[],"fronts":[],"changed":true})");
  EXPECT_EQ(requests[5].body, R"({"v":4,"id":"job-1","receipt":"receipt-1","askId":"ask-1"})");
  EXPECT_EQ(requests[7].body,
            R"({"v":4,"id":"job-1","receipt":"receipt-1","result":{"status":"ended","why":"stopped","changed":true}})");
}

// The reply takes 300 ms, so a limit of 0.05 seconds runs out and one of 5 seconds doesn't. Each
// block shortens one slot, then calls an operation bound by it and one that isn't: the first slot
// bounds stillPaired, the second turn, the third stands.
TEST_F(ToviClientTest, EachOperationUsesItsOwnTimeOut) {
  server_.reply({200, R"({"decision": "yes", "status": "end", "result": {"outcome": "o", "message": "m"}})", 300ms});
  const Duration shortWait = seconds(0.05);
  const Duration longWait = seconds(5);
  {
    auto c = client(server_.base(), {shortWait, longWait, longWait});
    EXPECT_EQ(run(c.stillPaired(credential)), std::nullopt);
    EXPECT_EQ(run(described(c.turn(sampleTurn(), credential))), "end o");
  }
  {
    auto c = client(server_.base(), {longWait, shortWait, longWait});
    EXPECT_EQ(run(described(c.turn(sampleTurn(), credential))), "unreachable");
    EXPECT_EQ(run(c.answer("j", "r", "a", credential)), Decision::yes);
  }
  {
    auto c = client(server_.base(), {longWait, longWait, shortWait});
    EXPECT_EQ(run(c.stands("j", "r", "a", credential)), std::nullopt);
    EXPECT_EQ(run(c.stillPaired(credential)), true);
  }
}

// The client is copied into the coroutine's frame, and the shared result can still be read once
// that frame is gone. The outer optional tells whether the poll returned at all, the inner one is
// its answer, so "ended without a decision" differs from "never ended".
Task<void> pollInto(ToviClient client, std::shared_ptr<std::optional<std::optional<Decision>>> out) {
  auto op = client.answer("job-1", "receipt-1", "ask-1", credential);
  std::optional<Decision> decision = co_await std::move(op);
  out->emplace(decision);
}

// The reply is due after 3 seconds and the limits are 10, so an end within 1 second of the cancel
// can only come from the cancel.
TEST_F(ToviClientTest, ACancelledAnswerPollAbortsItsTransferPromptly) {
  server_.reply({200, R"({"decision": "yes"})", 3000ms});
  auto c = client(server_.base(), {seconds(10), seconds(10), seconds(10)});
  auto result = std::make_shared<std::optional<std::optional<Decision>>>();
  TaskHandle poll = spawnCancellable(io_.get_executor(), pollInto(c, result));
  // Without this wait the cancel could come before the request was sent, and no transfer in
  // progress would be tested.
  ASSERT_TRUE(clock_.runUntil(io_, [&] { return server_.requestCount() == 1; }));
  const auto cancelledAt = std::chrono::steady_clock::now();
  poll.cancel();
  ASSERT_TRUE(clock_.runUntil(io_, [&] { return poll.done(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 1s);
  // The outer value is set only after the await returns normally; an exception passing through
  // pollInto would leave it empty.
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(**result, std::nullopt);  // no decision: the poll simply ended
}

// A credential that isn't usable gives what the operation already has for a failed transfer: nil,
// false, unreachable or a transport error. The inputs cover a line break, a space, an empty text
// and 4097 bytes.
TEST_F(ToviClientTest, ACredentialThatCouldBreakOutOfItsHeaderIsNeverSent) {
  auto c = client(server_.base());
  const std::string bad = "tok\r\nX-Injected: 1";
  EXPECT_EQ(run(c.stillPaired(bad)), std::nullopt);
  EXPECT_FALSE(run(c.signOut(bad)));
  EXPECT_EQ(run(described(c.turn(sampleTurn(), bad))), "unreachable");
  EXPECT_EQ(run(c.answer("j", "r", "a", "has space")), std::nullopt);
  EXPECT_EQ(outcome(c.postResult(sampleResult(), "")), "transport other");
  EXPECT_EQ(outcome(c.sendPushToken("t", std::string(4097, 'k'))), "transport other");
  // The results alone would look the same after a failed transfer, so only the count shows that
  // nothing was sent.
  EXPECT_EQ(server_.requestCount(), 0u);
}

// Over plain http the whole host must be loopback. A name that merely begins like one, such as
// 127.0.0.1.tovi.example, can resolve to another machine, and the credential would travel there
// unencrypted.
TEST(ToviClientMakeTest, AcceptsHttpsOrHttpOnLoopbackOnly) {
  struct Case {
    std::string base;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"https://tovi.example", true},
      {"https://tovi.example/api/", true},
      {"HTTPS://tovi.example", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.9.8.7/x", true},
      {"http://[::1]:3000", true},
      {"http://localhost:3000", true},
      {"http://LocalHost", true},
      {"http://tovi.example", false},
      {"http://10.0.0.1", false},
      {"http://localhost.tovi.example", false},
      {"http://127.0.0.1.tovi.example", false},
      {"http://127.0.0.1:80.tovi.example", false},
      {"http://[::1].tovi.example", false},
      {"http://[::ffff:10.0.0.1]", false},
      {"ftp://tovi.example", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"tovi.example", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto made = ToviClient::make(c.base);
    EXPECT_EQ(made.has_value(), c.accepted) << c.base;
    if (made) {
      // The base is given back as passed in: HTTPS keeps its capitals and /api/ its last slash.
      EXPECT_EQ(made->base(), c.base);
    }
  }
}

TEST(UsableCredentialTest, OnlyPrintableAsciiWithoutSpacesUpTo4096Bytes) {
  EXPECT_TRUE(isUsableCredential("a"));
  EXPECT_TRUE(isUsableCredential("tok-._~+/=!\"#$%&'()*,:;<>?@[\\]^`{|}"));
  EXPECT_TRUE(isUsableCredential(std::string(4096, 'x')));
  // The explicit length 3 keeps the zero byte and what follows it; without it the text would end
  // after "a" and be usable.
  for (const std::string& bad : {std::string(), std::string(4097, 'x'), std::string("a b"), std::string("a\tb"),
                                std::string("a\r\nb"), std::string("a\0b", 3), std::string("caf\xc3\xa9"),
                                std::string("a\x7f")}) {
    // The edges of the range are among these: a space is one below the first allowed byte and 0x7f
    // one above the last, while the two bytes of the accented letter lie outside ASCII.
    EXPECT_FALSE(isUsableCredential(bad)) << bad;
  }
}

}  // namespace
}  // namespace tovi
