/*
 * Checks the JSON written for window records and the equality of batch results. Whole records go
 * through toJson and are compared with a parsed literal as json values, so key order and spacing
 * do not count while a missing or extra key fails. The result checks build their values directly
 * and share nothing with the JSON ones.
 */
#include "jobs/window_records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovi {
namespace {

using nlohmann::json;

TEST(WindowRecordsTest, JsonFormsLeaveOutAbsentFields) {
  EXPECT_EQ(json(toJson(MacApp{"com.apple.Notes", "Notes", true})),
            json::parse(R"({"bundleId":"com.apple.Notes","name":"Notes","running":true})"));

  MacNode bare{.depth = 2, .role = "button"};
  EXPECT_EQ(json(toJson(bare)), json::parse(R"({"depth":2,"role":"button"})"));

  MacNode full{.depth = 0, .ref = "@w1:e5", .role = "textfield", .name = "Title", .value = "Milk",
               .description = "Item", .states = std::vector<std::string>{"focused"}};
  EXPECT_EQ(json(toJson(full)), json::parse(R"({"depth":0,"ref":"@w1:e5","role":"textfield","name":"Title",
                                          "value":"Milk","description":"Item","states":["focused"]})"));

  // An unset window leaves no key, but complete set to false is a value and is still written.
  MacSnapshot snap{.app = {"com.apple.Safari", "Safari"}, .window = std::nullopt, .nodes = {bare}, .complete = false};
  EXPECT_EQ(json(toJson(snap)), json::parse(R"({"app":{"bundleId":"com.apple.Safari","name":"Safari"},
                                          "nodes":[{"depth":2,"role":"button"}],"complete":false})"));
  snap.sites = std::vector<std::string>{"example.com"};
  // An empty node list still writes "nodes":[].
  MacSnapshot titled{.app = {"a.b", "B"}, .window = "Inbox", .nodes = {}, .complete = true};
  EXPECT_EQ(json(toJson(titled)), json::parse(R"({"app":{"bundleId":"a.b","name":"B"},"window":"Inbox","nodes":[],
                                            "complete":true})"));
  EXPECT_EQ(json(toJson(snap))["sites"], json::parse(R"(["example.com"])"));
}

TEST(WindowRecordsTest, ResultEqualityComparesCaseAndPayload) {
  EXPECT_EQ(MacResult(MacResult::Paused{1}), MacResult(MacResult::Paused{1}));
  EXPECT_NE(MacResult(MacResult::Paused{1}), MacResult(MacResult::Paused{2}));
  // Same fields, different case: an equality that looked at the payload alone would fail here.
  EXPECT_NE(MacResult(MacResult::Unknown{0, "x"}), MacResult(MacResult::Altered{0, "x"}));
  EXPECT_TRUE(MacResult(MacResult::NeedsPermission{}).is<MacResult::NeedsPermission>());
}

}  // namespace
}  // namespace tovi
