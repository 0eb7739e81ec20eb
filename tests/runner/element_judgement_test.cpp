#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kit/text.h"
#include "runner/batch_scene.h"

// Each step is judged by what it does to its element: a step that may press an element is judged
// as a click on it, a key that may choose a menu's item or replace a selection needs proof of where
// the keyboard is, and no step edits an element that holds what the way out guards.
namespace tovi {
namespace {

namespace texts = runner_texts;
using testing::BatchScene;
using testing::Element;
using testing::failedWith;
using testing::readNotes;
using testing::readSafari;

const std::string notesId = "com.apple.Notes";
const std::string safariId = "com.apple.Safari";
const std::string password = "hunter2024x";

// Where the look finds the keyboard: on an element of the platform's role (none: on nothing), with
// its own labels and those around it.
struct Keyboard {
  std::optional<std::string> role;
  std::vector<std::string> own;
  std::vector<std::string> around;
  bool inPage = false;
  bool secure = false;
  bool inFrame = false;
};

class ElementJudgementTest : public ::testing::Test, protected BatchScene {
 protected:
  void keyboard(const RunningApp& app, const Keyboard& at) {
    WindowLook look = at.inPage ? testing::pageLook({testing::shopPage}) : testing::frontLook();
    look.focusInPage = at.inPage;
    look.focusInFrame = at.inFrame;
    look.focusIsSecure = at.secure;
    testing::keyboardOn(*rig.driver, app, at.role, at.own, at.around, std::move(look));
  }

  // Runs the steps; the last one is refused with nothing of it done, or done.
  void expectLast(const std::vector<MacAction>& steps, const std::string& app, bool refused, const std::string& what) {
    clearLog();
    const MacResult result = run(steps);
    const std::size_t acted = rig.driver->actingCalls().size();
    if (refused) {
      EXPECT_EQ(result, failedWith(static_cast<int>(steps.size()) - 1, texts::secretUnsure, latest(app))) << what;
    } else {
      std::ostringstream shown;
      PrintTo(result, &shown);
      EXPECT_TRUE(result.is<MacResult::Done>()) << what << ": " << shown.str();
    }
    // The steps before the last acted as asked; the last acted only when it was not refused.
    int acting = 0;
    for (const MacAction& step : steps) acting += step.is<MacAction::ReadApp>() ? 0 : 1;
    EXPECT_EQ(static_cast<int>(acted), refused ? acting - 1 : acting) << what;
  }
};

// A window whose recovery phrase is a secret field, with the app's own Copy button, a menu, a
// pop-up button and a menu bar item: every step that presses an element is judged as its click.
nlohmann::json backup() {
  return Element("window").name("Backup").children({
      Element("textarea").name("Recovery phrase").ref("@w1:e2").value("apple banana cherry dove eagle fig"),
      Element("button").name("Copy").ref("@w1:e9"),
      Element("button").name("Done").ref("@w1:e10"),
      Element("menu").name("Format").ref("@w1:e12").children({Element("menuitem").name("Bold").ref("@w1:e11")}),
      Element("popupbutton").name("Insert").ref("@w1:e13").value("Text"),
      Element("menubaritem").name("Edit").ref("@w1:e14"),
      Element("axmenuitem").name("Paste and Match Style").ref("@w1:e15"),
      Element("textfield").name("Title").ref("@w1:e16"),
  });
}

TEST_F(ElementJudgementTest, AStepThatPressesAnElementIsJudgedAsItsClick) {
  rig.driver->showWindow(rig.notes, testing::frontLook(), backup());
  const Keyboard inPhrase{"AXTextArea", {}, {"Recovery phrase", "Backup"}};
  // A field of one line no read saw: Return there confirms, unless a menu takes it.
  const Keyboard inTitle{"AXTextField", {}, {"Title", "Backup"}};
  struct Case {
    std::string what;
    std::vector<MacAction> steps;  // after a read
    Keyboard at;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"a space typed into Copy", {MacAction::Type{notesId, "@w1:e9", " ", false}}, {}, true},
      {"Copy checked", {MacAction::Check{notesId, "@w1:e9", true}}, {}, true},
      {"a menu item typed into", {MacAction::Type{notesId, "@w1:e11", "x", false}}, inPhrase, true},
      {"a menu item's value set", {MacAction::SetValue{notesId, "@w1:e11", "x"}}, inPhrase, true},
      {"a pop-up's item chosen", {MacAction::Select{notesId, "@w1:e13", "Snippet"}}, inPhrase, true},
      {"an \"axmenuitem\" clicked", {MacAction::Click{notesId, "@w1:e15"}}, inPhrase, true},
      {"Return after a click on a menu bar item",
       {MacAction::Click{notesId, "@w1:e14"}, MacAction::PressKey{notesId, "return"}}, inPhrase, true},
      {"space after a click on a pop-up button",
       {MacAction::Click{notesId, "@w1:e13"}, MacAction::PressKey{notesId, "space"}}, inPhrase, true},
      {"Return on a group named Copy", {MacAction::PressKey{notesId, "return"}}, {"AXGroup", {"Copy"}, {"Backup"}}, true},
      {"Return on a cell described Copy to Clipboard", {MacAction::PressKey{notesId, "return"}},
       {"AXCell", {"", "Copy to Clipboard"}, {"Backup"}}, true},
      // Controls: an element that does nothing with the clipboard or a menu passes.
      {"Return on Done", {MacAction::PressKey{notesId, "return"}}, {"AXButton", {"Done"}, {"Backup"}}, false},
      {"Done checked", {MacAction::Check{notesId, "@w1:e10", true}}, inPhrase, false},
      {"Return in a title field after a click on a menu bar item",
       {MacAction::Click{notesId, "@w1:e14"}, MacAction::PressKey{notesId, "return"}}, inTitle, true},
      {"the same once the title was clicked after it",
       {MacAction::Click{notesId, "@w1:e14"}, MacAction::Click{notesId, "@w1:e16"}, MacAction::PressKey{notesId, "return"}},
       inTitle, false},
  };
  for (const Case& c : cases) {
    keyboard(rig.notes, c.at);
    rig.run(runner()->forget());
    std::vector<MacAction> steps = {readNotes()};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    expectLast(steps, notesId, c.refused, c.what);
  }
}

// In a page the runner first checks that the keyboard is on the element typed into: a space typed
// into the page's Copy button is judged as its click all the same.
TEST_F(ElementJudgementTest, ASpaceTypedIntoAPagesCopyButtonIsItsClick) {
  WindowLook look = testing::pageLook({testing::shopPage});
  look.focusInPage = true;
  rig.driver->showWindow(rig.safari, look, Element("window").name("Wallet").children({
      Element("webarea").name("Wallet").ref("@w1:e2").children({
          Element("textarea").name("Recovery phrase").ref("@w1:e3").value("apple banana cherry dove eagle fig"),
          Element("button").name("Copy").ref("@w1:e4"),
      }),
  }));
  rig.driver->keyboards.always("@w1:e4", true);
  expectLast({readSafari(), MacAction::Type{safariId, "@w1:e4", " ", false}}, safariId, true, "a page's Copy");
}

// A note that holds a password the way out remembers: nothing is typed into it or around it, and
// a key that replaces a selection there needs proof that a read found it plain.
TEST_F(ElementJudgementTest, NoStepEditsWhatTheWayOutGuards) {
  RunnerAccess::withheldValues(*runner()).add(password);
  auto jot = [](const std::string& note) {
    return Element("window").name("Jot").children({
        Element("textfield").name("Title").ref("@w1:e2").value("Wifi"),
        Element("scrollarea").ref("@w1:e4").children({Element("textarea").name("Note").ref("@w1:e3").value(note)}),
    });
  };
  const std::string guardedNote = "wifi: " + password;
  const Keyboard inNote{"AXTextArea", {}, {"Jot"}};
  struct Case {
    std::string what;
    std::string note;
    std::vector<MacAction> steps;  // after a read
    bool refused;
  };
  const std::vector<Case> cases = {
      {"a letter typed after the password", guardedNote, {MacAction::Type{notesId, "@w1:e3", "z", false}}, true},
      {"words typed after it", guardedNote, {MacAction::Type{notesId, "@w1:e3", " ok", false}}, true},
      {"a letter typed into the scroll area around it", guardedNote, {MacAction::Type{notesId, "@w1:e4", "z", false}}, true},
      {"its value set", guardedNote, {MacAction::SetValue{notesId, "@w1:e3", "wifi"}}, true},
      {"its last letter selected", guardedNote, {MacAction::PressKey{notesId, "shift+left"}}, false},
      {"Return over it", guardedNote,
       {MacAction::PressKey{notesId, "shift+left"}, MacAction::PressKey{notesId, "return"}}, true},
      {"Tab in it", guardedNote, {MacAction::PressKey{notesId, "tab"}}, true},
      // Controls: the title beside it, and a plain note.
      {"the title typed into", guardedNote, {MacAction::Type{notesId, "@w1:e2", " home", false}}, false},
      {"Return in a plain note", "wifi: home", {MacAction::PressKey{notesId, "return"}}, false},
      {"shift+Return in a plain note", "wifi: home", {MacAction::PressKey{notesId, "shift+return"}}, false},
      {"a letter typed into a plain note", "wifi: home", {MacAction::Type{notesId, "@w1:e3", "z", false}}, false},
  };
  rig.driver->keyboards.always("@w1:e3", true);
  for (const Case& c : cases) {
    rig.driver->showWindow(rig.notes, testing::frontLook(), jot(c.note));
    keyboard(rig.notes, inNote);
    rig.run(runner()->forget());
    std::vector<MacAction> steps = {readNotes()};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    expectLast(steps, notesId, c.refused, c.what);
  }
  // Return in a password field needs no read.
  keyboard(rig.notes, Keyboard{"AXTextField", {"Password"}, {"Jot"}, false, true});
  rig.run(runner()->forget());
  expectLast({MacAction::PressKey{notesId, "return"}}, notesId, false, "Return in a password field");
}

// In a page an editable region may call itself a text field: Return there needs the proof, which a
// field holding a remembered value never gives; a plain one after a read gives it.
TEST_F(ElementJudgementTest, ReturnInAPagesFieldNeedsTheProof) {
  RunnerAccess::withheldValues(*runner()).add(password);
  WindowLook look = testing::pageLook({testing::shopPage});
  look.focusInPage = true;
  rig.driver->showWindow(rig.safari, look, Element("window").name("Mail").children({
      Element("webarea").name("Mail").ref("@w1:e2").children({
          Element("textfield").name("Message").ref("@w1:e3").value("the wifi is " + password),
          Element("textfield").name("Subject").ref("@w1:e7").value("Wifi"),
      }),
  }));
  const Keyboard inField{"AXTextField", {}, {"Mail"}, true};
  struct Case {
    std::string what;
    std::string holder;
    std::string keys;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"shift+Return in the field holding the password", "@w1:e3", "shift+return", true},
      {"Return in the field holding the password", "@w1:e3", "return", true},
      {"Return in the plain field", "@w1:e7", "return", false},
  };
  for (const Case& c : cases) {
    keyboard(rig.safari, inField);
    rig.driver->keyboards.clear("@w1:e3").clear("@w1:e7").always(c.holder, true);
    expectLast({readSafari(), MacAction::PressKey{safariId, c.keys}}, safariId, c.refused, c.what);
  }
  // A password field in the page takes Return as a confirmation.
  keyboard(rig.safari, Keyboard{"AXTextField", {"Password"}, {"Mail"}, true, true});
  expectLast({MacAction::PressKey{safariId, "return"}}, safariId, false, "Return in a page's password field");
}

// A text shortened to its limit hides no element: the web area of a page read whole proves the
// keyboard beside a long paragraph. A read cut at its node limit proves no element still open there.
TEST_F(ElementJudgementTest, OnlyWhatACutLeavesUnseenBreaksTheProof) {
  std::vector<nlohmann::json> links;
  for (int i = 0; i < maxSnapshotNodes; ++i) links.push_back(Element("link").name("Item " + std::to_string(i)));
  struct Case {
    std::string what;
    std::vector<nlohmann::json> page;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"a long paragraph", {Element("statictext").name(testing::repeat("milk and bread ", 60))}, false},
      {"a list past the node limit", links, true},
  };
  WindowLook look = testing::pageLook({testing::shopPage});
  look.focusInPage = true;
  look.focusRole = "AXWebArea";
  rig.driver->keyboards.always("@w1:e2", true);
  for (const Case& c : cases) {
    rig.driver->showWindow(rig.safari, look, Element("window").name("Shop").children({
        Element("webarea").name("Shop").ref("@w1:e2").children(c.page),
    }));
    expectLast({readSafari(), MacAction::PressKey{safariId, "cmd+t"}}, safariId, c.refused, c.what);
  }
}

// Buttons of the app's own clipboard commands, labelled in every form a label takes.
const std::vector<std::string> copyLabels = {"Click to copy", "Tap to copy", "📋 Copy", "Recovery phrase: copy",
                                             "Send to Clipboard", "パスワードをコピー", "点击复制", "一键复制",
                                             "비밀번호 복사"};
std::string copyButtonRef(std::size_t i) { return "@w1:e" + std::to_string(21 + i); }
std::vector<nlohmann::json> copyButtons() {
  std::vector<nlohmann::json> buttons;
  for (std::size_t i = 0; i < copyLabels.size(); ++i) {
    buttons.push_back(Element("button").name(copyLabels[i]).ref(copyButtonRef(i)));
  }
  return buttons;
}

// A window with a recovery phrase (or, without `secret`, a plain note), an email field, the app's own
// clipboard commands in buttons, a menu button's menu with a submenu, a plain button that opens a
// menu, and the platform's menu bar with File, Edit and a submenu of Edit. The menus name what the
// window holds.
nlohmann::json vault(bool secret) {
  const nlohmann::json field = Element("textarea")
                                  .name(secret ? "Recovery phrase" : "Notes")
                                  .ref("@w1:e2")
                                  .value(secret ? "apple banana cherry dove eagle fig" : "apple banana cherry");
  const std::string held = secret ? "Recovery Phrase" : "Notes";
  return Element("window").name("Vault").children({
      field,
      Element("textfield").name("Email").ref("@w1:e3").value("me@example.com"),
      Element("button").name("Done").ref("@w1:e10"),
      Element("button").name("More options").ref("@w1:e11"),
      Element("link").description("Add to clipboard").ref("@w1:e20"),
      Element("group").name("Copy buttons").children(copyButtons()),
      Element("menubutton").name("More").ref("@w1:e30").children({
          Element("menu").ref("@w1:e31").children({
              Element("menuitem").name("Copy " + held).ref("@w1:e32"),
              Element("menuitem").name("Copy").ref("@w1:e33"),
              Element("menuitem").name("Copy").ref("@w1:e34").children({
                  Element("menu").ref("@w1:e35").children({Element("menuitem").name(held).ref("@w1:e36")}),
              }),
          }),
      }),
      Element("menubar").children({
          Element("menubaritem").name("File").ref("@m1:e1").children({
              Element("menu").ref("@m1:e2").children({Element("menuitem").name("Copy " + held).ref("@m1:e3")}),
          }),
          Element("menubaritem").name("Edit").ref("@m1:e4").children({
              Element("menu").ref("@m1:e5").children({
                  Element("menuitem").name("Copy").ref("@m1:e6"),
                  Element("menuitem").name("Paste").ref("@m1:e7"),
                  Element("menuitem").name("Copy Special").ref("@m1:e8").children({
                      Element("menu").ref("@m1:e9").children({
                          Element("menuitem").name(held).ref("@m1:e10")}),
                  }),
              }),
          }),
      }),
  });
}

// An app's own clipboard command copies what the app picks, however it is reached: beside a
// secret it is refused wherever the keyboard is; in a window with none it is done. The plain keys
// and the bare Edit items act on the keyboard's own selection, which a plain field proves.
TEST_F(ElementJudgementTest, AnAppsOwnClipboardCommandIsJudgedWhereverItIs) {
  const Keyboard onDone{"AXButton", {"Done"}, {"Vault"}};
  const Keyboard onMore{"AXMenuButton", {"More"}, {"Vault"}};
  const Keyboard inEmail{"AXTextField", {}, {"Email", "Vault"}};
  const Keyboard onNothing{};
  rig.driver->keyboards.always("@w1:e3", true);
  auto click = [](const std::string& ref) -> MacAction { return MacAction::Click{notesId, ref}; };
  auto press = [](const std::string& keys) -> MacAction { return MacAction::PressKey{notesId, keys}; };
  struct Case {
    std::string what;
    std::vector<MacAction> steps;  // after a read
    Keyboard at;
    bool refused;               // beside the recovery phrase
    bool refusedPlain = false;  // in the same window with a plain note instead
  };
  std::vector<Case> cases = {
      {"File > Copy Recovery Phrase", {click("@m1:e3")}, onDone, true},
      {"a menu button's Copy Recovery Phrase", {click("@w1:e32")}, onNothing, true},
      {"a menu button's bare Copy", {click("@w1:e33")}, onMore, true},
      {"Copy chosen by select", {MacAction::Select{notesId, "@w1:e30", "Copy"}}, onMore, true},
      {"More > Copy > Recovery Phrase", {click("@w1:e36")}, onDone, true},
      {"Edit > Copy Special > Recovery Phrase", {click("@m1:e10")}, inEmail, true},
      {"Edit > Copy with the keyboard on a button", {click("@m1:e6")}, onDone, true},
      {"Return on the menu button, then Return", {press("return"), press("return")}, onMore, true, true},
      {"down on the menu button, then Return", {press("down"), press("return")}, onMore, true, true},
      {"a plain button clicked, then down and Return", {click("@w1:e11"), press("down"), press("return")}, onDone, true,
       true},
      {"cmd+shift+c", {press("cmd+shift+c")}, onDone, true},
      {"cmd+alt+c", {press("cmd+alt+c")}, onDone, true},
      {"ctrl+shift+c", {press("ctrl+shift+c")}, onDone, true},
      {"cmd+c on a button", {press("cmd+c")}, onDone, true},
      // The keyboard's own selection in a plain field beside the phrase.
      {"Edit > Copy in the email field", {click("@m1:e6")}, inEmail, false},
      {"Edit > Paste in the email field", {click("@m1:e7")}, inEmail, false},
      {"cmd+c in the email field", {press("cmd+c")}, inEmail, false},
      {"cmd+v in the email field", {press("cmd+v")}, inEmail, false},
      // A menu closed by Escape, a select or a click on a field.
      {"Return after a menu was left with Escape", {click("@w1:e11"), press("escape"), press("return")}, inEmail, false},
      {"Return after a click on the email field", {click("@w1:e11"), click("@w1:e3"), press("return")}, inEmail, false},
  };
  cases.push_back({"a link described Add to clipboard", {click("@w1:e20")}, inEmail, true});
  for (std::size_t i = 0; i < copyLabels.size(); ++i) {
    cases.push_back({"the button " + copyLabels[i], {click(copyButtonRef(i))}, inEmail, true});
  }
  for (bool secret : {true, false}) {
    rig.driver->showWindow(rig.notes, testing::frontLook(), vault(secret));
    for (const Case& c : cases) {
      keyboard(rig.notes, c.at);
      rig.run(runner()->forget());
      std::vector<MacAction> steps = {readNotes()};
      steps.insert(steps.end(), c.steps.begin(), c.steps.end());
      expectLast(steps, notesId, secret ? c.refused : c.refusedPlain, c.what + (secret ? "" : " (no secret)"));
    }
  }
}

// In a page, a pop-up's item that names a copy is the page's own command beside a secure field.
TEST_F(ElementJudgementTest, APagesMenuItemThatCopiesIsItsOwnCommand) {
  WindowLook look = testing::pageLook({testing::shopPage});
  look.focusInPage = true;
  rig.driver->showWindow(rig.safari, look, Element("window").name("Keys").children({
      Element("webarea").name("Keys").ref("@w1:e2").children({
          Element("textfield").name("Key").ref("@w1:e3").value("k-0123456789").states({"secure"}),
          Element("popupbutton").name("More actions").ref("@w1:e4").children({
              Element("menu").ref("@w1:e5").children({Element("menuitem").name("Copy secret key").ref("@w1:e6")}),
          }),
      }),
  }));
  keyboard(rig.safari, Keyboard{"AXPopUpButton", {"More actions"}, {"Keys"}, true});
  expectLast({readSafari(), MacAction::Click{safariId, "@w1:e6"}}, safariId, true, "a page's Copy secret key");
}

// What is no road to a secret is done: a select closes the menu a click may have opened, a field's
// labels say what it holds, and a tab named like a secret holds none.
TEST_F(ElementJudgementTest, WhatReachesNoSecretIsDone) {
  rig.driver->showWindow(rig.notes, testing::frontLook(), Element("window").name("Sign up").children({
      Element("popupbutton").name("Country").ref("@w1:e2").value("Norway"),
      Element("textfield").name("Email").ref("@w1:e3"),
      Element("textfield").name("Password").ref("@w1:e4").states({"secure"}),
      Element("textfield").name("Link").description("Paste a link").ref("@w1:e5"),
  }));
  rig.driver->keyboards.always("@w1:e3", true);
  keyboard(rig.notes, Keyboard{"AXTextField", {}, {"Email", "Sign up"}});
  expectLast({readNotes(), MacAction::Click{notesId, "@w1:e2"}, MacAction::Select{notesId, "@w1:e2", "France"},
              MacAction::Type{notesId, "@w1:e3", "me@example.com", false}, MacAction::PressKey{notesId, "return"}},
             notesId, false, "select Country, type the email, Return");
  expectLast({readNotes(), MacAction::Type{notesId, "@w1:e5", "https://shop.example/milk", false}}, notesId, false,
             "a field described Paste a link");

  rig.driver->showWindow(rig.notes, testing::frontLook(), Element("window").name("Repo").children({
      Element("tab").name("Code").ref("@w1:e2").value("1"),
      Element("tab").name("Issues").ref("@w1:e3").value("0"),
      Element("menubutton").name("Share").ref("@w1:e4").children({
          Element("menu").ref("@w1:e5").children({Element("menuitem").name("Copy url to clipboard").ref("@w1:e6")}),
      }),
  }));
  keyboard(rig.notes, Keyboard{});
  expectLast({readNotes(), MacAction::Click{notesId, "@w1:e6"}}, notesId, false, "Copy url beside a tab named Code");
}

// Text typed into a plain field may carry the keyboard on: a Tab, or a line break in a field of one
// line, is refused while the app may reach a secret, here a note holding a remembered password.
// An editor in a frame takes Return over a selection, as one in a page does.
TEST_F(ElementJudgementTest, TypedTextMovesNoKeyIntoWhatTheWayOutGuards) {
  RunnerAccess::withheldValues(*runner()).add(password);
  auto jot = [](const std::string& note) {
    return Element("window").name("Jot").children({
        Element("textfield").name("Title").ref("@w1:e2").value("Wifi"),
        Element("textarea").name("Note").ref("@w1:e3").value(note),
    });
  };
  struct Case {
    std::string what;
    std::string note;
    std::string text;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"a Tab into the note", "wifi: " + password, "x\tz", true},
      {"a line break in the title", "wifi: " + password, "x\nz", true},
      {"a Tab beside a plain note", "wifi: home", "x\tz", false},
      {"letters beside the password", "wifi: " + password, "xz", false},
  };
  keyboard(rig.notes, Keyboard{"AXTextField", {}, {"Title", "Jot"}});
  for (const Case& c : cases) {
    rig.driver->showWindow(rig.notes, testing::frontLook(), jot(c.note));
    rig.run(runner()->forget());
    expectLast({readNotes(), MacAction::Type{notesId, "@w1:e2", c.text, false}}, notesId, c.refused, c.what);
  }
  // A line break into a note of many lines moves nothing.
  rig.driver->showWindow(rig.notes, testing::frontLook(), Element("window").name("Jot").children({
      Element("textarea").name("Note").ref("@w1:e3").value("milk"),
      Element("textarea").name("Other").ref("@w1:e4").value("wifi: " + password),
  }));
  rig.driver->keyboards.always("@w1:e3", true);
  expectLast({readNotes(), MacAction::Type{notesId, "@w1:e3", "\nbread", false}}, notesId, false,
             "a line break in a note of many lines");

  rig.driver->showWindow(rig.notes, testing::frontLook(), Element("window").name("Jot").children({
      Element("webarea").name("Jot").ref("@w1:e2").children({
          Element("webarea").name("Editor").ref("@w1:e3").children({
              Element("textfield").name("Body").ref("@w1:e4").value("wifi: " + password),
          }),
      }),
  }));
  rig.driver->keyboards.always("@w1:e4", true);
  keyboard(rig.notes, Keyboard{"AXTextField", {}, {"Body", "Jot"}, false, false, true});
  expectLast({readNotes(), MacAction::PressKey{notesId, "shift+left"}, MacAction::PressKey{notesId, "return"}}, notesId,
             true, "Return over the password in a framed editor");
}

}  // namespace
}  // namespace tovi
