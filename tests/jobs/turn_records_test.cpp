/*
 * Checks both directions of the job wire format: readTurn, which turns a reply body into a Turn,
 * and toJson, which turns events, answers, results and turn requests into JSON. The small builders
 * at the top make the same numbered step twice, once as JSON for the body and once as a struct for
 * the expected value, so the reader tests compare two independent constructions. Written records
 * are compared as parsed JSON, which leaves key order out of the comparison. A seeded random test
 * covers input that no table lists, and the remaining tests fix text limits, enum spellings and
 * equality.
 */
#include "jobs/turn_records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

#include "support/json.h"
#include "kit/text.h"

namespace tovi {
namespace {

using nlohmann::json;
using A = MacAction;
using Outcome = JobEvent::Outcome;

using testing::repeat;

const std::string app = "com.apple.Notes";

// A braced list made up of two-element lists that each start with a string becomes a JSON object
// in nlohmann, so this yields an object with three keys.
json clickObject(int n) { return {{"type", "click"}, {"app", app}, {"ref", "@w1:e" + std::to_string(n)}}; }
// Must stay in step with step() below: for n = 3 both give ref "@w1:e3", line "Click 3" and key
// "k3". If one changes alone, the accepted act and ask cases fail.
json stepObject(int n) { return {{"action", clickObject(n)}, {"line", "Click " + std::to_string(n)}, {"key", "k" + std::to_string(n)}}; }
JobStep step(int n) { return JobStep{A::Click{app, "@w1:e" + std::to_string(n)}, "Click " + std::to_string(n), "k" + std::to_string(n)}; }

// Numbers the steps from 0, so stepObjects(10) ends with key "k9". A count of 0 gives an empty
// array rather than null.
json stepObjects(int count) {
  json out = json::array();
  for (int i = 0; i < count; ++i) out.push_back(stepObject(i));
  return out;
}
std::vector<JobStep> steps(int count) {
  std::vector<JobStep> out;
  for (int i = 0; i < count; ++i) out.push_back(step(i));
  return out;
}

// Every rejected body gives the same Unreachable value, so the case name is what tells which check
// was being exercised. The variants built first each start from valid steps and spoil one thing,
// so no other defect can explain the rejection.
TEST(ReadTurnTest, ReadsRepliesInThePartsOrder) {
  const Turn unreachable = Turn::Unreachable{};
  // Index 2 is spoiled while its four neighbours stay valid: one bad step rejects the whole reply,
  // and the good steps before it are not returned.
  json badThird = stepObjects(5);
  badThird[2]["action"]["type"] = "drag";
  json noLine = stepObjects(2);
  noLine[1].erase("line");
  json numericKey = stepObjects(2);
  numericKey[0]["key"] = 7;
  json stringAction = stepObjects(1);
  stringAction[0]["action"] = "click";
  // An empty line and key are accepted because the reader needs them to be strings, not to hold
  // text. Question text differs: there an empty string is rejected.
  json emptyTexts = stepObjects(1);
  emptyTexts[0]["line"] = "";
  emptyTexts[0]["key"] = "";
  json stepNotObject = stepObjects(2);
  stepNotObject[1] = "x";
  struct Case {
    std::string name;
    std::string body;
    Turn expected;
  };
  // Act and ask take one to ten steps. Eleven are refused outright instead of being cut to ten,
  // and an empty array is refused too. Only keys that belong to the status are checked: a numeric
  // askId passes under act but fails under ask, and a "steps" string passes under question.
  const std::vector<Case> cases = {
      // Step 1: the body must be a JSON object.
      {"empty body", "", unreachable},
      {"malformed", "{\"status\":", unreachable},
      {"top-level array", R"([{"status":"end","result":{"outcome":"","message":""}}])", unreachable},
      {"top-level string", R"("act")", unreachable},
      {"null", "null", unreachable},
      // Step 2: the status.
      {"no status", json{{"steps", stepObjects(1)}}.dump(), unreachable},
      {"numeric status", json{{"status", 1}, {"steps", stepObjects(1)}}.dump(), unreachable},
      {"capitalised status", json{{"status", "Act"}, {"steps", stepObjects(1)}}.dump(), unreachable},
      {"other status", json{{"status", "done"}}.dump(), unreachable},
      // act.
      {"act one step", json{{"status", "act"}, {"steps", stepObjects(1)}}.dump(), Turn::Act{steps(1)}},
      {"act ten steps", json{{"status", "act"}, {"steps", stepObjects(10)}}.dump(), Turn::Act{steps(10)}},
      {"act eleven steps", json{{"status", "act"}, {"steps", stepObjects(11)}}.dump(), unreachable},
      {"act no steps", json{{"status", "act"}, {"steps", json::array()}}.dump(), unreachable},
      {"act steps missing", json{{"status", "act"}}.dump(), unreachable},
      {"act steps an object", json{{"status", "act"}, {"steps", stepObject(0)}}.dump(), unreachable},
      {"act bad third step", json{{"status", "act"}, {"steps", badThird}}.dump(), unreachable},
      {"act line missing", json{{"status", "act"}, {"steps", noLine}}.dump(), unreachable},
      {"act numeric key", json{{"status", "act"}, {"steps", numericKey}}.dump(), unreachable},
      {"act action a string", json{{"status", "act"}, {"steps", stringAction}}.dump(), unreachable},
      {"act step not an object", json{{"status", "act"}, {"steps", stepNotObject}}.dump(), unreachable},
      {"act eleven with a bad one", json{{"status", "act"}, {"steps", [] { auto s = stepObjects(11); s[10] = 1; return s; }()}}.dump(), unreachable},
      {"act empty line and key", json{{"status", "act"}, {"steps", emptyTexts}}.dump(),
       Turn::Act{{JobStep{A::Click{app, "@w1:e0"}, "", ""}}}},
      {"act extra keys ignored",
       json{{"status", "act"}, {"steps", stepObjects(2)}, {"askId", 5}, {"note", "x"}}.dump(), Turn::Act{steps(2)}},
      // ask.
      {"ask", json{{"status", "ask"}, {"askId", "a1"}, {"steps", stepObjects(2)}}.dump(), Turn::Ask{"a1", steps(2)}},
      {"ask empty id", json{{"status", "ask"}, {"askId", ""}, {"steps", stepObjects(1)}}.dump(), Turn::Ask{"", steps(1)}},
      {"ask no id", json{{"status", "ask"}, {"steps", stepObjects(1)}}.dump(), unreachable},
      {"ask numeric id", json{{"status", "ask"}, {"askId", 1}, {"steps", stepObjects(1)}}.dump(), unreachable},
      {"ask no steps", json{{"status", "ask"}, {"askId", "a1"}}.dump(), unreachable},
      {"ask eleven steps", json{{"status", "ask"}, {"askId", "a1"}, {"steps", stepObjects(11)}}.dump(), unreachable},
      // question.
      {"question", json{{"status", "question"}, {"askId", "a1"}, {"question", "Which file?"}}.dump(),
       Turn::Question{"a1", "Which file?"}},
      {"question empty text", json{{"status", "question"}, {"askId", "a1"}, {"question", ""}}.dump(), unreachable},
      {"question no text", json{{"status", "question"}, {"askId", "a1"}}.dump(), unreachable},
      {"question numeric text", json{{"status", "question"}, {"askId", "a1"}, {"question", 3}}.dump(), unreachable},
      {"question no id", json{{"status", "question"}, {"question", "Why?"}}.dump(), unreachable},
      {"question ignores steps",
       json{{"status", "question"}, {"askId", ""}, {"question", "Why?"}, {"steps", "bad"}}.dump(),
       Turn::Question{"", "Why?"}},
      // end.
      {"end", json{{"status", "end"}, {"result", {{"outcome", "done"}, {"message", "Sent."}}}}.dump(),
       Turn::End{{"done", "Sent."}}},
      {"end empty texts", json{{"status", "end"}, {"result", {{"outcome", ""}, {"message", ""}}}}.dump(),
       Turn::End{{"", ""}}},
      {"end extra keys", json{{"status", "end"}, {"result", {{"outcome", "a"}, {"message", "b"}, {"x", 1}}}}.dump(),
       Turn::End{{"a", "b"}}},
      {"end no result", json{{"status", "end"}}.dump(), unreachable},
      {"end result a string", json{{"status", "end"}, {"result", "done"}}.dump(), unreachable},
      {"end result an array", json{{"status", "end"}, {"result", json::array({"a", "b"})}}.dump(), unreachable},
      {"end no message", json{{"status", "end"}, {"result", {{"outcome", "a"}}}}.dump(), unreachable},
      {"end numeric outcome", json{{"status", "end"}, {"result", {{"outcome", 1}, {"message", "b"}}}}.dump(),
       unreachable},
  };
  // EXPECT_TRUE reports only that the comparison was false, so the streamed name is needed to find
  // the failing row.
  for (const auto& c : cases) {
    Turn got = readTurn(c.body);
    EXPECT_TRUE(got == c.expected) << c.name;
  }
}

// Unpaired and Over exist as Turn cases, but a reply body cannot produce them by naming them.
// These words fall to Unreachable like any other status the reader does not accept.
TEST(ReadTurnTest, NeverGivesUnpairedOrOver) {
  for (const std::string body : {R"({"status":"unpaired"})", R"({"status":"over"})", R"({"status":"unreachable"})"}) {
    EXPECT_TRUE(readTurn(body).is<Turn::Unreachable>()) << body;
  }
}

// Mutated replies, as JSON objects and as raw bytes: the reader must only ever return.
TEST(ReadTurnTest, SurvivesRandomObjects) {
  // The fixed seed makes each run draw the same sequence, so a failure can be repeated. Adding or
  // removing one rng() call shifts all the values drawn after it.
  std::mt19937 rng(4321);
  // Mixes top-level names with names used inside a step, so that random objects sometimes get past
  // the outer checks and reach the nested ones.
  const std::vector<std::string> keys = {"status", "steps", "askId", "question", "result", "action", "line", "key"};
  // The first four are statuses the reader accepts; the last three are near misses that it
  // rejects.
  const std::vector<std::string> statuses = {"act", "ask", "question", "end", "Act", "over", ""};
  // A std::function held by reference lets the lambda call itself. Depth falls by one per nested
  // container, and at 0 the list and object cases come out empty, which ends the recursion.
  std::function<json(int)> randomValue = [&](int depth) -> json {
    switch (rng() % 11) {
      case 0: return nullptr;
      case 1: return rng() % 2 == 0;
      // The generator yields unsigned 32-bit values, so the cast also produces negative numbers.
      case 2: return static_cast<int>(rng());
      case 3: return 1e300;
      case 4: {
        json list = json::array();
        // Draws 0 to 11 elements, so a list can be empty or longer than the ten steps a reply may
        // carry.
        for (int k = depth > 0 ? rng() % 12 : 0; k > 0; --k) list.push_back(randomValue(depth - 1));
        return list;
      }
      case 5: {
        json object = json::object();
        for (int k = depth > 0 ? rng() % 5 : 0; k > 0; --k) object[keys[rng() % keys.size()]] = randomValue(depth - 1);
        return object;
      }
      case 6: return statuses[rng() % statuses.size()];
      case 7: return stepObject(static_cast<int>(rng() % 100));
      case 8: return clickObject(static_cast<int>(rng() % 100));
      // Well-formed steps in counts from 0 to 11, which covers the accepted range and the first
      // count outside it on both sides.
      case 9: return stepObjects(static_cast<int>(rng() % 12));
      default: {
        std::string s;
        // Arbitrary bytes are seldom valid UTF-8, and nlohmann's default dump throws on such
        // strings. That is why the text goes through dumpJson, whose output then becomes an
        // ordinary string value here.
        for (int i = rng() % 40; i > 0; --i) s.push_back(static_cast<char>(rng() % 256));
        return dumpJson(json(s));
      }
    }
  };
  for (int i = 0; i < 5000; ++i) {
    json object = json::object();
    // Draws up to five keys; a key drawn twice keeps only its later value.
    for (int k = rng() % 6; k > 0; --k) object[keys[rng() % keys.size()]] = randomValue(3);
    // Without this most objects would stop at the status check. Half the rounds set a status, and
    // 4 of the 7 choices are accepted, so at least about 2 in 7 bodies go on to the later checks.
    if (rng() % 2) object["status"] = statuses[rng() % statuses.size()];
    std::string body = dumpJson(object);
    // No result is expected here, since a random body may happen to be a valid reply.
    EXPECT_NO_THROW(readTurn(body));
    // The same text cut short or with a byte changed.
    std::string broken = body.substr(0, rng() % (body.size() + 1));
    // The cut length runs from 0 to the full size, so the text can be empty, and a remainder by
    // zero would be undefined.
    if (!broken.empty()) broken[rng() % broken.size()] = static_cast<char>(rng() % 256);
    EXPECT_NO_THROW(readTurn(broken));
  }
}

// The limits are 600 units for did and 300 for detail. Longer text is shortened rather than
// refused, and text of exactly the limit is kept whole.
TEST(JobEventTest, ConstructorAppliesTheLimits) {
  JobEvent long_(repeat("a", 601), Outcome::done);
  EXPECT_EQ(long_.did(), repeat("a", 600));
  EXPECT_EQ(long_.detail(), std::nullopt);
  // Whole scalars: 599 units then a two-unit emoji does not fit 600.
  JobEvent emoji(repeat("a", 599) + "\U0001F600" + "b", Outcome::failed, repeat("d", 301));
  // The cut ends at the first scalar that does not fit. The "b" after the emoji would fill the one
  // unit left, but it is not pulled forward.
  EXPECT_EQ(emoji.did(), repeat("a", 599));
  EXPECT_EQ(emoji.detail(), repeat("d", 300));
  EXPECT_EQ(emoji.outcome(), Outcome::failed);
  JobEvent exact(repeat("a", 600), Outcome::note, repeat("d", 300));
  EXPECT_EQ(exact.did(), repeat("a", 600));
  EXPECT_EQ(exact.detail(), repeat("d", 300));
  // The setter applies the same limit as the constructor, so a detail cannot grow past 300 units
  // after construction.
  exact.setDetail(repeat("e", 400));
  EXPECT_EQ(exact.detail(), repeat("e", 300));
  exact.setDetail(std::nullopt);
  EXPECT_EQ(exact.detail(), std::nullopt);
  // An empty detail is a value of its own, distinct from an absent one. Equality keeps them apart,
  // and so does the JSON, which writes "detail":"" for the first and no key for the second.
  JobEvent emptyDetail("x", Outcome::note, "");
  EXPECT_EQ(emptyDetail.detail(), std::string());
  EXPECT_EQ(JobEvent("x", Outcome::done), JobEvent("x", Outcome::done, std::nullopt));
  EXPECT_NE(JobEvent("x", Outcome::done), JobEvent("x", Outcome::done, ""));
  EXPECT_NE(JobEvent("x", Outcome::done), JobEvent("x", Outcome::note));
}

TEST(RawValuesTest, OutcomesAndEndsReadOnlyTheirOwnTexts) {
  // The loop checks only the rows listed here, so a new enumerator goes untested until it gets a
  // row.
  const std::vector<std::pair<Outcome, std::string>> outcomes = {
      {Outcome::done, "done"}, {Outcome::failed, "failed"}, {Outcome::unknown, "unknown"},
      {Outcome::refused, "refused"}, {Outcome::note, "note"}};
  for (const auto& [value, raw] : outcomes) {
    EXPECT_EQ(rawValue(value), raw);
    EXPECT_EQ(readOutcome(raw), value);
  }
  // The wire text is not always the enumerator's name: needsPermission is written as
  // "needs_permission", with underscores.
  const std::vector<std::pair<JobEnd, std::string>> ends = {
      {JobEnd::paused, "paused"},           {JobEnd::stopped, "stopped"},
      {JobEnd::limit, "limit"},             {JobEnd::interrupted, "interrupted"},
      {JobEnd::needsPermission, "needs_permission"}, {JobEnd::noServer, "no_server"},
      {JobEnd::askUnanswered, "ask_unanswered"}};
  for (const auto& [value, raw] : ends) {
    EXPECT_EQ(rawValue(value), raw);
    EXPECT_EQ(readJobEnd(raw), value);
  }
  // Near misses in case, spacing and underscore style. Matching is exact, so "done " with a
  // trailing space reads as nothing instead of being trimmed.
  for (const std::string other : {"", "Done", "needsPermission", "done ", "noServer", "x"}) {
    EXPECT_EQ(readOutcome(other), std::nullopt) << other;
    EXPECT_EQ(readJobEnd(other), std::nullopt) << other;
  }
}

TEST(JobRecordsJsonTest, EventsAndAnswers) {
  EXPECT_EQ(json(toJson(JobEvent("Clicked Send", Outcome::done))), json::parse(R"({"did":"Clicked Send","outcome":"done"})"));
  EXPECT_EQ(json(toJson(JobEvent("Typed", Outcome::unknown, "No echo."))),
            json::parse(R"({"did":"Typed","outcome":"unknown","detail":"No echo."})"));
  EXPECT_EQ(json(toJson(JobEvent("N", Outcome::note, ""))), json::parse(R"({"did":"N","outcome":"note","detail":""})"));
  EXPECT_EQ(json(toJson(JobAnswer{"done", "All sent."})), json::parse(R"({"outcome":"done","message":"All sent."})"));

  // Reading an answer ignores extra keys and accepts empty strings, but gives nullopt when a key
  // is missing, has another type, or the value is not an object.
  EXPECT_EQ(readJobAnswer(json::parse(R"({"outcome":"o","message":"m","x":1})")), (JobAnswer{"o", "m"}));
  EXPECT_EQ(readJobAnswer(toJson(JobAnswer{"", ""})), (JobAnswer{"", ""}));
  EXPECT_EQ(readJobAnswer(json::parse(R"({"outcome":"o"})")), std::nullopt);
  EXPECT_EQ(readJobAnswer(json::parse(R"({"outcome":"o","message":2})")), std::nullopt);
  EXPECT_EQ(readJobAnswer(json::parse(R"(["o","m"])")), std::nullopt);
}

TEST(JobRecordsJsonTest, EveryJobResultCase) {
  struct Case {
    std::string name;
    JobResult result;
    std::string expected;
  };
  // The status names the case and decides which other keys appear: answer for answered, why and
  // changed for ended, refusal for refused. Changed is written even when it is false.
  const std::vector<Case> cases = {
      {"answered", JobResult::Answered{{"done", "Sent the mail."}},
       R"({"status":"answered","answer":{"outcome":"done","message":"Sent the mail."}})"},
      {"ended needs permission changed", JobResult::Ended{JobEnd::needsPermission, true},
       R"({"status":"ended","why":"needs_permission","changed":true})"},
      {"ended paused", JobResult::Ended{JobEnd::paused, false}, R"({"status":"ended","why":"paused","changed":false})"},
      {"ended stopped", JobResult::Ended{JobEnd::stopped, false}, R"({"status":"ended","why":"stopped","changed":false})"},
      {"ended limit", JobResult::Ended{JobEnd::limit, true}, R"({"status":"ended","why":"limit","changed":true})"},
      {"ended interrupted", JobResult::Ended{JobEnd::interrupted, true},
       R"({"status":"ended","why":"interrupted","changed":true})"},
      {"ended no server", JobResult::Ended{JobEnd::noServer, false},
       R"({"status":"ended","why":"no_server","changed":false})"},
      {"ended ask unanswered", JobResult::Ended{JobEnd::askUnanswered, false},
       R"({"status":"ended","why":"ask_unanswered","changed":false})"},
      {"refused busy", JobResult::Refused{MacRefusal::busy}, R"({"status":"refused","refusal":"busy"})"},
      {"refused expired", JobResult::Refused{MacRefusal::expired}, R"({"status":"refused","refusal":"expired"})"},
      {"refused duplicate", JobResult::Refused{MacRefusal::duplicate}, R"({"status":"refused","refusal":"duplicate"})"},
      {"refused unsupported", JobResult::Refused{MacRefusal::unsupported},
       R"({"status":"refused","refusal":"unsupported"})"},
      {"refused paused", JobResult::Refused{MacRefusal::paused}, R"({"status":"refused","refusal":"paused"})"},
      {"refused locked", JobResult::Refused{MacRefusal::locked}, R"({"status":"refused","refusal":"locked"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json(toJson(c.result)), json::parse(c.expected)) << c.name;
}

TEST(JobRecordsJsonTest, TurnRequestWritesAllTwelveKeys) {
  // Only id and receipt are set, which shows that the remaining keys are still written with their
  // defaults: empty lists as [], turn as 0 and changed as false. The "v" value comes from toJson,
  // not from the request.
  TurnRequest empty{.id = "6F9619FF-8B86-D011-B42D-00C04FC964FF", .receipt = "r1"};
  EXPECT_EQ(json(toJson(empty)), json::parse(R"({"v":4,"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","receipt":"r1",
      "turn":0,"apps":[],"history":[],"windows":[],"read":[],"unknown":[],"declined":[],"fronts":[],
      "changed":false})"));

  // Designated initializers must follow the declaration order of the struct, so moving a member
  // there breaks this block. The repeated "k5" shows that declined keeps duplicates, and the order
  // of every list is part of the comparison.
  TurnRequest full{
      .id = "j",
      .receipt = "r",
      .turn = 3,
      .apps = {MacApp{"com.apple.Notes", "Notes", true}, MacApp{"com.apple.Mail", "Mail", false}},
      .history = {JobEvent("Clicked", Outcome::done), JobEvent("Typed", Outcome::failed, "Field gone.")},
      .windows = {MacSnapshot{.app = {"com.apple.Notes", "Notes"}, .window = "Notes",
                              .nodes = {MacNode{.depth = 0, .ref = "@w1:e1", .role = "button", .name = "New"}},
                              .complete = true}},
      .read = {"com.apple.Notes", "file"},
      .unknown = {"k2"},
      .declined = {"k5", "k5"},
      .fronts = {"com.apple.Mail", "com.apple.Notes"},
      .changed = true,
  };
  EXPECT_EQ(json(toJson(full)), json::parse(R"({"v":4,"id":"j","receipt":"r","turn":3,
      "apps":[{"bundleId":"com.apple.Notes","name":"Notes","running":true},
              {"bundleId":"com.apple.Mail","name":"Mail","running":false}],
      "history":[{"did":"Clicked","outcome":"done"},{"did":"Typed","outcome":"failed","detail":"Field gone."}],
      "windows":[{"app":{"bundleId":"com.apple.Notes","name":"Notes"},"window":"Notes","complete":true,
                  "nodes":[{"depth":0,"ref":"@w1:e1","role":"button","name":"New"}]}],
      "read":["com.apple.Notes","file"],"unknown":["k2"],"declined":["k5","k5"],
      "fronts":["com.apple.Mail","com.apple.Notes"],"changed":true})"));
}

// A window title straight from the desktop with a broken byte still writes: the byte is replaced.
TEST(JobRecordsJsonTest, TurnRequestWithInvalidUtf8StillWrites) {
  // Three kinds of broken UTF-8: \xff can never occur, \x80 is a continuation byte with no lead,
  // and \xc3 is a lead whose next byte, \x28, is a plain "(". A hex escape takes in all hex digits
  // that follow it, so take care when editing the text after one.
  TurnRequest request{
      .id = "j",
      .receipt = "r",
      .windows = {MacSnapshot{.app = {"a.b", "B\xff"}, .window = std::string("Bad \xc3\x28 title"), .nodes = {}}},
      .fronts = {"x\x80"},
  };
  std::string text;
  ASSERT_NO_THROW(text = dumpJson(toJson(request)));
  auto back = parseJson(text);
  // Stops the test here if the text did not parse, because the lines below dereference the result.
  ASSERT_TRUE(back);
  // Only the bad lead byte becomes U+FFFD, the bytes EF BF BD; the "(" after it survives.
  EXPECT_EQ((*back)["windows"][0]["window"], "Bad \xEF\xBF\xBD( title");
  EXPECT_EQ((*back)["windows"][0]["app"]["name"], "B\xEF\xBF\xBD");
  EXPECT_EQ((*back)["fronts"][0], "x\xEF\xBF\xBD");
  EXPECT_EQ(back->size(), 12u);
}

// Two values are equal when they hold the same case with equal contents. Over and Unpaired carry
// nothing here, so the case alone separates them.
TEST(TurnTest, EqualityComparesCaseAndPayload) {
  EXPECT_EQ(Turn(Turn::Act{steps(2)}), Turn(Turn::Act{steps(2)}));
  EXPECT_NE(Turn(Turn::Act{steps(2)}), Turn(Turn::Act{steps(1)}));
  EXPECT_NE(Turn(Turn::Question{"a", "q"}), Turn(Turn::Question{"b", "q"}));
  EXPECT_NE(Turn(Turn::Over{}), Turn(Turn::Unpaired{}));
  EXPECT_EQ(Turn(Turn::Over{}), Turn(Turn::Over{}));
  // A default-constructed Turn is Unreachable, the same value readTurn gives for a reply it
  // rejects.
  EXPECT_EQ(Turn(), Turn(Turn::Unreachable{}));
  EXPECT_NE(JobResult(JobResult::Ended{JobEnd::limit, true}), JobResult(JobResult::Ended{JobEnd::limit, false}));
  EXPECT_TRUE(JobResult(JobResult::Refused{MacRefusal::busy}).is<JobResult::Refused>());
  EXPECT_EQ(JobResult(JobResult::Refused{MacRefusal::busy}).as<JobResult::Refused>()->refusal, MacRefusal::busy);
}

}  // namespace
}  // namespace tovi
