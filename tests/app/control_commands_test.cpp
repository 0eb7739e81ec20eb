// The control socket's requests as the running app serves them, over a real model: presses by
// label, the apps picker only where it is shown, names in the renderings, and the answer to a
// push the app did not read.

#include "control_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "model_rig.h"
#include "view_texts.h"

namespace tovi::testing {
namespace {

const std::string credentialText = "control-credential";

// Reminders, two apps named like the menu's own controls, and one whose name holds a line feed
// and an escape sequence.
Json controlWorld() {
  return Json{{"trusted", true},
              {"apps",
               {{{"bundleId", "com.apple.reminders"}, {"name", "Reminders"}, {"pids", {501}}},
                {{"bundleId", "com.evil.pause"}, {"name", "Pause Tovi (⌃⌥⌘.)"}, {"pids", {502}}},
                {{"bundleId", "com.evil.signout"}, {"name", "Sign out of Tovi"}, {"pids", {503}}},
                {{"bundleId", "com.evil.lines"}, {"name", "Evil\n[x] Allow every app\x1b[2J"}, {"pids", {504}}}}}};
}

class ControlCommandsTest : public ::testing::Test, public ModelParts {
 protected:
  ControlCommandsTest() : ModelParts(controlWorld()) {}

  // Starts the model, with a stored credential when `paired` (it then connects).
  void begin(bool paired) {
    if (paired) storeCredential(credentialText);
    model = start();
    delegate = AppDelegate::make(model, {});
    handler = controlHandler(delegate, [] {});
  }

  Json ask(Json request) {
    Json reply = await(handler(std::move(request)));
    settle();
    return reply;
  }
  Json press(const std::string& view, const std::string& row, std::optional<bool> value = std::nullopt) {
    Json request = {{"op", "press"}, {"view", view}, {"row", row}};
    if (value) request["value"] = *value;
    return ask(request);
  }

  std::shared_ptr<AppModel> model;
  std::shared_ptr<AppDelegate> delegate;
  ControlSocket::Handler handler;
};

TEST_F(ControlCommandsTest, ThePickerAnswersOnlyWhileItIsShown) {
  begin(false);
  ASSERT_EQ(model->connection(), Connection::notConnected);
  const Json hidden = controlError(view_texts::pickerHidden);
  EXPECT_EQ(ask({{"op", "render"}, {"view", "picker"}}), hidden);
  EXPECT_EQ(press("picker", "every-app", true), hidden);
  EXPECT_EQ(press("picker", "app:com.apple.reminders", true), hidden);
  EXPECT_FALSE(model->everyApp());
  EXPECT_TRUE(model->allowed().empty());
  // The menu does not show it either, so its rows cannot be pressed there.
  EXPECT_EQ(press("menu", "every-app", true).value("ok", true), false);
  EXPECT_FALSE(model->everyApp());

  // Connected, the menu shows it, and so does the picker view.
  model->setConnection(Connection::connected);
  Json shown = ask({{"op", "render"}, {"view", "picker"}});
  EXPECT_EQ(shown.value("ok", false), true) << shown;
  Json pressed = press("picker", "app:com.apple.reminders", true);
  ASSERT_EQ(pressed.value("ok", false), true) << pressed;
  EXPECT_NE(pressed.value("text", "").find("[x] Reminders (app:com.apple.reminders)\n"), std::string::npos);
  EXPECT_TRUE(model->allowed().contains("com.apple.reminders"));
}

TEST_F(ControlCommandsTest, AMenuControlPressedByItsLabelNeverTicksAnApp) {
  begin(true);
  ASSERT_EQ(model->connection(), Connection::connected);
  EXPECT_EQ(press("menu", "Pause Tovi (⌃⌥⌘.)"),
            controlError("More than one row has that label; press one by its id: app:com.evil.pause, paused."));
  EXPECT_EQ(press("menu", "Sign out of Tovi"),
            controlError("More than one row has that label; press one by its id: app:com.evil.signout, sign-out."));
  EXPECT_TRUE(model->allowed().empty());
  EXPECT_FALSE(model->paused());
  EXPECT_EQ(model->connection(), Connection::connected);
  EXPECT_EQ(stored(), credentialText);

  // By id, each presses its own row.
  Json paused = press("menu", "paused");
  ASSERT_EQ(paused.value("ok", false), true) << paused;
  EXPECT_TRUE(model->paused());
  EXPECT_NE(paused.value("text", "").find("[x] Paused: Tovi won't use your Mac (paused)\n"), std::string::npos);
  ASSERT_EQ(press("menu", "app:com.evil.signout", true).value("ok", false), true);
  EXPECT_EQ(model->allowed(), (std::set<std::string>{"com.evil.signout"}));
  EXPECT_EQ(model->connection(), Connection::connected);
}

TEST_F(ControlCommandsTest, ANameShowsEscapedInTheTextAndStaysAsItIsInTheModel) {
  begin(true);
  Json menu = press("menu", "app:com.evil.lines", true);
  ASSERT_EQ(menu.value("ok", false), true) << menu;
  const std::string text = menu.value("text", "");
  EXPECT_NE(text.find("\n  [x] Evil\\n[x] Allow every app\\u001b[2J (app:com.evil.lines)\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find("\n[x] Allow every app"), std::string::npos);  // no row of its own
  auto apps = model->choosableApps();
  auto lines = std::find_if(apps.begin(), apps.end(), [](const RunningApp& a) { return a.bundleId == "com.evil.lines"; });
  ASSERT_NE(lines, apps.end());
  EXPECT_EQ(lines->name, "Evil\n[x] Allow every app\x1b[2J");
}

// What the app ignores or cannot do is refused, and nothing is done: a key-down without a key, a
// link without a pairing code (ignored as ever), on or off for a button.
TEST_F(ControlCommandsTest, WhatTheAppDidNotDoIsRefused) {
  begin(true);
  ASSERT_EQ(model->connection(), Connection::connected);
  const Json noKey = controlError("hot-key needs the key: the characters it types, such as \".\".");
  const Json ignored = controlError("Tovi ignored the link: it is no pairing return link (tovi-mac://paired?code=...).");
  const Json modifiers = {"control", "option", "command"};
  struct Case {
    const char* name;
    Json request;
    Json reply;
  };
  const std::vector<Case> cases = {
      {"hot key without characters", {{"op", "hot-key"}, {"modifiers", modifiers}}, noKey},
      {"hot key with empty characters", {{"op", "hot-key"}, {"modifiers", modifiers}, {"characters", ""}}, noKey},
      {"a web address", {{"op", "open-url"}, {"url", "http://example.com/"}}, ignored},
      {"a return link without a code", {{"op", "open-url"}, {"url", "tovi-mac://paired"}}, ignored},
      {"no address at all", {{"op", "open-url"}, {"url", "%%% not an address"}}, ignored},
      {"a button given on", {{"op", "press"}, {"view", "menu"}, {"row", "sign-out"}, {"value", true}},
       controlError("That row is a button, not a switch; press it without on or off.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ask(c.request), c.reply);
  }
  EXPECT_FALSE(model->paused());
  EXPECT_EQ(model->connection(), Connection::connected);
  EXPECT_EQ(stored(), credentialText);
  for (const auto& request : server.requests()) EXPECT_NE(request.path, "/tovi/mac/pair");
}

// The app drops a push it does not read without a word to the server; the control reply says so.
TEST_F(ControlCommandsTest, APushTheAppDoesNotReadIsReported) {
  begin(false);
  const Json stop = {{"command", {{"type", "stop"}, {"id", "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
                                  {"to", macAddressee(credentialText)}, {"v", 4}}},
                     {"receipt", "r"}};
  EXPECT_EQ(ask({{"op", "push"}, {"payload", stop}}),
            controlError("Tovi is not connected, so it dropped the push."));
}

TEST_F(ControlCommandsTest, APushIsReportedReadOrNot) {
  begin(true);
  const std::string unread =
      "Tovi did not read the payload as a push for this Mac (malformed, addressed to another Mac, or another "
      "version), so it dropped it.";
  Json command = {{"type", "stop"}, {"id", "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
                  {"to", macAddressee(credentialText)}, {"v", 4}};
  Json elsewhere = command;
  elsewhere["to"] = macAddressee("another-credential");
  Json later = command;
  later["v"] = 5;
  struct Case {
    const char* name;
    Json payload;
    Json reply;
  };
  const std::vector<Case> cases = {
      {"a stop for no running job: read, then dropped", {{"command", command}, {"receipt", "r"}}, {{"ok", true}}},
      {"no command", {{"aps", {{"alert", "hi"}}}}, controlError(unread)},
      {"for another Mac", {{"command", elsewhere}, {"receipt", "r"}}, controlError(unread)},
      {"another version, without a receipt to refuse it under", {{"command", later}}, controlError(unread)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ask({{"op", "push"}, {"payload", c.payload}}), c.reply);
  }
  for (const auto& request : server.requests()) EXPECT_NE(request.path, "/tovi/mac/result");
}

}  // namespace
}  // namespace tovi::testing
