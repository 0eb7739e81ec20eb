/*
 * Tests how a pushed JSON payload turns into a job, another command or nothing, and how a result
 * is written back. readPush checks the command, its id, the addressee hashed from the credential,
 * the version and then the type, and the first part that fails settles the outcome. refusal()
 * decides whether a job that was read may run, and toJson writes the envelope for a result. The
 * tables start from one valid push built by command() and payload() and change a few fields per
 * row; the last test feeds random payloads to the reader.
 */
#include "jobs/push.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <random>

#include "jobs/texts.h"
#include "support/json.h"

namespace tovi {
namespace {

using nlohmann::json;

const std::string credential = "secret-credential";
// SHA-256("tovi-mac-to-v4:01" + hex SHA-256(credential)), computed outside this code base.
const std::string addressee = "8fb6ecb491b98166821e6eac65796197b3967954e8b6508054d11fd061ac9219";
// Lower case matters: the tests also use this UUID in capitals, which the reader accepts but the
// lookup among seen ids treats as another id.
const std::string jobId = "6f9619ff-8b86-d011-b42d-00c04fc964ff";

TEST(MacAddresseeTest, HashesTheTaggedHashOfTheCredential) {
  EXPECT_EQ(texts::addresseeTag.size(), 17u);
  EXPECT_EQ(texts::addresseeTag, "tovi-mac-to-v4:01");
  EXPECT_EQ(macAddressee(credential), addressee);
  EXPECT_EQ(macAddressee(""), "c5be1875001c8d75c3a1fd9e768121127dc7c1bd6b11f8d759afa8ae0eed5997");
  EXPECT_EQ(macAddressee("other"), "816db9151dae44b3c0f9331f38dc432697c1b285e42ad74f91b17755b1ee3b48");
}

// A well-formed job push; each case changes a part of it.
json command(json changes = json::object()) {
  json c = {{"id", jobId}, {"to", addressee}, {"v", 4}, {"type", "job"}, {"expiresAt", 1'700'000'000'000}};
  // A null in changes means removal: {"id", nullptr} gives a command without an id, while other
  // values overwrite or add the key. A field that is present but null cannot be built here, so the
  // "missing" rows test an absent key.
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    if (it.value().is_null()) {
      c.erase(it.key());
    } else {
      c[it.key()] = it.value();
    }
  }
  return c;
}
// The receipt sits beside the command, not in it. The default "rcpt" is also what jobPush() and
// unsupported() expect; nullopt leaves the key out, and a json that is not a string, such as 7,
// tests the type check.
json payload(json cmd, std::optional<json> receipt = json("rcpt")) {
  json p = {{"command", std::move(cmd)}, {"aps", {{"content-available", 1}}}};
  if (receipt) p["receipt"] = *receipt;
  return p;
}

Pushed jobPush(Millis expiresAt, std::string id = jobId) { return Pushed::Job{MacJob{std::move(id), expiresAt}, "rcpt"}; }
Pushed unsupported(std::string id = jobId) { return Pushed::Unsupported{std::move(id), "rcpt"}; }

// Rows with two faults pin the order of the checks. A bad id or a wrong addressee together with
// version 3 gives nothing, so both come before the version. Version 5 with type "dance", or
// version 3 without an expiry, gives Unsupported, so the version comes before the type and its
// fields. Unsupported needs a string as receipt: with none, or with the number 7, the push gives
// nothing.
TEST(ReadPushTest, ReadsPushesInThePartsOrder) {
  // JSON text has no NaN or infinity, so these go in as json values directly. Casting them, or a
  // double out of range, to int64 is undefined behaviour in C++, so the range has to be checked
  // before the conversion.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::optional<json> noReceipt = std::nullopt;
  // The null expiry makes command() erase the key, so the rows built from this object show that an
  // answer needs no expiresAt.
  json answer = {{"type", "answer"}, {"askId", "ask-1"}, {"decision", "yes"}, {"expiresAt", nullptr}};
  auto answerWith = [&](json changes) {
    json a = answer;
    // answerWith({}) passes a null json, not an empty object. nlohmann gives null equal begin()
    // and end(), so the loop does not run and the answer stays unchanged. A null copied here is
    // erased later by command().
    for (auto it = changes.begin(); it != changes.end(); ++it) a[it.key()] = it.value();
    return command(a);
  };
  struct Case {
    std::string name;
    json input;
    std::optional<Pushed> expected;
  };
  // The expiry rows walk the edges of int64. A fraction is cut toward zero: 1700.9 gives 1700 and
  // -1.9 gives -1. As a double, -2^63 is exactly the minimum and is accepted, while 2^63 is one
  // past the maximum and is not. The maximum itself rounds up to 2^63 as a double, so an upper
  // bound taken from it has to be strict. nlohmann keeps unsigned and float numbers apart, hence
  // 2^63 in two forms. For the version, 4.0 equals 4, but true, "4" and 4.5 do not match.
  const std::vector<Case> cases = {
      {"job", payload(command()), jobPush(1'700'000'000'000)},
      // 1. The command.
      {"not an object", json::array({payload(command())}), std::nullopt},
      {"no command", json{{"receipt", "rcpt"}}, std::nullopt},
      {"command a string", payload(command().dump()), std::nullopt},
      {"command an array", payload(json::array({command()})), std::nullopt},
      // 2. The id.
      {"no id", payload(command({{"id", nullptr}})), std::nullopt},
      {"numeric id", payload(command({{"id", 12}})), std::nullopt},
      {"id not a uuid", payload(command({{"id", "job-1"}})), std::nullopt},
      {"id without dashes", payload(command({{"id", "6f9619ff8b86d011b42d00c04fc964ff"}})), std::nullopt},
      {"id in braces", payload(command({{"id", "{" + jobId + "}"}})), std::nullopt},
      {"id with a non-hex digit", payload(command({{"id", "6f9619ff-8b86-d011-b42d-00c04fc964fg"}})), std::nullopt},
      {"id dashes misplaced", payload(command({{"id", "6f9619ff8-b86-d011-b42d-00c04fc964ff"}})), std::nullopt},
      {"bad id before wrong version", payload(command({{"id", "x"}, {"v", 3}})), std::nullopt},
      {"uppercase id kept as sent", payload(command({{"id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"}})),
       jobPush(1'700'000'000'000, "6F9619FF-8B86-D011-B42D-00C04FC964FF")},
      {"mixed-case id kept as sent", payload(command({{"id", "6F9619ff-8b86-D011-b42d-00C04fc964FF"}})),
       jobPush(1'700'000'000'000, "6F9619ff-8b86-D011-b42d-00C04fc964FF")},
      // 3. The addressee, before the version.
      {"no to", payload(command({{"to", nullptr}})), std::nullopt},
      {"numeric to", payload(command({{"to", 5}})), std::nullopt},
      {"uppercase to", payload(command({{"to", "8FB6ECB491B98166821E6EAC65796197B3967954E8B6508054D11FD061AC9219"}})),
       std::nullopt},
      {"to of another credential", payload(command({{"to", macAddressee("other")}})), std::nullopt},
      {"to the plain hash", payload(command({{"to", "854d3d9b0e2771295deda6795402f72aae71822bc7dc8b2d060d19271ea382ad"}})),
       std::nullopt},
      {"empty to", payload(command({{"to", ""}})), std::nullopt},
      {"wrong to and wrong version", payload(command({{"to", macAddressee("other")}, {"v", 3}})), std::nullopt},
      // 5. The version: unsupported only with a receipt.
      {"version 3 with receipt", payload(command({{"v", 3}})), unsupported()},
      {"version 3 without receipt", payload(command({{"v", 3}}), noReceipt), std::nullopt},
      {"version 3 with numeric receipt", payload(command({{"v", 3}}), json(7)), std::nullopt},
      {"version as text", payload(command({{"v", "4"}})), unsupported()},
      {"version missing", payload(command({{"v", nullptr}})), unsupported()},
      {"version 4.5", payload(command({{"v", 4.5}})), unsupported()},
      {"version true", payload(command({{"v", true}})), unsupported()},
      {"version 1e19", payload(command({{"v", 1e19}})), unsupported()},
      {"version 4.0", payload(command({{"v", 4.0}})), jobPush(1'700'000'000'000)},
      {"wrong version before bad type", payload(command({{"v", 5}, {"type", "dance"}})), unsupported()},
      {"wrong version of a job without expiry", payload(command({{"v", 3}, {"expiresAt", nullptr}})), unsupported()},
      {"wrong version answer without receipt", payload(answerWith({{"v", 5}}), noReceipt), std::nullopt},
      // 6. job.
      {"job without receipt", payload(command(), noReceipt), std::nullopt},
      {"job with receipt inside the command", payload(command({{"receipt", "rcpt"}}), noReceipt), std::nullopt},
      {"job with a numeric receipt", payload(command(), json(5)), std::nullopt},
      {"job with an empty receipt", payload(command(), json("")), Pushed::Job{MacJob{jobId, 1'700'000'000'000}, ""}},
      {"job without expiry", payload(command({{"expiresAt", nullptr}})), std::nullopt},
      {"job with expiry as text", payload(command({{"expiresAt", "1700000000000"}})), std::nullopt},
      {"job with expiry true", payload(command({{"expiresAt", true}})), std::nullopt},
      {"job with fractional expiry", payload(command({{"expiresAt", 1.5e12}})), jobPush(1'500'000'000'000)},
      {"job with expiry truncated", payload(command({{"expiresAt", 1700.9}})), jobPush(1700)},
      {"job with negative expiry truncated toward zero", payload(command({{"expiresAt", -1.9}})), jobPush(-1)},
      {"job with the largest expiry", payload(command({{"expiresAt", std::numeric_limits<std::int64_t>::max()}})),
       jobPush(std::numeric_limits<std::int64_t>::max())},
      {"job with the smallest expiry", payload(command({{"expiresAt", std::numeric_limits<std::int64_t>::min()}})),
       jobPush(std::numeric_limits<std::int64_t>::min())},
      {"job with -2^63 as a float", payload(command({{"expiresAt", -9223372036854775808.0}})),
       jobPush(std::numeric_limits<std::int64_t>::min())},
      // Decision 2: a number that does not fit int64 makes the push malformed.
      {"job with expiry 1e19", payload(command({{"expiresAt", 1e19}})), std::nullopt},
      {"job with expiry -1e19", payload(command({{"expiresAt", -1e19}})), std::nullopt},
      {"job with expiry 2^63 as a float", payload(command({{"expiresAt", 9223372036854775808.0}})), std::nullopt},
      {"job with expiry 2^63 unsigned", payload(command({{"expiresAt", 9223372036854775808ull}})), std::nullopt},
      {"job with expiry NaN", payload(command({{"expiresAt", nan}})), std::nullopt},
      {"job with expiry infinity", payload(command({{"expiresAt", inf}})), std::nullopt},
      {"job with expiry -infinity", payload(command({{"expiresAt", -inf}})), std::nullopt},
      // 6. answer.
      {"answer", payload(answerWith({})), Pushed::Answer{jobId, "ask-1", Decision::yes}},
      {"answer without receipt", payload(answerWith({}), noReceipt), Pushed::Answer{jobId, "ask-1", Decision::yes}},
      {"answer no", payload(answerWith({{"decision", "no"}})), Pushed::Answer{jobId, "ask-1", Decision::no}},
      {"answer none", payload(answerWith({{"decision", "none"}})), Pushed::Answer{jobId, "ask-1", Decision::none}},
      {"answer empty ask id", payload(answerWith({{"askId", ""}})), Pushed::Answer{jobId, "", Decision::yes}},
      {"answer in capitals", payload(answerWith({{"decision", "YES"}})), std::nullopt},
      {"answer other text", payload(answerWith({{"decision", "maybe"}})), std::nullopt},
      {"answer numeric decision", payload(answerWith({{"decision", 1}})), std::nullopt},
      {"answer boolean decision", payload(answerWith({{"decision", true}})), std::nullopt},
      {"answer no decision", payload(command({{"type", "answer"}, {"askId", "a"}})), std::nullopt},
      {"answer no ask id", payload(command({{"type", "answer"}, {"decision", "yes"}})), std::nullopt},
      {"answer numeric ask id", payload(answerWith({{"askId", 3}})), std::nullopt},
      // 6. stop.
      {"stop", payload(command({{"type", "stop"}})), Pushed::Stop{jobId}},
      {"stop without any receipt", payload(command({{"type", "stop"}}), noReceipt), Pushed::Stop{jobId}},
      {"stop with a bad expiry", payload(command({{"type", "stop"}, {"expiresAt", 1e19}}), noReceipt), Pushed::Stop{jobId}},
      // 6. other types.
      {"other type with receipt", payload(command({{"type", "reboot"}})), unsupported()},
      {"other type without receipt", payload(command({{"type", "reboot"}}), noReceipt), std::nullopt},
      {"capitalised type", payload(command({{"type", "Job"}})), unsupported()},
      {"missing type", payload(command({{"type", nullptr}})), unsupported()},
      {"numeric type", payload(command({{"type", 1}})), unsupported()},
      {"missing type without receipt", payload(command({{"type", nullptr}}), noReceipt), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = readPush(c.input, credential);
    EXPECT_TRUE(got == c.expected) << c.name;
  }
}

TEST(ReadPushTest, ReadsParsedNotificationText) {
  // Unlike the table, this goes through the parser. 1.5e12 arrives as a float and becomes
  // 1500000000000, and the "inner" receipt inside the command has to lose to the outer "r".
  std::string text = R"({"aps":{},"receipt":"r","command":{"id":")" + jobId + R"(","to":")" + addressee +
                     R"(","v":4,"type":"job","expiresAt":1.5e12,"receipt":"inner"}})";
  auto parsed = parseJson(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(readPush(*parsed, credential), std::optional<Pushed>(Pushed::Job{MacJob{jobId, 1'500'000'000'000}, "r"}));
  // An integer past uint64 parses as a float; past int64 it is malformed.
  for (const std::string big : {"10000000000000000000", "18446744073709551616", "1e400", "-1e400"}) {
    std::string t = text;
    t.replace(t.find("1.5e12"), 6, big);
    auto p = parseJson(t);
    // 1e400 is too large for a double, so a parser that refuses the text is accepted too.
    // 10000000000000000000 still fits uint64 and stays an integer, while 18446744073709551616 is
    // 2^64 and becomes a float, so the unsigned and the float range checks are both exercised.
    if (p) {
      EXPECT_EQ(readPush(*p, credential), std::nullopt) << big;
    }
  }
  // A different credential does not read the same push.
  EXPECT_EQ(readPush(*parsed, "other"), std::nullopt);
}

TEST(RefusalTest, FirstRuleThatHoldsWins) {
  const Millis now = 1'700'000'000'000;
  // The limit is exclusive: a job that expires at now + 1 is admitted, and one that expires
  // exactly at now is already too late.
  const MacJob job{jobId, now + 1};
  const MacJob expired{jobId, now};
  const std::set<std::string> seen = {jobId};
  const std::set<std::string> none;
  struct Case {
    std::string name;
    MacJob job;
    std::set<std::string> seen;
    bool paused;
    bool locked;
    std::optional<MacRefusal> expected;
  };
  // Rows where several rules hold show the order: duplicate, expired, paused, locked. With all
  // four true the result is duplicate, and paused wins over locked. The last row has the same UUID
  // in capitals among the seen ids, and it does not count, because ids are compared character by
  // character.
  const std::vector<Case> cases = {
      {"admitted one millisecond before expiry", job, none, false, false, std::nullopt},
      {"expiry equal to now", expired, none, false, false, MacRefusal::expired},
      {"long expired", MacJob{jobId, 0}, none, false, false, MacRefusal::expired},
      {"seen", job, seen, false, false, MacRefusal::duplicate},
      {"seen and expired", expired, seen, false, false, MacRefusal::duplicate},
      {"seen, expired, paused and locked", expired, seen, true, true, MacRefusal::duplicate},
      {"expired and paused", expired, none, true, false, MacRefusal::expired},
      {"expired and locked", expired, none, false, true, MacRefusal::expired},
      {"paused", job, none, true, false, MacRefusal::paused},
      {"paused and locked", job, none, true, true, MacRefusal::paused},
      {"locked", job, none, false, true, MacRefusal::locked},
      {"another id seen", job, std::set<std::string>{"6F9619FF-8B86-D011-B42D-00C04FC964FF"}, false, false,
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.job, now, c.seen, c.paused, c.locked), c.expected) << c.name;
}

TEST(RefusalTest, OnlyDuplicateGoesUnanswered) {
  const std::vector<std::pair<MacRefusal, bool>> cases = {
      {MacRefusal::expired, true}, {MacRefusal::duplicate, false}, {MacRefusal::unsupported, true},
      {MacRefusal::paused, true},  {MacRefusal::busy, true},       {MacRefusal::locked, true}};
  for (const auto& [r, answered] : cases) EXPECT_EQ(isAnswered(r), answered) << rawValue(r);
}

TEST(RawValuesTest, RefusalsAndDecisionsReadOnlyTheirOwnTexts) {
  const std::vector<std::pair<MacRefusal, std::string>> refusals = {
      {MacRefusal::expired, "expired"}, {MacRefusal::duplicate, "duplicate"}, {MacRefusal::unsupported, "unsupported"},
      {MacRefusal::paused, "paused"},   {MacRefusal::busy, "busy"},           {MacRefusal::locked, "locked"}};
  for (const auto& [value, raw] : refusals) {
    EXPECT_EQ(rawValue(value), raw);
    EXPECT_EQ(readMacRefusal(raw), value);
  }
  // Decision::none is a value of its own, written "none"; it is not the nullopt that readDecision
  // gives for a text it does not know.
  const std::vector<std::pair<Decision, std::string>> decisions = {
      {Decision::yes, "yes"}, {Decision::no, "no"}, {Decision::none, "none"}};
  for (const auto& [value, raw] : decisions) {
    EXPECT_EQ(rawValue(value), raw);
    EXPECT_EQ(readDecision(raw), value);
  }
  // Matching is exact: a capital letter, a trailing space or an empty text is neither corrected
  // nor read as a default.
  for (const std::string other : {"", "Yes", "NONE", "busy ", "x"}) {
    EXPECT_EQ(readDecision(other), std::nullopt) << other;
    EXPECT_EQ(readMacRefusal(other), std::nullopt) << other;
  }
}

TEST(ResultEnvelopeTest, WritesVersionIdReceiptAndResult) {
  struct Case {
    std::string name;
    ResultEnvelope envelope;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"answered", ResultEnvelope(jobId, "rcpt", JobResult::Answered{{"done", "Booked."}}),
       R"({"v":4,"id":")" + jobId + R"(","receipt":"rcpt",
           "result":{"status":"answered","answer":{"outcome":"done","message":"Booked."}}})"},
      {"ended", ResultEnvelope("j", "r", JobResult::Ended{JobEnd::interrupted, true}),
       R"({"v":4,"id":"j","receipt":"r","result":{"status":"ended","why":"interrupted","changed":true}})"},
      {"refused", ResultEnvelope("j", "", JobResult::Refused{MacRefusal::locked}),
       R"({"v":4,"id":"j","receipt":"","result":{"status":"refused","refusal":"locked"}})"},
  };
  // Both sides are compared as json values, so key order and the line break inside the first
  // expected text do not matter.
  for (const auto& c : cases) EXPECT_EQ(json(toJson(c.envelope)), json::parse(c.expected)) << c.name;
  // The expected texts above hold the literal 4, so a new macContractVersion needs them changed
  // too.
  EXPECT_EQ(ResultEnvelope("j", "r", JobResult::Refused{MacRefusal::busy}).v, macContractVersion);
}

// Mutated payloads: the reader must only ever return.
TEST(ReadPushTest, SurvivesRandomObjects) {
  // The fixed seed repeats the same sequence on each run, so a failure can be reproduced. The
  // engine's output is set by the C++ standard, but uniform_real_distribution may give other
  // values with another standard library.
  std::mt19937 rng(5678);
  const std::vector<std::string> keys = {"id", "to", "v", "type", "expiresAt", "askId", "decision", "receipt"};
  const std::vector<std::string> types = {"job", "answer", "stop", "x", ""};
  const std::vector<std::string> ids = {jobId, "6F9619FF-8B86-D011-B42D-00C04FC964FF", "x"};
  auto randomValue = [&]() -> json {
    switch (rng() % 14) {
      case 0: return nullptr;
      case 1: return rng() % 2 == 0;
      case 2: return static_cast<int>(rng());
      case 3: return 1e300;
      case 4: return std::numeric_limits<double>::quiet_NaN();
      case 5: return -std::numeric_limits<double>::infinity();
      case 6: return static_cast<std::uint64_t>(rng()) << 40;
      // The shift drops the top eight of the 32 random bits and moves bit 23 to bit 63, so about
      // half of these values are too large for int64.
      case 7: return json::array({1, "a"});
      case 8: return json::object({{"k", 1}});
      case 9: return types[rng() % types.size()];
      case 10: return ids[rng() % ids.size()];
      case 11: return addressee;
      case 12: return std::uniform_real_distribution<double>(-1e20, 1e20)(rng);
      default: {
        std::string s;
        for (int i = rng() % 40; i > 0; --i) s.push_back(static_cast<char>(rng() % 256));
        // By default nlohmann's dump() throws on invalid UTF-8, so a reader that printed such a
        // value would fail this test.
        return s;  // possibly invalid UTF-8: the reader never dumps it
      }
    }
  };
  for (int i = 0; i < 5000; ++i) {
    json cmd = command();
    // Zero to five fields are replaced, perhaps the same one twice. Starting from a valid command
    // lets many payloads get past the id and addressee checks, which purely random data would
    // seldom do. A null is stored as null here, not erased as in command().
    for (int k = rng() % 6; k > 0; --k) cmd[keys[rng() % keys.size()]] = randomValue();
    // Half the rounds get a text type again, on average three in five of them a known one, so the
    // code for job, answer and stop is reached.
    if (rng() % 2) cmd["type"] = types[rng() % types.size()];
    json p = json::object();
    switch (rng() % 4) {
      case 0: p["command"] = randomValue(); break;
      default: p["command"] = cmd; break;
    }
    if (rng() % 2) p["receipt"] = randomValue();
    EXPECT_NO_THROW(readPush(p, credential));
    // Here the payload itself may be a bare number, string or array, so the reader must cope
    // before it looks for a command.
    EXPECT_NO_THROW(readPush(randomValue(), credential));
  }
}

}  // namespace
}  // namespace tovi
