// What goes to the server is written byte for byte with its keys in the records' field order.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "jobs/push.h"
#include "jobs/turn_records.h"
#include "jobs/window_records.h"
#include "support/json.h"

namespace tovi {
namespace {

using Outcome = JobEvent::Outcome;

// The records are compared as text on purpose: parsing both sides into nlohmann::json would sort
// the keys and hide a change of order.
TEST(JsonOrderTest, EveryWrittenRecordKeepsItsFieldOrder) {
  // Sets two fields and leaves the optional ones empty. Those are left out of the text altogether
  // rather than written as null.
  const MacNode bare{.depth = 2, .role = "button"};
  const MacNode full{.depth = 0, .ref = "@w1:e5", .role = "textfield", .name = "Title", .value = "Milk",
                     .description = "Item", .states = std::vector<std::string>{"focused"}};
  // The states are present but empty, which is written as "states":[], whereas the bare node, with
  // no states at all, has no such key.
  const MacNode some{.depth = 1, .role = "row", .description = "Done", .states = std::vector<std::string>{}};
  // Has no window and no sites, so both keys are missing from the text, but a false "complete" is
  // still written.
  const MacSnapshot plain{.app = {"com.apple.Safari", "Safari"}, .nodes = {bare}, .complete = false};
  const MacSnapshot everything{.app = {"com.apple.Safari", "Safari"}, .window = "Inbox", .nodes = {some},
                               .complete = true, .sites = std::vector<std::string>{"example.com"}};
  // C++20 designated initializers must follow the order of declaration, so moving a field in the
  // struct stops this from compiling. Each list holds one element, so the order inside the nested
  // records is checked as well. The "v" that leads the expected text is not set here.
  const TurnRequest request{
      .id = "j",
      .receipt = "r",
      .turn = 3,
      .apps = {MacApp{"com.apple.Notes", "Notes", true}},
      .history = {JobEvent("Typed", Outcome::failed, "Field gone.")},
      .windows = {plain},
      .read = {"com.apple.Notes", "file"},
      .unknown = {"k2"},
      .declined = {"k5"},
      .fronts = {"com.apple.Mail"},
      .changed = true,
  };
  // The text is produced while the table is built, so the loop at the end has nothing left to do
  // but compare.
  struct Case {
    const char* name;
    std::string written;
    const char* expected;
  };
  // Adjacent raw literals are joined with nothing between them, so a split row still stands for
  // one unbroken line of JSON. The empty turn request shows that its lists are written as [] and
  // its turn and changed flag as 0 and false, unlike the optional fields of nodes and snapshots,
  // which disappear.
  const std::vector<Case> cases = {
      {"app", dumpJson(toJson(MacApp{"com.apple.Notes", "Notes", true})),
       R"({"bundleId":"com.apple.Notes","name":"Notes","running":true})"},
      {"bare node", dumpJson(toJson(bare)), R"({"depth":2,"role":"button"})"},
      {"full node", dumpJson(toJson(full)),
       R"({"depth":0,"ref":"@w1:e5","role":"textfield","name":"Title","value":"Milk","description":"Item","states":["focused"]})"},
      {"node without ref, name or value", dumpJson(toJson(some)),
       R"({"depth":1,"role":"row","description":"Done","states":[]})"},
      {"snapshot app", dumpJson(toJson(MacSnapshot::App{"a.b", "B"})), R"({"bundleId":"a.b","name":"B"})"},
      {"snapshot without window or sites", dumpJson(toJson(plain)),
       R"({"app":{"bundleId":"com.apple.Safari","name":"Safari"},"nodes":[{"depth":2,"role":"button"}],"complete":false})"},
      {"snapshot with window and sites", dumpJson(toJson(everything)),
       R"({"app":{"bundleId":"com.apple.Safari","name":"Safari"},"window":"Inbox",)"
       R"("nodes":[{"depth":1,"role":"row","description":"Done","states":[]}],"complete":true,"sites":["example.com"]})"},
      {"event", dumpJson(toJson(JobEvent("Clicked", Outcome::done))), R"({"did":"Clicked","outcome":"done"})"},
      {"event with detail", dumpJson(toJson(JobEvent("Typed", Outcome::unknown, "No echo."))),
       R"({"did":"Typed","outcome":"unknown","detail":"No echo."})"},
      {"answer", dumpJson(toJson(JobAnswer{"done", "All sent."})), R"({"outcome":"done","message":"All sent."})"},
      {"turn request", dumpJson(toJson(request)),
       R"({"v":4,"id":"j","receipt":"r","turn":3,"apps":[{"bundleId":"com.apple.Notes","name":"Notes","running":true}],)"
       R"("history":[{"did":"Typed","outcome":"failed","detail":"Field gone."}],)"
       R"("windows":[{"app":{"bundleId":"com.apple.Safari","name":"Safari"},"nodes":[{"depth":2,"role":"button"}],"complete":false}],)"
       R"("read":["com.apple.Notes","file"],"unknown":["k2"],"declined":["k5"],"fronts":["com.apple.Mail"],"changed":true})"},
      {"empty turn request", dumpJson(toJson(TurnRequest{.id = "j", .receipt = "r"})),
       R"({"v":4,"id":"j","receipt":"r","turn":0,"apps":[],"history":[],"windows":[],"read":[],"unknown":[],)"
       R"("declined":[],"fronts":[],"changed":false})"},
      {"answered", dumpJson(toJson(JobResult(JobResult::Answered{{"done", "Sent."}}))),
       R"({"status":"answered","answer":{"outcome":"done","message":"Sent."}})"},
      {"ended", dumpJson(toJson(JobResult(JobResult::Ended{JobEnd::needsPermission, true}))),
       R"({"status":"ended","why":"needs_permission","changed":true})"},
      {"refused", dumpJson(toJson(JobResult(JobResult::Refused{MacRefusal::busy}))),
       R"({"status":"refused","refusal":"busy"})"},
      {"result envelope", dumpJson(toJson(ResultEnvelope("j", "r", JobResult::Ended{JobEnd::stopped, false}))),
       R"({"v":4,"id":"j","receipt":"r","result":{"status":"ended","why":"stopped","changed":false}})"},
  };
  // A std::string compared with a const char* compares the characters, not the pointers. A
  // mismatch is reported by name and the remaining rows still run.
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

}  // namespace
}  // namespace tovi
