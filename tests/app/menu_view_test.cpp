/*
 * Checks the menu on two levels. The first tests fill in a MenuState by hand, turn it into rows
 * with menuRows, and compare the rows' text, look and answer to pressRow, with no model involved.
 * The MenuModelTest cases put a MenuView over the rig's model, press rows by id or label, and read
 * the outcome from the model, the stored defaults, the setup window or the callback counters. The
 * model's flags can be read right after a press, while what it stores is read only after
 * rig.settle() has run the pending work.
 */
#include "menu_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu_icon.h"
#include "setup_window.h"
#include "view_rig.h"

namespace tovi {
namespace {

// Gives a menu with no setup, permission, working or message row, so a test changes only the
// fields it is about. setupStep stays at its default, which is why the connected cases have no
// finish-setup row unless they set a step themselves.
MenuState connectedState() {
  MenuState state;
  state.connection = Connection::connected;
  state.accessibility = true;
  state.picker.apps = {{"com.example.notes", "Notes", true}};
  state.picker.allowed = {"com.example.notes"};
  return state;
}

// The picker's rows of connectedState(), inside the menu.
const std::string notesPicker =
    "Apps Tovi may use\n"
    "[ ] Allow every app (every-app)\n"
    "Tovi uses only apps you tick, and blocks Terminal, System Settings, Keychain and common code editors, "
    "password managers and wallets.\n"
    "The apps open now, and any you ticked before. Open an app to add it here.\n"
    "{list, 24 pt}\n"
    "  [x] Notes (app:com.example.notes)\n";

// The menu's rows, as the control client shows them, for each state the menu knows.
TEST(MenuViewTest, RowsFollowTheState) {
  // `name` only labels a failure. `text` is the whole menu, so a row that is extra, missing or out
  // of order fails the case.
  struct Case {
    const char* name;
    MenuState state;
    std::string text;
  };
  // The step has to be set by hand, since menuRows takes the state as given and does not work the
  // step out from the connection. RowsCarryTheirLook builds a state that is not connected and has
  // no step, and gets no finish-setup row.
  MenuState notConnected;
  notConnected.setupStep = SetupStep::connect;
  MenuState notConnectedWithMessage = notConnected;
  notConnectedWithMessage.message = "Tovi couldn't connect.";
  notConnectedWithMessage.canCheckForUpdates = true;
  // Still carries the connect step from notConnected. Changing the connection alone swaps the
  // prompt and replaces the connect button with start-again.
  MenuState connecting = notConnected;
  connecting.connection = Connection::connecting;
  MenuState connected = connectedState();
  // Turns on several optional rows at once to pin their order: setup first, then the job and its
  // stop button, then the permission and its button, all above the picker. Pausing also changes
  // the switch's label, which then no longer shows the shortcut.
  MenuState busy = connectedState();
  busy.working = true;
  busy.accessibility = false;
  busy.paused = true;
  busy.opensAtLogin = true;
  busy.setupStep = SetupStep::accessibility;
  MenuState everyApp = connectedState();
  // The `true` is the every-app switch. Both lists are empty as well, so this case pins the
  // heading, the switch and its other caption, but says nothing about ticks kept while the switch
  // is on.
  everyApp.picker = PickerState{true, {}, {}};

  const std::vector<Case> cases = {
      {"not connected", notConnected,
       "Tovi Computer Use (Beta)\n"
       "[Finish setting up Tovi…] (finish-setup)\n"
       "Connect this Mac so Tovi can read the apps you allow.\n"
       "[Connect to Tovi] (connect)\n"
       "----------\n"
       "[Quit Tovi] (quit)\n"},
      {"not connected, a message, an updater", notConnectedWithMessage,
       "Tovi Computer Use (Beta)\n"
       "[Finish setting up Tovi…] (finish-setup)\n"
       "Connect this Mac so Tovi can read the apps you allow.\n"
       "[Connect to Tovi] (connect)\n"
       "Tovi couldn't connect.\n"
       "----------\n"
       "[Check for Updates…] (check-for-updates)\n"
       "[Quit Tovi] (quit)\n"},
      {"connecting", connecting,
       "Tovi Computer Use (Beta)\n"
       "[Finish setting up Tovi…] (finish-setup)\n"
       "Finish connecting in your browser.\n"
       "[Start again] (start-again)\n"
       "----------\n"
       "[Quit Tovi] (quit)\n"},
      {"connected, set up, idle", connected,
       "Tovi Computer Use (Beta)\n" +
           notesPicker +
       "[ ] Pause Tovi (⌃⌥⌘.) (paused)\n"
       "[ ] Open Tovi when I log in (opens-at-login)\n"
       "[Sign out of Tovi] (sign-out)\n"
       "----------\n"
       "[Quit Tovi] (quit)\n"},
      {"connected, working, paused, no permission", busy,
       "Tovi Computer Use (Beta)\n"
       "[Finish setting up Tovi…] (finish-setup)\n"
       "Tovi is working on your Mac.\n"
       "[Stop this job] (stop-job)\n"
       "Tovi needs the Accessibility permission to read your apps.\n"
       "[Allow Accessibility] (allow-accessibility)\n" +
           notesPicker +
       "[x] Paused: Tovi won't use your Mac (paused)\n"
       "[x] Open Tovi when I log in (opens-at-login)\n"
       "[Sign out of Tovi] (sign-out)\n"
       "----------\n"
       "[Quit Tovi] (quit)\n"},
      {"connected, every app", everyApp,
       "Tovi Computer Use (Beta)\n"
       "Apps Tovi may use\n"
       "[x] Allow every app (every-app)\n"
       "Tovi may use and open any app, except Terminal, System Settings, Keychain and common code editors, password "
       "managers and wallets.\n"
       "[ ] Pause Tovi (⌃⌥⌘.) (paused)\n"
       "[ ] Open Tovi when I log in (opens-at-login)\n"
       "[Sign out of Tovi] (sign-out)\n"
       "----------\n"
       "[Quit Tovi] (quit)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = menuRows(c.state);
    EXPECT_EQ(renderRows({}, rows), c.text);
    // Holds for headings and captions too. A row that can't be pressed is still enabled, and
    // pressRow has a different refusal for each of the two.
    for (const auto& row : rows) EXPECT_TRUE(row.enabled) << row.id;
  }
}

// Fonts and styles the table above does not show.
TEST(MenuViewTest, RowsCarryTheirLook) {
  // The state must produce each row looked up below, because findRow gives nullptr for an id that
  // has no row and the results are dereferenced directly. Hence a job, a missing permission and a
  // message all at once.
  MenuState state = connectedState();
  state.working = true;
  state.accessibility = false;
  state.message = "Something failed.";
  auto rows = menuRows(state);
  EXPECT_EQ(findRow(rows, "title")->font, "headline");
  EXPECT_EQ(findRow(rows, "working")->font, "callout");
  EXPECT_EQ(findRow(rows, "working")->style, "");
  EXPECT_EQ(findRow(rows, "needs-accessibility")->style, "secondary");
  EXPECT_TRUE(findRow(rows, "needs-accessibility")->fullHeight);
  EXPECT_EQ(findRow(rows, "apps-heading")->font, "subheadline");
  EXPECT_TRUE(findRow(rows, "apps-heading")->bold);
  EXPECT_EQ(findRow(rows, "message")->style, "red");
  EXPECT_TRUE(findRow(rows, "message")->fullHeight);
  EXPECT_EQ(findRow(rows, "every-app-caption")->font, "caption");

  // A default state counts as not connected, so it has the connect prompt, and its setupStep is
  // empty.
  MenuState away;
  auto notConnected = menuRows(away);
  EXPECT_EQ(findRow(notConnected, "connect-prompt")->style, "secondary");
  EXPECT_TRUE(findRow(notConnected, "connect-prompt")->fullHeight);
  EXPECT_EQ(findRow(notConnected, "finish-setup"), nullptr);  // setup done (never so when not connected)
}

// Presses name a row shown now, by id or label; a switch takes the value given or turns over.
TEST(MenuViewTest, PressFindsShownRows) {
  auto rows = menuRows(connectedState());
  // Records what pressRow hands to the action. A press by label arrives with the row's id, and a
  // button's value stays nullopt.
  std::vector<std::pair<std::string, std::optional<bool>>> pressed;
  auto act = [&](const std::string& id, std::optional<bool> value) { pressed.emplace_back(id, value); };

  EXPECT_TRUE(pressRow(rows, "sign-out", std::nullopt, act).ok());
  EXPECT_TRUE(pressRow(rows, "Sign out of Tovi", std::nullopt, act).ok());
  // A given value is passed on as it is. Without one, the action gets the opposite of what the row
  // shows. The rows are a snapshot, so these presses do not change what later ones see.
  EXPECT_TRUE(pressRow(rows, "paused", true, act).ok());
  EXPECT_TRUE(pressRow(rows, "opens-at-login", std::nullopt, act).ok());  // off: turns on
  EXPECT_TRUE(pressRow(rows, "Notes", std::nullopt, act).ok());           // on: turns off
  // Rows that belong to other states, such as stop-job or connect, are answered like an unknown
  // name. The list holds the ids of the pressable rows in menu order, without the title and
  // captions.
  const std::string noSuchRow =
      "There is no such row. Rows you can press: every-app, app:com.example.notes, paused, opens-at-login, "
      "sign-out, quit.";
  EXPECT_EQ(pressRow(rows, "stop-job", std::nullopt, act).error, noSuchRow);
  EXPECT_EQ(pressRow(rows, "connect", std::nullopt, act).error, noSuchRow);
  // The title is a shown row, so it is found and gets its own refusal instead of the list.
  EXPECT_EQ(pressRow(rows, "title", std::nullopt, act).error, "That row can't be pressed.");
  // Works on a copy, because the button checks further down need the enabled rows.
  auto disabled = rows;
  for (auto& row : disabled) row.enabled = false;
  EXPECT_EQ(pressRow(disabled, "quit", std::nullopt, act).error, "That row is not enabled.");
  // A button is no switch: on or off presses nothing.
  for (bool value : {true, false}) {
    EXPECT_EQ(pressRow(rows, "sign-out", value, act).error,
              "That row is a button, not a switch; press it without on or off.");
  }

  const std::vector<std::pair<std::string, std::optional<bool>>> expected = {
      {"sign-out", std::nullopt}, {"sign-out", std::nullopt}, {"paused", true},
      {"opens-at-login", true},   {"app:com.example.notes", false},
  };
  // Comparing the whole vector also proves that none of the refused presses in between reached the
  // action.
  EXPECT_EQ(pressed, expected);
}

// An app may be named like one of the menu's own controls or ids: a label that more than one row
// has, or a name that is one row's id and another's label, presses nothing and names the rows;
// a name only one row has still presses exactly that row.
TEST(MenuViewTest, ALabelSharedWithAnAppPressesNothing) {
  MenuState state = connectedState();
  // The first three apps borrow from the menu itself: the pause switch's label, the sign-out
  // button's label and the every-app switch's id. Notes is the control case with a name of its
  // own.
  state.picker.apps = {{"com.evil.pause", "Pause Tovi (⌃⌥⌘.)", true},
                       {"com.evil.signout", "Sign out of Tovi", true},
                       {"com.evil.every", "every-app", true},
                       {"com.example.notes", "Notes", true}};
  const auto rows = menuRows(state);
  const std::string noSuchRow =
      "There is no such row. Rows you can press: every-app, app:com.evil.pause, app:com.evil.signout, "
      "app:com.evil.every, app:com.example.notes, paused, opens-at-login, sign-out, quit.";
  struct Case {
    std::string name;
    std::optional<std::string> pressed;  // the id pressed; none: refused with `error`
    std::string error;
  };
  // `every-app` is the id of the switch and the label of com.evil.every, so it is refused, and the
  // error shows both rows as label and id. `Allow every app` and `app:com.evil.every` each fit one
  // row and still work. `paused` and `sign-out` work as ids although those rows share their labels
  // with apps.
  const std::vector<Case> cases = {
      {"Pause Tovi (⌃⌥⌘.)", std::nullopt,
       "More than one row has that label; press one by its id: app:com.evil.pause, paused."},
      {"Sign out of Tovi", std::nullopt,
       "More than one row has that label; press one by its id: app:com.evil.signout, sign-out."},
      {"every-app", std::nullopt,
       "One row has that id and another has it as its label; press the one you mean by a name only it has: "
       "Allow every app (every-app), every-app (app:com.evil.every)."},
      {"Allow every app", "every-app", ""},
      {"app:com.evil.every", "app:com.evil.every", ""},
      {"paused", "paused", ""},
      {"sign-out", "sign-out", ""},
      {"app:com.evil.signout", "app:com.evil.signout", ""},
      {"Notes", "app:com.example.notes", ""},  // one row has it
      {"Quit Tovi", "quit", ""},
      {"Nothing like it", std::nullopt, noSuchRow},
      {"pause tovi (⌃⌥⌘.)", std::nullopt, noSuchRow},  // labels match exactly
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> pressed;
    auto result = pressRow(rows, c.name, std::nullopt, [&](const std::string& id, std::optional<bool>) {
      pressed.push_back(id);
    });
    if (c.pressed) {
      // The error is dereferenced only when the check fails, because gtest evaluates the streamed
      // part only then. A successful press has no error to read.
      EXPECT_TRUE(result.ok()) << *result.error;
      EXPECT_EQ(pressed, std::vector<std::string>{*c.pressed});
    } else {
      EXPECT_EQ(result.error, c.error);
      // A refusal must not call the action at all, besides giving the right text.
      EXPECT_TRUE(pressed.empty());
    }
  }
}


// The menu over a real model: each appearance refreshes the trust; presses reach the model.
class MenuModelTest : public ::testing::Test {
 protected:
  testing::ViewRig rig;
  SetupWindow setup;
  int updates = 0;
  int quits = 0;
  // Declared last because members are built in declaration order and this one takes rig.model and
  // setup. The callbacks count through `this`.
  MenuView menu{rig.model, [this] { ++updates; }, [this] { ++quits; }, setup};
};

TEST_F(MenuModelTest, AppearingRefreshesTheTrust) {
  EXPECT_FALSE(rig.model->accessibility());
  // The desktop now grants the permission, but the model keeps its earlier answer until appear()
  // asks again.
  rig.desktop->setTrusted(true);
  menu.appear();
  EXPECT_TRUE(rig.model->accessibility());
  EXPECT_EQ(rig.trust->prompts.back(), false);  // no system prompt
  rig.settle();
}

TEST_F(MenuModelTest, PressesReachTheModel) {
  // Not connected: connect, then start again while connecting.
  EXPECT_NE(menu.text().find("(connect)"), std::string::npos);
  // The connection changes within the press itself, so it is checked before any settle().
  ASSERT_TRUE(menu.press("Connect to Tovi", std::nullopt).ok());
  EXPECT_EQ(rig.model->connection(), Connection::connecting);
  ASSERT_TRUE(menu.press("start-again", std::nullopt).ok());
  EXPECT_EQ(rig.model->connection(), Connection::connecting);
  // Runs the work started by the two presses before the connection is set by hand below.
  rig.settle();

  // Connected, no permission: the permission row asks with the system's prompt.
  rig.model->setConnection(Connection::connected);
  ASSERT_TRUE(menu.press("allow-accessibility", std::nullopt).ok());
  EXPECT_EQ(rig.trust->prompts.back(), true);
  EXPECT_FALSE(rig.model->accessibility());  // the world still says no

  ASSERT_TRUE(menu.press("app:com.example.notes", true).ok());
  EXPECT_TRUE(rig.model->allowed().contains("com.example.notes"));
  ASSERT_TRUE(menu.press("paused", std::nullopt).ok());
  EXPECT_TRUE(rig.model->paused());
  // No settle() or appear() is needed here: the text already follows the model's new flag.
  EXPECT_NE(menu.text().find("[x] Paused: Tovi won't use your Mac (paused)"), std::string::npos);
  // With an explicit value the result does not depend on how the switch stood before.
  ASSERT_TRUE(menu.press("opens-at-login", false).ok());
  EXPECT_FALSE(rig.model->opensAtLogin());
  ASSERT_TRUE(menu.press("every-app", true).ok());
  EXPECT_TRUE(rig.model->everyApp());
  rig.settle();
  EXPECT_EQ(rig.defaults->getBool("paused"), true);
  EXPECT_EQ(rig.defaults->getBool("everyApp"), true);

  ASSERT_TRUE(menu.press("check-for-updates", std::nullopt).ok());
  ASSERT_TRUE(menu.press("quit", std::nullopt).ok());
  // A count of one also shows that none of the earlier presses reached these callbacks.
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(quits, 1);

  ASSERT_TRUE(menu.press("finish-setup", std::nullopt).ok());
  EXPECT_TRUE(setup.isOpen());
  // Closes what the press opened and runs the pending work before the fixture is torn down.
  setup.close();
  rig.settle();
}

TEST_F(MenuModelTest, WithoutAnUpdaterThereIsNoUpdateRow) {
  // An empty first callback means there is no updater. The row is then left out, not disabled, so
  // pressing it gives the "no such row" answer. The fixture's menu over the same model has a
  // callback and shows the row.
  MenuView plain(rig.model, {}, [] {}, setup);
  EXPECT_EQ(plain.text().find("Check for Updates"), std::string::npos);
  EXPECT_EQ(plain.press("check-for-updates", std::nullopt).error,
            "There is no such row. Rows you can press: finish-setup, connect, quit.");
  EXPECT_NE(menu.text().find("[Check for Updates…] (check-for-updates)"), std::string::npos);
}

TEST_F(MenuModelTest, WorkingShowsTheStopRowAndTheIcon) {
  rig.setUp();
  // Has to come before the press, as stop-job is a row only while the model is working.
  rig.model->setWorking(true);
  EXPECT_EQ((MenuIcon{rig.model}.face()), menuIconFace(false, true));
  ASSERT_TRUE(menu.press("Stop this job", std::nullopt).ok());
  rig.settle();
  rig.model->setPaused(true);
  // Each check makes a new MenuIcon, so it reads the model's flags as they are at that moment.
  EXPECT_EQ((MenuIcon{rig.model}.face().label), "Tovi, paused");
  rig.settle();
}

}  // namespace
}  // namespace tovi
