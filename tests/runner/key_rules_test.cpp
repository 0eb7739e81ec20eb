#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runner/command_runner.h"

namespace tovi {
namespace {

TEST(KeyRulesTest, EntersText) {
  for (const char* keys : {"shift+a", "space", "delete", "down", "alt+up", "cmd+v", "ctrl+z", "", "+", "A",
                           "backspace", "forward_delete", "up", "COMMAND+X", "meta+z", "control+v", "é", "shift+1"}) {
    EXPECT_TRUE(entersText(keys)) << keys;
  }
  for (const char* keys : {"escape", "return", "tab", "cmd+c", "ctrl+a", "cmd+space", "cmd+delete", "f5", "alt+left",
                           "shift+return", "enter"}) {
    EXPECT_FALSE(entersText(keys)) << keys;
  }
}

// The keyboard check also covers the control-key edits of a text field; entersText does not.
TEST(KeyRulesTest, ReachesText) {
  for (const char* keys : {"h", "cmd+v", "ctrl+y", "CTRL+K", "control+d", "ctrl+shift+h", "cmd+ctrl+o", "ctrl+t",
                           "cmd+backspace", "cmd+delete", "cmd+forward_delete", "ctrl+backspace", "alt+cmd+delete"}) {
    EXPECT_TRUE(reachesText(keys)) << keys;
  }
  for (const char* keys : {"ctrl+a", "ctrl+e", "cmd+k", "cmd+d", "tab", "escape", "cmd+c", "ctrl+", "y+ctrl"}) {
    EXPECT_FALSE(reachesText(keys)) << keys;
  }
  EXPECT_FALSE(entersText("ctrl+y"));
}

TEST(KeyRulesTest, PasteCommands) {
  for (const char* label : {"Paste", "paste", "PASTE", "Paste…", "Paste...", " Paste  and Match\tStyle ",
                            "Paste and Match Style …", "Einsetzen", "Coller", "Pegar", "Incolla", "Klistra in", "Вставить",
                            "貼り付け", "粘贴", "붙여넣기"}) {
    EXPECT_TRUE(isPasteCommand(std::string(label))) << label;
  }
  for (const char* label : {"Copy", "Paste Special", "Pasted", "Paste board", "…", "", " "}) {
    EXPECT_FALSE(isPasteCommand(std::string(label))) << label;
  }
  EXPECT_FALSE(isPasteCommand(std::nullopt));
}

TEST(KeyRulesTest, IsReturn) {
  for (const char* keys : {"return", "enter", "shift+return", "cmd+enter", "RETURN", "cmd++enter"}) {
    EXPECT_TRUE(isReturn(keys)) << keys;
  }
  for (const char* keys : {"return+a", "", "+", "escape", "returns"}) EXPECT_FALSE(isReturn(keys)) << keys;
}

TEST(KeyRulesTest, ActingCharacters) {
  for (char32_t c : {U'\t', U'\n', U'\r', U'\u0085', U'\u007f', U'\u2028', U'\u2029', U'\0', U'\u001b'}) {
    EXPECT_TRUE(acts(c)) << static_cast<int>(c);
  }
  for (char32_t c : {U' ', U'\u00a0', U'a', U'Z', U'\u200b', U'\u00e9'}) EXPECT_FALSE(acts(c)) << static_cast<int>(c);
  EXPECT_TRUE(holdsActing("two\tcolumns"));
  EXPECT_TRUE(holdsActing("line\u2028break"));
  EXPECT_FALSE(holdsActing("plain words, no breaks"));
  EXPECT_FALSE(holdsActing(""));
}

TEST(KeyRulesTest, ProgramExtensions) {
  const std::set<std::string, std::less<>> expected = {
      "app",  "command", "sh", "zsh", "bash", "tool", "pkg", "mpkg", "dmg", "workflow", "scpt", "scptd",  "applescript",
      "terminal", "jar", "py", "rb", "pl", "js", "exe", "action", "shortcut", "prefpane", "kext", "plugin", "webloc",
      "inetloc", "fileloc"};
  EXPECT_EQ(programExtensions(), expected);
  EXPECT_EQ(programExtensions().size(), 28u);
}

}  // namespace
}  // namespace tovi
