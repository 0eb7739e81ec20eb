#include "linux/xdg_login_item.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kit/temp_dir.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;

fs::path makeProgram(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n";
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
  return path;
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(XdgLoginItemTest, RegisterStatusUnregisterRoundTripWithAnAwkwardPath) {
  testing::TempDir temp;
  const fs::path program = makeProgram(temp / "My Apps" / "Tovi \"$HOME\" `x` 100% \\ it" / "tovi-mac");
  XdgLoginItem item(temp / "config" / "autostart", "com.quorvel.mac", "Tovi", program);

  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
  EXPECT_FALSE(item.unregisterItem());
  ASSERT_TRUE(item.registerItem());
  EXPECT_EQ(item.entry(), temp / "config" / "autostart" / "com.quorvel.mac.desktop");
  EXPECT_EQ(item.status(), LoginItemStatus::enabled);
  const std::string entry = readAll(item.entry());
  EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\nName=Tovi\n"), std::string::npos);
  EXPECT_NE(entry.find(R"(Exec=")" + (temp / "My Apps" / "Tovi").string() + R"( \\"\\$HOME\\" \\`x\\` 100%% \\\\ it/tovi-mac")"),
            std::string::npos)
      << entry;

  // Turned off in the desktop's settings: there, but waiting for the user.
  for (const char* off : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
    std::ofstream(item.entry()) << "[Desktop Entry]\nExec=" << *execLine(program.string()) << "\n" << off;
    EXPECT_EQ(item.status(), LoginItemStatus::requiresApproval) << off;
  }
  // An entry that opens another program, or no program at all, is not this application's item.
  std::ofstream(item.entry()) << "[Desktop Entry]\nExec=/usr/bin/other\n";
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
  std::ofstream(item.entry()) << "[Other Group]\nExec=" << *execLine(program.string()) << "\n";
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

  ASSERT_TRUE(item.registerItem());
  fs::remove(program);
  EXPECT_EQ(item.status(), LoginItemStatus::notFound);
  EXPECT_TRUE(item.unregisterItem());
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
  EXPECT_FALSE(fs::exists(item.entry()));
}

TEST(XdgLoginItemTest, ExecValuesQuoteEveryPathSafely) {
  const std::vector<std::string> paths = {
      "/opt/tovi/tovi-mac", "/home/ann/My Apps/tovi", "/a/\"q\"/b", "/a/$(rm -rf ~)/b", "/a/`id`/b",
      "/a/back\\slash", "/a/50%/%u", "/a/ünïcödé/x", "/a/'single'/b",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    auto line = execLine(path);
    ASSERT_TRUE(line);
    EXPECT_EQ(execProgram(*line), path);
    EXPECT_EQ(line->front(), '"');
    // No field code survives: every percent sign is doubled.
    for (std::size_t at = line->find('%'); at != std::string::npos; at = line->find('%', at + 2)) {
      EXPECT_EQ((*line)[at + 1], '%');
    }
  }
  EXPECT_EQ(execLine("/a/new\nline"), std::nullopt);
  EXPECT_EQ(execLine(""), std::nullopt);
  EXPECT_EQ(execProgram(R"(/usr/bin/tovi --flag)"), "/usr/bin/tovi");
  EXPECT_EQ(execProgram(R"("/unterminated)"), std::nullopt);
  EXPECT_EQ(execProgram("   "), std::nullopt);
}

TEST(XdgLoginItemTest, TheStandardFolderFollowsXdgConfigHome) {
  ::setenv("HOME", "/home/ann", 1);
  ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(XdgLoginItem::standardFolder(), fs::path("/tmp/cfg/autostart"));
  ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // not absolute: ignored
  EXPECT_EQ(XdgLoginItem::standardFolder(), fs::path("/home/ann/.config/autostart"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(XdgLoginItem::standardFolder(), fs::path("/home/ann/.config/autostart"));
}

}  // namespace
}  // namespace tovi
