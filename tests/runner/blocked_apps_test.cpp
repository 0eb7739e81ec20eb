/*
 * Checks how a list of blocked app identifiers is read from JSON and how identifiers are then
 * matched against it; init is the gate, and the matching runs on the value it returns.
 */
#include "runner/blocked_apps.h"

#include <gtest/gtest.h>

namespace tovi {
namespace {

TEST(BlockedAppsTest, RejectsWholeFilesOnAnyFault) {
  const std::vector<std::pair<std::string, std::string>> rejected = {
      {"empty file", ""},
      {"not JSON", "apps: com.apple.Terminal"},
      {"array", R"(["com.apple.Terminal"])"},
      {"no apps", R"({"rules": ["com.apple.Terminal"]})"},
      {"empty apps", R"({"apps": []})"},
      {"apps a text", R"({"apps": "com.apple.Terminal"})"},
      {"apps null", R"({"apps": null})"},
      {"a number among the rules", R"({"apps": ["com.apple.Terminal", 7]})"},
      {"key in another case", R"({"Apps": ["com.apple.Terminal"]})"},
      {"bad UTF-8", "{\"apps\": [\"com.\xff\"]}"},
  };
  // One bad entry, such as the 7 beside a good rule, voids the file instead of being skipped, so a
  // damaged list can't pass as a shorter one.
  for (const auto& [name, data] : rejected) EXPECT_FALSE(BlockedApps::init(data)) << name;

  auto apps = BlockedApps::init(R"({"apps": ["COM.Acme.", "com.other.Mail"], "note": 3})");
  ASSERT_TRUE(apps);
  EXPECT_EQ(apps->rules(), (std::vector<std::string>{"com.acme.", "com.other.mail"}));
}

TEST(BlockedAppsTest, PrefixAndExactRulesIgnoreLetterCase) {
  // The trailing dot makes "COM.Acme." a prefix rule: com.acme.a.b matches, while com.acme lacks
  // the dot and com.acmes.mail has an s in its place. A rule without that dot must match in full,
  // so com.other.mail2 is free. Folding reaches past ASCII: Ä matches ä.
  auto apps = BlockedApps::init(R"({"apps": ["COM.Acme.", "com.other.mail", "ORG.ÄPFEL.Tool"]})");
  ASSERT_TRUE(apps);
  const std::vector<std::pair<std::string, bool>> cases = {
      {"com.acme.mail", true},     {"Com.Acme.Mail", true},   {"com.acme.a.b", true},
      {"com.acme", false},         {"com.acmes.mail", false}, {"xcom.acme.mail", false},
      {"com.other.mail", true},    {"COM.OTHER.MAIL", true},  {"com.other.mail2", false},
      {"com.other", false},        {"org.äpfel.tool", true},  {"", false},
  };
  for (const auto& [id, blocked] : cases) EXPECT_EQ(apps->contains(id), blocked) << id;
}

}  // namespace
}  // namespace tovi
