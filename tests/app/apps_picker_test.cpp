/*
 * Checks the app picker on its way from state to rows to text. pickerRows turns a PickerState into
 * rows and renderRows writes them out, so most tests need only a made-up state. The last test puts
 * an AppsPicker on a live model, where launches and quits on the fake desktop reach it through
 * queued work and a press goes back to the model.
 */
#include "apps_picker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "view_rig.h"

namespace tovi {
namespace {

std::vector<RunningApp> someApps(int n) {
  std::vector<RunningApp> apps;
  for (int i = 0; i < n; ++i) apps.push_back({"com.example.app" + std::to_string(i), "App " + std::to_string(i), true});
  return apps;
}

// Eleven rows reach the limit exactly, 11 * 24 = 264, and longer lists keep that height. Only the
// height is capped: each app still gets its row.
TEST(AppsPickerTest, ListIsTwentyFourPointsARowUpTo264) {
  const std::vector<std::pair<int, double>> table = {{0, 0}, {1, 24}, {3, 72}, {11, 264}, {12, 264}, {20, 264}};
  for (const auto& [count, height] : table) {
    auto rows = pickerRows(PickerState{false, {}, someApps(count)});
    // Four fixed rows come before the apps: the switch, two texts and the list itself, which is
    // why the list is rows[3].
    ASSERT_EQ(rows.size(), 4u + static_cast<std::size_t>(count));
    EXPECT_EQ(rows[3].kind, RowKind::list);
    EXPECT_EQ(rows[3].height, height) << count;
  }
}

TEST(AppsPickerTest, SwitchesFollowTheTicks) {
  // The ticked id "gone" is not among the apps and gets no row. Adding ticked apps that are not
  // running is the work of choosableApps, not of pickerRows.
  auto rows = pickerRows(PickerState{false, {"b", "gone"}, {{"a", "Alpha", true}, {"b", "Beta", true}}});
  EXPECT_EQ(renderRows({}, rows),
            "[ ] Allow every app (every-app)\n"
            "Tovi uses only apps you tick, and blocks Terminal, System Settings, Keychain and common code editors, "
            "password managers and wallets.\n"
            "The apps open now, and any you ticked before. Open an app to add it here.\n"
            "{list, 48 pt}\n"
            "  [ ] Alpha (app:a)\n"
            "  [x] Beta (app:b)\n");
  EXPECT_EQ(rows[1].font, "caption");
  EXPECT_EQ(rows[1].style, "secondary");
  EXPECT_TRUE(rows[2].fullHeight);

  // With every app allowed, only the switch and its text remain. The second text and the list are
  // left out, although b is still ticked.
  auto every = pickerRows(PickerState{true, {"b"}, {}});
  EXPECT_EQ(renderRows({}, every),
            "[x] Allow every app (every-app)\n"
            "Tovi may use and open any app, except Terminal, System Settings, Keychain and common code editors, "
            "password managers and wallets.\n");
}

// A rendering is one line per row: a control character in an app's name shows escaped there, and
// only there. The row keeps the name as it is.
TEST(AppsPickerTest, ControlCharactersInANameShowEscapedInTheRenderingOnly) {
  struct Case {
    std::string name;
    std::string shown;
  };
  // The NUL case gives its length, since the literal alone would end at the NUL. "2J" is a
  // separate literal because a hex escape takes in every hex digit after it, so \x9b would swallow
  // the 2. The lone byte \xff is not valid UTF-8 and shows as U+FFFD.
  const std::vector<Case> cases = {
      {"Evil\nName", R"(Evil\nName)"},
      {"\x1b[31mRed\x1b[0m", R"(\u001b[31mRed\u001b[0m)"},
      {"Tab\tCR\r", R"(Tab\tCR\r)"},
      {std::string("Nul\0X", 5), R"(Nul\u0000X)"},
      {"Del\x7f C1\xc2\x9b" "2J", R"(Del\u007f C1\u009b2J)"},
      {"Line\u2028Para\u2029", R"(Line\u2028Para\u2029)"},
      {"Café ⌃⌥⌘. 🙂 \\n", "Café ⌃⌥⌘. 🙂 \\n"},  // as it is, a written backslash too
      {"Bad\xff", "Bad\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(shownEscaped(c.name), c.shown);
    auto rows = pickerRows(PickerState{false, {"com.example.x"}, {{"com.example.x", c.name, true}}});
    EXPECT_EQ(rows.back().label, c.name);
    auto text = renderRows({}, rows);
    EXPECT_NE(text.find("\n  [x] " + c.shown + " (app:com.example.x)\n"), std::string::npos) << text;
    // As many line ends as rows: a newline let through from a name would add one and could pass
    // for a row of its own.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<std::ptrdiff_t>(rows.size()));
  }
}


// Launches and quits while the picker is shown refresh its list.
TEST(AppsPickerTest, FollowsLaunchesAndQuits) {
  testing::ViewRig rig;
  rig.setUp();
  AppsPicker picker(rig.model, rig.model->deps().main);
  EXPECT_EQ(picker.text(),
            "[ ] Allow every app (every-app)\n"
            "Tovi uses only apps you tick, and blocks Terminal, System Settings, Keychain and common code editors, "
            "password managers and wallets.\n"
            "The apps open now, and any you ticked before. Open an app to add it here.\n"
            "{list, 24 pt}\n"
            "  [x] Notes (app:com.example.notes)\n");

  rig.desktop->launch("com.example.maps");
  // The launch reaches the picker through queued work, so the count and the text are read only
  // after this.
  rig.settle();
  EXPECT_EQ(picker.appsChanged(), 1);
  EXPECT_NE(picker.text().find("  [ ] Maps (app:com.example.maps)\n"), std::string::npos);

  rig.desktop->quit("com.example.maps");  // not ticked: gone
  rig.desktop->quit("com.example.notes");  // ticked: stays, named by its bundle id
  rig.settle();
  // One launch and two quits make three refreshes.
  EXPECT_EQ(picker.appsChanged(), 3);
  auto text = picker.text();
  EXPECT_EQ(text.find("Maps"), std::string::npos);
  EXPECT_NE(text.find("  [x] com.example.notes (app:com.example.notes)\n"), std::string::npos);

  // The app is no longer running, so the tick alone kept it listed. Turning the switch off removes
  // the tick at once, and the list shrinks to 0 pt.
  ASSERT_TRUE(picker.press("app:com.example.notes", false).ok());
  EXPECT_TRUE(rig.model->allowed().empty());
  EXPECT_NE(picker.text().find("{list, 0 pt}"), std::string::npos);
  // Lets the work queued by the press run while the picker and the rig still exist.
  rig.settle();
}

}  // namespace
}  // namespace tovi
