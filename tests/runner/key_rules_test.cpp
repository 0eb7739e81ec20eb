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

// Copy and cut reach the clipboard from the field that holds the keyboard.
TEST(KeyRulesTest, MovesText) {
  for (const char* keys : {"cmd+c", "CMD+C", "ctrl+c", "control+x", "meta+c", "cmd+shift+c", "alt+cmd+x", "cmd+v", "h",
                           "ctrl+y", "cmd+backspace"}) {
    EXPECT_TRUE(movesText(keys)) << keys;
  }
  for (const char* keys : {"cmd+a", "cmd+s", "ctrl+a", "alt+left", "tab", "escape", "c+cmd", "cmd+"}) {
    EXPECT_FALSE(movesText(keys)) << keys;
  }
}

// A clipboard command is known by its first word (by how it begins where words are not spaced),
// whatever follows, in every language macOS speaks.
TEST(KeyRulesTest, ClipboardCommands) {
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
        "粘贴并匹配样式", "붙여넣기", "복사", "오려두기", "잘라내기"}) {
    EXPECT_TRUE(isClipboardCommand(std::string(label))) << label;
  }
  // Decomposed accents are the same label.
  EXPECT_TRUE(isClipboardCommand(std::string("Liita\u0308")));
  for (const char* label : {"Pasted", "Copyright", "Cute", "Kestrel", "Klistra inte", "Share", "Edit", "Add copy",
                            "…", "", " "}) {
    EXPECT_FALSE(isClipboardCommand(std::string(label))) << label;
  }
  EXPECT_FALSE(isClipboardCommand(std::nullopt));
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
