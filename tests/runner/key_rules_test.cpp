/*
 * Checks, mostly by tables, the functions that sort key names, steps, element roles, labels and
 * characters by what they can do at the field that holds the keyboard. Plain values go in and
 * plain answers come back, with no driver or runner built, so the tests share no state and can run
 * in any order. The largest table has three functions judge the same step and node, and their
 * answers have to fit together. The other tables fix the smaller rules on roles and labels.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runner/command_runner.h"

namespace tovi {
namespace {

// The rule is wider than typing: paste, cut, undo, the delete keys and up and down count too. A
// modifier can turn the answer round: space enters text while cmd+space does not.
TEST(KeyRulesTest, EntersText) {
  for (const char* keys : {"shift+a", "space", "delete", "down", "alt+up", "cmd+v", "ctrl+z", "", "+", "A",
                           "backspace", "forward_delete", "up", "COMMAND+X", "meta+z", "control+v", "é", "shift+1"}) {
    EXPECT_TRUE(entersText(keys)) << keys;
  }
  // This is not the opposite of carriesNoText: cmd+c and f5 are false in both, so negating one
  // function does not give the other.
  for (const char* keys : {"escape", "return", "tab", "cmd+c", "ctrl+a", "cmd+space", "cmd+delete", "f5", "alt+left",
                           "shift+return", "enter"}) {
    EXPECT_FALSE(entersText(keys)) << keys;
  }
}

// While the keyboard may be in a secret field only these keys are pressed: an allow list, so a
// shortcut nobody thought of is refused.
TEST(KeyRulesTest, CarriesNoText) {
  // Shift may go with the named keys, and repeating it changes nothing. Ctrl+a and ctrl+e pass
  // because on macOS they only move the caret within the text. Case and spaces around the parts
  // are ignored.
  for (const char* keys : {"return", "enter", "tab", "escape", "left", "right", "home", "end", "pageup", "pagedown",
                           "shift+tab", "SHIFT+Return", "shift+pagedown", "shift+shift+end", "ctrl+a", "control+e",
                           "CTRL+A", " ctrl + e "}) {
    EXPECT_TRUE(carriesNoText(keys)) << keys;
  }
  // One more modifier is enough to be refused: ctrl+a passes but ctrl+shift+a does not. The key
  // has to stand last, so tab+shift fails, as does ctrl+ with no key after it.
  for (const char* keys : {"a", "4", "shift+a", "space", "delete", "up", "down", "cmd+s", "cmd+e", "cmd+shift+l",
                           "alt+return", "option+return", "cmd+return", "ctrl+tab", "cmd+left", "cmd+v", "cmd+c",
                           "ctrl+k", "ctrl+b", "cmd+a", "ctrl+shift+a", "ctrl+alt+e", "meta+e", "f5", "tab+shift",
                           "ctrl+", "", "+"}) {
    EXPECT_FALSE(carriesNoText(keys)) << keys;
  }
}

// Which steps act on the field that holds the keyboard, and which of them are menu items or
// clipboard commands.
TEST(KeyRulesTest, StepsThatActAtTheKeyboard) {
  // Wraps the node in an optional, the form the judging functions take. A label left out is
  // nullopt, so a case can show that a description alone decides, as in the button described Copy
  // to Clipboard.
  auto node = [](std::string role, std::optional<std::string> name, std::optional<std::string> description = {}) {
    return std::optional<MacNode>(
        MacNode{.role = std::move(role), .name = std::move(name), .description = std::move(description)});
  };
  const std::string app = "com.apple.Notes";
  const AtKeyboard none;
  const AtKeyboard command{.proof = true, .selection = true};
  // Where the app chooses, by the element's own labels (the runner also judges the menus above).
  const AtKeyboard appChooses{.proof = true, .selection = true, .clipboard = Clipboard::appChooses};
  // For the clipboard keys with a settled meaning, such as cmd+c. Cmd+shift+v and cmd+alt+c get
  // appChooses instead.
  const AtKeyboard ownSelection{.proof = true, .selection = true, .clipboard = Clipboard::ownSelection};
  const AtKeyboard key{.proof = true};
  // Key steps name no element and so have no node. Both booleans are false for them, even for
  // cmd+c: a clipboard shortcut shows only in `asked`.
  struct Case {
    std::string what;
    MacAction step;
    std::optional<MacNode> node;
    bool menuItem;
    bool clipboard;
    AtKeyboard asked;
  };
  // For a select the chosen option is judged too: in the pop-up named Actions, Paste is a
  // clipboard command and Share is not. Typing into, ticking or setting a Copy button counts like
  // clicking it, but scrolling it does not. A secure state takes the clipboard verdict away even
  // from an element named Copy.
  const std::vector<Case> cases = {
      {"a menu item", MacAction::Click{app, "@m1:e2"}, node("menuitem", "Use Selection for Find"), true, false, command},
      {"a menu item, double", MacAction::DoubleClick{app, "@m1:e2"}, node("MenuItem", "Bold"), true, false, command},
      {"a menu item written apart", MacAction::Click{app, "@m1:e2"}, node("menu_item", "Bold"), true, false, command},
      {"a menu item ticked", MacAction::Check{app, "@m1:e2", true}, node("menuitem", "Bold"), true, false, command},
      {"a menu item chosen by select", MacAction::Select{app, "@m1:e2", "On"}, node("menuitem", "Bold"), true, false,
       command},
      {"Edit > Copy", MacAction::Click{app, "@m1:e3"}, node("menuitem", "Copy"), true, true, appChooses},
      {"a menu bar item clicked", MacAction::Click{app, "@m1:e1"}, node("menubaritem", "Edit"), false, false, none},
      {"a choice in a menu", MacAction::Select{app, "@m1:e1", "Find"}, node("menu", "Edit"), true, false, command},
      {"a choice in a menu button", MacAction::Select{app, "@w1:e4", "Share"}, node("menubutton", "More"), true, false,
       command},
      {"a Copy button", MacAction::Click{app, "@w1:e5"}, node("button", "Copy"), false, true, appChooses},
      {"a button described Copy to Clipboard", MacAction::Click{app, "@w1:e5"}, node("button", std::nullopt,
       "Copy to Clipboard"), false, true, appChooses},
      {"Paste chosen in a pop-up", MacAction::Select{app, "@w1:e6", "Paste"}, node("popupbutton", "Actions"), true,
       true, appChooses},
      {"another choice in a pop-up", MacAction::Select{app, "@w1:e6", "Share"}, node("popupbutton", "Actions"), true,
       false, command},
      {"a choice in a list", MacAction::Select{app, "@w1:e6", "Share"}, node("listbox", "Actions"), false, false, none},
      {"a menu item typed into", MacAction::Type{app, "@m1:e2", " ", false}, node("menuitem", "Bold"), true, false,
       command},
      {"a menu item set", MacAction::SetValue{app, "@m1:e2", "x"}, node("MenuItem", "Bold"), true, false, command},
      {"a menu item the tool names with AX", MacAction::Click{app, "@m1:e2"}, node("axmenuitem", "Bold"), true, false,
       command},
      {"a space typed into a Copy button", MacAction::Type{app, "@w1:e5", " ", false}, node("button", "Copy"), false,
       true, appChooses},
      {"a Copy button ticked", MacAction::Check{app, "@w1:e5", true}, node("button", "Copy"), false, true, appChooses},
      {"a Copy button set", MacAction::SetValue{app, "@w1:e5", "x"}, node("button", "Copy"), false, true, appChooses},
      {"a group named Copy", MacAction::Click{app, "@w1:e5"}, node("group", "Copy link"), false, true, appChooses},
      {"a Copy button scrolled", MacAction::Scroll{app, "@w1:e5", "down"}, node("button", "Copy"), false, false, none},
      {"text typed into an ordinary field", MacAction::Type{app, "@w1:e9", "milk", false}, node("textfield", "Title"),
       false, false, none},
      {"an ordinary button", MacAction::Click{app, "@w1:e7"}, node("button", "Save"), false, false, none},
      {"a check box ticked", MacAction::Check{app, "@w1:e8", true}, node("checkbox", "Remember me"), false, false,
       none},
      {"a key that carries no text", MacAction::PressKey{app, "escape"}, std::nullopt, false, false, none},
      {"Tab with shift", MacAction::PressKey{app, "shift+tab"}, std::nullopt, false, false, AtKeyboard{.lines = true}},
      {"Return", MacAction::PressKey{app, "return"}, std::nullopt, false, false,
       AtKeyboard{.presses = true, .lines = true}},
      {"Enter with shift", MacAction::PressKey{app, "shift+enter"}, std::nullopt, false, false,
       AtKeyboard{.presses = true, .lines = true}},
      {"Return with option", MacAction::PressKey{app, "alt+return"}, std::nullopt, false, false,
       AtKeyboard{.proof = true, .presses = true}},
      {"space", MacAction::PressKey{app, "space"}, std::nullopt, false, false,
       AtKeyboard{.proof = true, .presses = true}},
      {"a copy key", MacAction::PressKey{app, "cmd+c"}, std::nullopt, false, false, ownSelection},
      {"a paste key with shift", MacAction::PressKey{app, "cmd+shift+v"}, std::nullopt, false, false, appChooses},
      {"a cut key with ctrl", MacAction::PressKey{app, "control+x"}, std::nullopt, false, false, ownSelection},
      {"Paste and Match Style's keys", MacAction::PressKey{app, "cmd+alt+shift+v"}, std::nullopt, false, false,
       ownSelection},
      {"an item's key equivalent", MacAction::PressKey{app, "cmd+alt+c"}, std::nullopt, false, false, appChooses},
      {"text typed into a field described as a paste", MacAction::Type{app, "@w1:e9", "a link", false},
       node("textfield", std::nullopt, "Paste a link"), false, false, none},
      {"a secure field named Copy", MacAction::Click{app, "@w1:e9"},
       std::optional<MacNode>(MacNode{.role = "group", .name = "Copy", .states = std::vector<std::string>{"secure"}}),
       false, false, none},
      {"any other key", MacAction::PressKey{app, "cmd+e"}, std::nullopt, false, false, key},
  };
  // The columns depend on each other: a true clipboard verdict comes with appChooses, and a true
  // menu verdict with at least proof and selection. A rule changed in one of the first two
  // functions therefore has to be carried into atKeyboard.
  for (const Case& c : cases) {
    EXPECT_EQ(choosesMenuItem(c.step, c.node), c.menuItem) << c.what;
    EXPECT_EQ(usesClipboardCommand(c.step, c.node), c.clipboard) << c.what;
    // The whole struct is compared, so a member set without need fails like a missing one: Return
    // gives presses and lines without proof, Return with option gives proof and presses without
    // lines.
    EXPECT_EQ(atKeyboard(c.step, c.node), c.asked) << c.what;
  }
}

// What the role of the element that holds the keyboard tells, by the platform's names, and which
// tool role names the same kind of element.
TEST(KeyRulesTest, RolesAtTheKeyboard) {
  struct Case {
    std::string role;
    bool noText;
    bool selection;
  };
  // Unknown and empty roles, and containers such as a group or web area, give false for noText:
  // the absence of text is claimed only where the role itself tells it. Case, underscores and the
  // AX prefix are ignored, so button, axbutton and AXButton are one role.
  const std::vector<Case> cases = {
      {"AXButton", true, false}, {"AXCheckBox", true, false}, {"AXRadioButton", true, false}, {"AXLink", true, false},
      {"AXImage", true, false}, {"AXList", true, true}, {"AXTable", true, true}, {"AXOutline", true, true},
      {"AXRow", true, true}, {"AXCell", true, true}, {"AXPopUpButton", true, false}, {"AXMenuButton", true, false},
      {"AXSlider", true, false}, {"AXWindow", true, false}, {"AXMenuItem", false, false}, {"AXTextField", false, false},
      {"AXTextArea", false, false}, {"AXComboBox", false, false}, {"AXWebArea", false, false}, {"AXGroup", false, false},
      {"AXScrollArea", false, false}, {"AXStaticText", false, false}, {"AXUnknown", false, false}, {"button", true, false},
      {"axbutton", true, false}, {"AXMENUITEM", false, false}, {"pop_up_button", true, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(holdsNoText(c.role), c.noText) << c.role;
    EXPECT_EQ(holdsSelection(c.role), c.selection) << c.role;
  }
  // An item of the menu bar is not a menu item, yet opensMenu below accepts it.
  EXPECT_TRUE(isMenuItemRole("AXMenuItem"));
  EXPECT_TRUE(isMenuItemRole("axmenuitem"));
  EXPECT_FALSE(isMenuItemRole("AXMenuBarItem"));
  for (const char* role : {"AXMenuBarItem", "menubaritem", "AXMenuButton", "popup_button", "AXPopUpButton", "AXMenu",
                           "menu_item"}) {
    EXPECT_TRUE(opensMenu(role)) << role;
  }
  for (const char* role : {"AXButton", "AXComboBox", "link", "AXTextField"}) EXPECT_FALSE(opensMenu(role)) << role;
  // One line: a text, search or secure field or a combo box outside a page; in a page only a
  // secure field.
  struct Line {
    std::string role;
    bool inPage;
    bool secure;
    bool oneLine;
  };
  // Secure changes the answer only for a text field in a page, from false to true. A text area
  // stays false there even when secure.
  for (const Line& l : std::vector<Line>{{"AXTextField", false, false, true},  {"AXSearchField", false, false, true},
                                         {"AXComboBox", false, false, true},   {"AXTextField", false, true, true},
                                         {"AXTextArea", false, false, false},  {"AXGroup", false, false, false},
                                         {"AXScrollArea", false, false, false}, {"AXTextField", true, false, false},
                                         {"AXTextField", true, true, true},    {"AXTextArea", true, true, false},
                                         {"AXWebArea", true, false, false}}) {
    // The two flags print as adjacent digits: "AXTextField 10" means in a page and not secure.
    EXPECT_EQ(holdsOneLine(l.role, l.inPage, l.secure), l.oneLine) << l.role << " " << l.inPage << l.secure;
  }
  // More than spelling is matched: the tool's searchfield is AXTextField, because macOS gives a
  // search field that role and puts AXSearchField in the subrole.
  for (auto [tool, platform] : std::vector<std::pair<const char*, const char*>>{
           {"textfield", "AXTextField"}, {"searchfield", "AXTextField"}, {"popup_button", "AXPopUpButton"},
           {"popupbutton", "AXPopUpButton"}, {"webarea", "AXWebArea"}, {"TextArea", "AXTextArea"},
           {"scroll_area", "AXScrollArea"}}) {
    EXPECT_TRUE(sameRole(tool, platform)) << tool << " " << platform;
  }
  for (auto [tool, platform] : std::vector<std::pair<const char*, const char*>>{
           {"textfield", "AXTextArea"}, {"group", "AXWebArea"}, {"textfield", "AXSearchField"}, {"", "AXGroup"},
           {"button", "AXMenuButton"}}) {
    EXPECT_FALSE(sameRole(tool, platform)) << tool << " " << platform;
  }
}

// A clipboard command is known by any of its words (by what it holds where words are not spaced,
// a katakana word only as a whole run), in every language macOS speaks; the clipboard's name too.
TEST(KeyRulesTest, ClipboardCommands) {
  // Case, extra spaces, a colon and either form of ellipsis make no difference. A verb of two
  // words has to be there whole: Klistra in counts, Klistra inte below does not.
  for (const char* label :
       {"Paste", "paste", "PASTE", "Paste…", "Paste...", " Paste  and Match\tStyle ", "Paste and Match Style …",
        "Paste Special…", "Paste as Plain Text", "Paste and Match Formatting", "Paste Without Formatting",
        "Paste as Quotation", "Paste from Clipboard", "Paste board", "Copy", "Copy Link", "Copy:", "Cut", "cut\u00a0selection",
        "Einsetzen", "Einfügen", "Kopieren", "Ausschneiden", "Coller", "Copier", "Couper", "Pegar", "Copiar", "Cortar",
        "Colar", "Incolla", "Copia", "Taglia", "Plak", "Kopieer", "Knip", "Klistra in", "Kopiera", "Klipp ut", "Indsæt",
        "Kopiér", "Klip", "Lim inn", "Kopier", "Sijoita", "Liitä", "Kopioi", "Leikkaa", "Wklej", "Kopiuj", "Wytnij",
        "Vložit", "Kopírovat", "Vyjmout", "Vložiť", "Beillesztés", "Másolás", "Kivágás", "Lipește", "Zalijepi",
        "Επικόλληση", "Αντιγραφή", "Αποκοπή", "Вставить", "Копировать", "Вырезать", "Вставити", "Копіювати",
        "Вирізати", "Yapıştır", "Kopyala", "Kes", "Enganxa", "הדבק", "העתק", "גזור", "لصق", "نسخ", "قص", "วาง",
        "คัดลอก", "ตัด", "Dán", "Sao chép", "Cắt", "Tempel", "Salin", "Potong", "ペースト", "貼り付け", "コピー", "カット",
        "切り取り", "ペーストしてスタイルを合わせる", "粘贴", "粘貼", "貼上", "拷贝", "复制", "拷貝", "複製", "剪切",
        "粘贴并匹配样式", "붙여넣기", "복사", "오려두기", "잘라내기", "Add copy", "Click to copy", "Tap to copy",
        "📋 Copy", "Recovery phrase: copy", "Send to Clipboard", "Add to clipboard", "Pasteboard", "パスワードをコピー",
        "点击复制", "一键复制", "비밀번호 복사", "Copier dans le presse-papiers", "In die Zwischenablage",
        "クリップボードへ"}) {
    EXPECT_TRUE(isClipboardCommand(std::string(label))) << label;
  }
  // Decomposed accents are the same label.
  EXPECT_TRUE(isClipboardCommand(std::string("Liita\u0308")));
  // A verb inside a longer word does not count, as in Cute or Toothpaste. In パスワードをコピー the
  // hiragana を ends a katakana run, so コピー stands alone and matches; in ショートカット the verb カット is
  // only the tail of a longer run.
  for (const char* label : {"Pasted", "Copyright", "Cute", "Kestrel", "Klistra inte", "Share", "Edit", "…", "", " ",
                            "Shortcut", "ショートカット", "カットアウト", "Keyboard shortcuts", "Toothpaste"}) {
    EXPECT_FALSE(isClipboardCommand(std::string(label))) << label;
  }
  // An element without a label is no clipboard command, so a node's optional name can be passed as
  // it is.
  EXPECT_FALSE(isClipboardCommand(std::nullopt));
  // A verb alone as a menu writes it, or the Edit menu's paste forms: the keyboard's own selection.
  for (const char* label : {"Copy", "Paste…", "Cut\t⌘X", "&Copy", "Copy ⌘C", "コピー(C)", "Paste and Match Style",
                            "Paste Special...", "Klistra in", "Coller", "复制", "Copy (⌘C)", "Paste ctrl+v"}) {
    // What a menu writes beside the verb is dropped first: a shortcut such as ⌘X or ctrl+v, the
    // mark in &Copy, or the single letter in コピー(C).
    EXPECT_TRUE(isBareClipboardCommand(std::string(label))) << label;
  }
  // Copy Link and Click to copy pass the wider check above but fail here, since other words stand
  // beside the verb. A word in parentheses, as in Copy (Key), is not taken for a shortcut, and
  // Special goes with Paste but not with Copy.
  for (const char* label : {"Copy Recovery Phrase", "Copy Special", "Copy Link", "Clipboard", "Show Clipboard",
                            "Click to copy", "Recovery Phrase", "パスワードをコピー", "Copy (Key)", "Copy 2", ""}) {
    EXPECT_FALSE(isBareClipboardCommand(std::string(label))) << label;
  }
}

TEST(KeyRulesTest, IsReturn) {
  // The last part is the key, and what stands before it is ignored, even the empty part in
  // cmd++enter. That is why return+a below is not Return: its key is a.
  for (const char* keys : {"return", "enter", "shift+return", "cmd+enter", "RETURN", "cmd++enter"}) {
    EXPECT_TRUE(isReturn(keys)) << keys;
  }
  for (const char* keys : {"return+a", "", "+", "escape", "returns"}) EXPECT_FALSE(isReturn(keys)) << keys;
}

TEST(KeyRulesTest, ActingCharacters) {
  // Control characters and line or paragraph separators act. Being invisible is not enough: the
  // no-break space and the zero-width space below do not.
  for (char32_t c : {U'\t', U'\n', U'\r', U'\u0085', U'\u007f', U'\u2028', U'\u2029', U'\0', U'\u001b'}) {
    // The cast prints the code point as a number, since C++20 deletes streaming a char32_t to a
    // narrow stream.
    EXPECT_TRUE(acts(c)) << static_cast<int>(c);
  }
  for (char32_t c : {U' ', U'\u00a0', U'a', U'Z', U'\u200b', U'\u00e9'}) EXPECT_FALSE(acts(c)) << static_cast<int>(c);
  EXPECT_TRUE(holdsActing("two\tcolumns"));
  // U+2028 takes three bytes in UTF-8, so the text has to be judged by characters and not by
  // bytes.
  EXPECT_TRUE(holdsActing("line\u2028break"));
  EXPECT_FALSE(holdsActing("plain words, no breaks"));
  EXPECT_FALSE(holdsActing(""));
}

TEST(KeyRulesTest, ProgramExtensions) {
  // The comparator is part of the set's type, and sets compare only when their types are equal, so
  // std::less<> has to match what programExtensions returns.
  const std::set<std::string, std::less<>> expected = {
      "app",  "command", "sh", "zsh", "bash", "tool", "pkg", "mpkg", "dmg", "workflow", "scpt", "scptd",  "applescript",
      "terminal", "jar", "py", "rb", "pl", "js", "exe", "action", "shortcut", "prefpane", "kext", "plugin", "webloc",
      "inetloc", "fileloc"};
  EXPECT_EQ(programExtensions(), expected);
  // A set swallows an entry written twice, so the count catches a duplicate in the list above.
  // Adding an extension means changing both.
  EXPECT_EQ(programExtensions().size(), 28u);
}

}  // namespace
}  // namespace tovi
