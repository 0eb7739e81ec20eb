/*
 * Checks the setup window at two levels. The first two tests hand a SetupState straight to
 * setupRows and look at the rows that come back, once as rendered text and once as style fields,
 * with no model behind them. The fixture tests open a SetupWindow on the model of a ViewRig, press
 * its rows, and read the effect from the window text, the model and the stored defaults. When a
 * test changes the connection under an open window, it settles the rig before it checks how the
 * window reacted.
 */
#include "setup_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view_rig.h"

namespace tovi {
namespace {

// The result points into the caller's vector, so it is good while that vector lives unchanged. It
// is null when no row has the id.
const ViewRow* find(const std::vector<ViewRow>& rows, std::string_view id) {
  for (const auto& row : rows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// Expected start of the text in all five cases. Icons render as their symbol in angle brackets,
// and the comparison is exact down to spaces and newlines.
const std::string header =
    "<app-icon>\n"
    "Set up Tovi Computer Use (Beta)\n"
    "Three steps, about a minute. Then ask Tovi from your phone.\n";
const std::string connectDetail =
    "  Sign in so Tovi knows this Mac is yours. It opens your browser, and comes back here.\n";
const std::string accessibilityDetail =
    "  macOS asks before one app may read and use another. Tovi needs it to work in the apps you pick, and uses it "
    "for nothing else. Turn Tovi on in System Settings, then come back: this step ticks itself.\n";

// The window's rows for each setup step: done steps ticked, the current one open, later ones
// numbered; exactly one default button.
TEST(SetupWindowTest, RowsFollowTheStep) {
  struct Case {
    const char* name;
    SetupState state;
    std::string text;
  };
  // The second field is the open step, and nullopt there, as in `ready`, means that no step is
  // left. The third is a message, which the last case expects below the Done button.
  SetupState first{Connection::notConnected, SetupStep::connect, std::nullopt, {}};
  SetupState connecting{Connection::connecting, SetupStep::connect, std::nullopt, {}};
  SetupState permission{Connection::connected, SetupStep::accessibility, std::nullopt, {}};
  // com.example.blocked is in the second field of the picker but not in its app list, and the
  // expected text has no row for it. Notes is in the list but not in the second field, so its box
  // is empty.
  SetupState apps{Connection::connected, SetupStep::apps, std::nullopt,
                  PickerState{false, {"com.example.blocked"}, {{"com.example.notes", "Notes", true}}}};
  SetupState ready{Connection::connected, std::nullopt, "Tovi couldn't save its sign-in.", {}};

  const std::vector<Case> cases = {
      {"first launch", first,
       header +
           "<1.circle> Step 1\n"
           "  Connect this Mac\n" +
           connectDetail +
           "  [Connect to Tovi] (connect) ⏎\n"
           "<2.circle> Step 2\n"
           "  Allow Accessibility\n"
           "<3.circle> Step 3\n"
           "  Choose the apps Tovi may use\n"},
      {"connecting", connecting,
       header +
           "<1.circle> Step 1\n"
           "  Connect this Mac\n" +
           connectDetail +
           "  Finish signing in in your browser.\n"
           "  [Start again] (start-again)\n"
           "<2.circle> Step 2\n"
           "  Allow Accessibility\n"
           "<3.circle> Step 3\n"
           "  Choose the apps Tovi may use\n"},
      {"permission", permission,
       header +
           "<checkmark.circle.fill> Done\n"
           "  Connect this Mac\n"
           "<2.circle> Step 2\n"
           "  Allow Accessibility\n" +
           accessibilityDetail +
           "  [Open System Settings] (open-settings) ⏎\n"
           "<3.circle> Step 3\n"
           "  Choose the apps Tovi may use\n"},
      {"apps", apps,
       header +
           "<checkmark.circle.fill> Done\n"
           "  Connect this Mac\n"
           "<checkmark.circle.fill> Done\n"
           "  Allow Accessibility\n"
           "<3.circle> Step 3\n"
           "  Choose the apps Tovi may use\n"
           "  Tovi only uses apps you allow. You can change this any time in the Tovi menu.\n"
           "  [ ] Allow every app (every-app)\n"
           "  Tovi uses only apps you tick, and blocks Terminal, System Settings, Keychain and common code editors, "
           "password managers and wallets.\n"
           "  The apps open now, and any you ticked before. Open an app to add it here.\n"
           "  {list, 24 pt}\n"
           "    [ ] Notes (app:com.example.notes)\n"},
      {"ready, with a message", ready,
       header +
           "<checkmark.circle.fill> Done\n"
           "  Connect this Mac\n"
           "<checkmark.circle.fill> Done\n"
           "  Allow Accessibility\n"
           "<checkmark.circle.fill> Done\n"
           "  Choose the apps Tovi may use\n"
           "----------\n"
           "Tovi is ready.\n"
           "From your phone, ask Tovi for something on your Mac, such as “Add milk to my Groceries list in Reminders "
           "on my Mac.” She asks you only when she must, and shows a card before anything that pays.\n"
           "<glyph.idle>\n"
           "Tovi lives in the menu bar. Pause or stop her there, or press ⌃⌥⌘. from any app.\n"
           "[Done] (done) ⏎\n"
           "Tovi couldn't save its sign-in.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = setupRows(c.state);
    EXPECT_EQ(renderRows({}, rows), c.text);
    int defaults = 0;
    for (const auto& row : rows) defaults += row.isDefault ? 1 : 0;
    // Two states expect no default button: connecting, where the next move is in the browser, and
    // the apps step, where boxes are ticked. The whole || condition chooses between 0 and 1, so
    // `first` expects 1 and `apps` expects 0.
    EXPECT_EQ(defaults, c.state.connection == Connection::connecting || c.state.step == SetupStep::apps ? 0 : 1);
  }
}

// Icons and titles take the look of done, current and later steps.
TEST(SetupWindowTest, StepsLookDoneCurrentOrLater) {
  // With the middle step open, the step before it is done and the one after it is still to come,
  // so one state shows the three looks.
  auto rows = setupRows(SetupState{Connection::connected, SetupStep::accessibility, std::nullopt, {}});
  const auto* done = find(rows, "connect-step-icon");
  EXPECT_EQ(done->style, "green");
  EXPECT_EQ(done->font, "title2");
  const auto* current = find(rows, "accessibility-step-icon");
  EXPECT_EQ(current->symbol, "2.circle");
  EXPECT_EQ(current->style, "accent");
  EXPECT_EQ(current->accessibilityLabel, "Step 2");
  const auto* later = find(rows, "apps-step-icon");
  EXPECT_EQ(later->symbol, "3.circle");
  EXPECT_EQ(later->style, "secondary");
  EXPECT_EQ(later->accessibilityLabel, "Step 3");
  // Done and current titles look the same; a later title is dimmed.
  EXPECT_EQ(find(rows, "connect-step-title")->style, "primary");
  EXPECT_EQ(find(rows, "accessibility-step-title")->style, "primary");
  EXPECT_EQ(find(rows, "apps-step-title")->style, "secondary");
  EXPECT_EQ(find(rows, "accessibility-step-detail")->style, "secondary");
  EXPECT_TRUE(find(rows, "accessibility-step-detail")->fullHeight);
  EXPECT_EQ(find(rows, "setup-title")->font, "title2");
  EXPECT_TRUE(find(rows, "setup-title")->bold);
}


// The window is declared last and so destroyed first, while the rig and the counter that its
// callback writes to still exist.
class SetupModelTest : public ::testing::Test {
 protected:
  testing::ViewRig rig;
  int activations = 0;
  SetupWindow window{[this] { ++activations; }};
};

// Open, walk through the steps, close: the window follows the model, polls the trust only while
// open, brings the app forward on a change to connected, and marks setup as seen on every close.
TEST_F(SetupModelTest, WalksThroughSetup) {
  EXPECT_EQ(window.text(), "The setup window is not open.\n");
  EXPECT_EQ(window.press("connect", std::nullopt).error, "The setup window is not open.");
  window.show(rig.model);
  EXPECT_EQ(activations, 1);
  rig.settle();
  auto text = window.text();
  // rfind from position 0 can match at the very start or not at all, which makes it a prefix test.
  EXPECT_EQ(text.rfind("== Set up Tovi ==\n<app-icon>\n", 0), 0u) << text;

  // Return presses "Connect to Tovi".
  ASSERT_TRUE(window.press("return", std::nullopt).ok());
  EXPECT_EQ(rig.model->connection(), Connection::connecting);
  rig.settle();
  EXPECT_NE(window.text().find("Finish signing in in your browser."), std::string::npos);
  EXPECT_EQ(window.press("return", std::nullopt).error, "There is no such row.");  // no default button
  // The change to connecting does not bring the app forward, so the count is still the 1 from
  // show.
  EXPECT_EQ(activations, 1);

  // Set by hand in place of a sign-in finished in the browser.
  rig.model->setConnection(Connection::connected);
  rig.settle();
  EXPECT_EQ(activations, 2);
  rig.model->setConnection(Connection::connected);  // no change: not again
  rig.settle();
  EXPECT_EQ(activations, 2);

  // The permission ticks itself within a second, with no press.
  EXPECT_NE(window.text().find("(open-settings) ⏎"), std::string::npos);
  // This switches the desktop's trust, not the model's flag. The model learns of it through the
  // open window's poll, and one second of virtual time is enough for that.
  rig.desktop->setTrusted(true);
  rig.wait(seconds(1));
  EXPECT_TRUE(rig.model->accessibility());
  EXPECT_NE(window.text().find("<3.circle> Step 3"), std::string::npos);

  // A ticked app that the rules block does not finish setup; a usable one does.
  ASSERT_TRUE(window.press("every-app", false).ok());
  rig.model->setAllowed("com.apple.Terminal", true);
  EXPECT_EQ(rig.model->setupStep(), SetupStep::apps);
  // The second argument of press is the wanted state of a box, as in the every-app press above.
  // With nullopt the row is simply pressed, which ticks Notes here.
  ASSERT_TRUE(window.press("Notes", std::nullopt).ok());
  EXPECT_EQ(rig.model->setupStep(), std::nullopt);
  EXPECT_NE(window.text().find("[Done] (done) ⏎"), std::string::npos);

  ASSERT_TRUE(window.press("return", std::nullopt).ok());  // "Done"
  EXPECT_FALSE(window.isOpen());
  EXPECT_EQ(rig.defaults->getBool("setupSeen"), true);
  rig.settle();
  EXPECT_EQ(rig.clock.sleepers(), 0u);  // the poll ended with the window
}

TEST_F(SetupModelTest, TheCloseButtonMarksSetupSeenAndAReopenBuildsAFreshWindow) {
  window.show(rig.model);
  rig.settle();
  window.show(rig.model);  // already open: brought forward only
  EXPECT_EQ(activations, 2);
  ASSERT_TRUE(window.press("close", std::nullopt).ok());
  EXPECT_FALSE(window.isOpen());
  EXPECT_EQ(rig.defaults->getBool("setupSeen"), true);
  // One close has to end the polling for both show calls; a second poll started by the second show
  // would be left as a sleeper.
  rig.settle();
  EXPECT_EQ(rig.clock.sleepers(), 0u);
  window.show(rig.model);
  EXPECT_TRUE(window.isOpen());
  EXPECT_EQ(window.view()->picker().appsChanged(), 0);
  window.close();
  rig.settle();
}

TEST_F(SetupModelTest, OpenSystemSettingsAsksWithThePrompt) {
  // Connected before the window opens and not trusted in the rig's default world, so the
  // accessibility step, which has this button, is the open one.
  rig.model->setConnection(Connection::connected);
  window.show(rig.model);
  rig.settle();
  ASSERT_TRUE(window.press("Open System Settings", std::nullopt).ok());
  // The recorder adds an entry for each isTrusted call, so the last one belongs to the press. It
  // is read before settling, because polling could add entries of its own.
  EXPECT_EQ(rig.trust->prompts.back(), true);
  rig.settle();
  window.close();
  rig.settle();
}

}  // namespace
}  // namespace tovi
