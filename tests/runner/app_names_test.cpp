#include "runner/app_names.h"

#include <gtest/gtest.h>

namespace tovi {
namespace {

TEST(AppNamesTest, PlainNames) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"Notes", "notes", true},
      {"\u200ENotes", "Notes", true},
      {"No\u2067tes\u2069", "NOTES", true},
      {"\u202BMail\u202C\u061C\u200F", "mail", true},
      {"Tool.EXE", "tool", true},
      {"tool.exe", "Tool", true},
      {"tool.exe.exe", "Tool.exe.EXE", true},
      {"tool.exe.exe", "tool", false},
      {"Caf\u00E9", "CAF\u00C9", false},
      {"Caf\u00E9", "Cafe\u0301", true},
      {"Mail", "Mail 2", false},
      {" Mail", "Mail", false},
      {"Mail\u200B", "Mail", false},
      {".exe", "", true},
      {"exe", "", false},
  };
  for (const auto& [a, b, same] : cases) EXPECT_EQ(sameAppName(a, b), same) << a << " / " << b;
  EXPECT_EQ(plain("\u200FWORD.Exe"), "word");
  // ".exe" must be whole characters at the end: here the dot joins the prepended mark before it.
  EXPECT_EQ(plain("a\u0600.exe"), "a\u0600.exe");
}

TEST(AppNamesTest, OnlyNamedApps) {
  const std::vector<RunningApp> running = {
      {"com.acme.mail", "Mail", true},
      {"com.acme.helper", "Helper", false},
      {"com.acme.notes", "Notes", true},
      {"org.other.notes", "\u200Enotes.exe", false},
      {"com.acme.tool", "Tool", true},
  };
  EXPECT_TRUE(onlyNamed("com.acme.mail", running));
  EXPECT_TRUE(onlyNamed("com.acme.tool", running));
  EXPECT_FALSE(onlyNamed("com.acme.helper", running));  // not in the Dock
  EXPECT_FALSE(onlyNamed("com.acme.notes", running));   // a second "Notes" runs, outside the Dock
  EXPECT_FALSE(onlyNamed("COM.ACME.MAIL", running));
  EXPECT_FALSE(onlyNamed("com.acme.absent", running));
  EXPECT_FALSE(onlyNamed("com.acme.mail", {}));
}

TEST(AppNamesTest, FinalResultFiltersWhatTheUserNoLongerAllows) {
  const std::vector<RunningApp> running = {
      {"com.acme.mail", "Mail", true},
      {"com.acme.notes", "Notes", true},
      {"com.acme.twin", "Twin", true},
      {"org.other.twin", "TWIN", true},
  };
  auto mayUse = [](const std::string& id) { return id != "com.acme.notes"; };
  auto snapshot = [](const std::string& id) { return MacSnapshot{.app = {id, "x"}, .nodes = {}}; };
  const std::vector<MacAction> actions = {MacAction::ReadApp{"com.acme.mail", {}}, MacAction::Click{"com.acme.notes", "@w1:e1"},
                                          MacAction::ListApps{}, MacAction::OpenFile{std::nullopt, "a.txt"}};
  const std::string refused(appNoLongerAllowed);
  const std::vector<MacApp> apps = {{"com.acme.mail", "Mail", true}, {"com.acme.notes", "Notes", true},
                                    {"com.acme.twin", "Twin", true}};
  using R = MacResult;
  struct Case {
    std::string name;
    MacResult result;
    std::optional<MacResult> expected;
  };
  const std::vector<Case> cases = {
      {"done keeps an allowed app's snapshot", R::Done{std::nullopt, snapshot("com.acme.mail")},
       R::Done{std::nullopt, snapshot("com.acme.mail")}},
      {"done drops an unticked app's snapshot and apps", R::Done{apps, snapshot("com.acme.notes")},
       R::Done{std::vector<MacApp>{apps[0], apps[2]}, std::nullopt}},
      {"done drops a snapshot of a name two apps share", R::Done{std::nullopt, snapshot("com.acme.twin")},
       R::Done{std::nullopt, std::nullopt}},
      {"done drops a snapshot of an app no longer running", R::Done{std::nullopt, snapshot("com.acme.gone")},
       R::Done{std::nullopt, std::nullopt}},
      {"failed in an unticked app", R::Failed{1, "Tovi couldn't click that.", snapshot("com.acme.mail")},
       R::Failed{1, refused, snapshot("com.acme.mail")}},
      {"failed in an allowed app", R::Failed{0, "Tovi couldn't read the window.", snapshot("com.acme.notes")},
       R::Failed{0, "Tovi couldn't read the window.", std::nullopt}},
      {"failed listing apps", R::Failed{2, "x", std::nullopt}, R::Failed{2, "x", std::nullopt}},
      {"failed opening a file without an app", R::Failed{3, "x", std::nullopt}, R::Failed{3, "x", std::nullopt}},
      {"failed outside the actions", R::Failed{4, "x", std::nullopt}, R::Failed{4, "x", std::nullopt}},
      {"failed at a negative index", R::Failed{-1, "x", std::nullopt}, R::Failed{-1, "x", std::nullopt}},
      {"altered in an unticked app", R::Altered{1, "It now reads Milk."}, R::Altered{1, refused}},
      {"altered in an allowed app", R::Altered{0, "It now reads Milk."}, R::Altered{0, "It now reads Milk."}},
      {"unknown unchanged", R::Unknown{1, "x"}, R::Unknown{1, "x"}},
      {"not allowed unchanged", R::NotAllowed{1, "com.acme.notes"}, R::NotAllowed{1, "com.acme.notes"}},
      {"paused unchanged", R::Paused{1}, R::Paused{1}},
      {"needs permission unchanged", R::NeedsPermission{}, R::NeedsPermission{}},
  };
  for (const auto& c : cases) EXPECT_EQ(finalResult(c.result, actions, true, running, mayUse), c.expected) << c.name;
  EXPECT_EQ(finalResult(R::Done{apps, snapshot("com.acme.mail")}, actions, false, running, mayUse), std::nullopt);
}

}  // namespace
}  // namespace tovi
