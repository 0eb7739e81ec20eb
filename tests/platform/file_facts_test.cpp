/*
 * Checks LinuxFileFacts on real files, folders and links, then the rules built on it, such as
 * isProgram and isFolder. Each fact is an optional: an empty one means that nothing could be read,
 * which is not the same as false. The rules turn these facts into a plain yes or no, so the last
 * test shows how they decide when facts are missing or seem to conflict.
 */
#include "linux/file_facts_linux.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kit/temp_dir.h"
#include "runner/command_runner.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Sets the mode explicitly after writing, so the umask of the run has no influence. The default of
// 0600 leaves out the executable bit, which matters because that bit alone makes a file count as a
// program.
void write(const fs::path& file, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
  fs::permissions(file, perms);
}

TEST(FileFactsTest, FactsOfRealFiles) {
  TempDir dir;
  write(dir / "notes.txt");
  write(dir / "tool", fs::perms::owner_all);
  fs::create_directories(dir / "Docs");
  fs::create_directories(dir / "Viewer.APP/Contents");
  fs::create_directories(dir / "Story.rtfd");
  fs::create_directories(dir / "Pics.photoslibrary");
  fs::create_directories(dir / "site.html");
  fs::create_symlink(dir / "notes.txt", dir / "link.txt");
  fs::create_symlink(dir / "Docs", dir / "linkdir");
  fs::create_symlink(dir / "gone", dir / "dangling");

  LinuxFileFacts facts;
  struct Case {
    const char* name;
    std::optional<bool> application, executable, directory, alias, package;
  };
  // A folder counts as executable through its search permission, so "Docs" is executable yet no
  // application. "Viewer.APP" shows that the extension is matched without regard to case. For
  // "dangling" the link itself exists, so its alias fact is true, while every fact that needs the
  // target is empty.
  const std::vector<Case> cases = {
      {"notes.txt", false, false, false, false, false},
      {"tool", true, true, false, false, false},
      {"Docs", false, true, true, false, false},
      {"Viewer.APP", true, true, true, false, true},
      {"Story.rtfd", false, true, true, false, true},
      {"Pics.photoslibrary", false, true, true, false, true},
      {"site.html", false, true, true, false, false},  // a folder with a document's extension
      {"link.txt", false, false, false, true, false},   // facts follow the link; the alias is the link
      {"linkdir", false, true, true, true, false},
      {"dangling", std::nullopt, std::nullopt, std::nullopt, true, std::nullopt},
      {"missing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const fs::path file = dir / c.name;
    EXPECT_EQ(facts.isApplication(file), c.application) << c.name;
    EXPECT_EQ(facts.isExecutable(file), c.executable) << c.name;
    EXPECT_EQ(facts.isDirectory(file), c.directory) << c.name;
    EXPECT_EQ(facts.isAliasFile(file), c.alias) << c.name;
    EXPECT_EQ(facts.isPackage(file), c.package) << c.name;
  }
}

TEST(FileFactsTest, ResolvedPaths) {
  TempDir dir;
  write(dir / "notes.txt");
  fs::create_directories(dir / "Docs");
  fs::create_symlink(dir / "notes.txt", dir / "link.txt");
  fs::create_directory_symlink("/", dir / "up");
  fs::create_symlink(dir / "gone", dir / "dangling");
  // The temporary folder may itself lie behind a link, so the expected paths start from its
  // canonical form.
  const fs::path real = fs::canonical(dir.path());

  LinuxFileFacts facts;
  EXPECT_EQ(facts.resolved(dir / "link.txt"), real / "notes.txt");
  // Dot parts are folded away even where no link is involved. A path whose target does not exist,
  // or that leads through a regular file as below, gives no result.
  EXPECT_EQ(facts.resolved(dir / "Docs/../Docs/."), real / "Docs");
  EXPECT_EQ(facts.resolved(dir / "up"), fs::path("/"));
  EXPECT_EQ(facts.resolved(dir / "dangling"), std::nullopt);
  EXPECT_EQ(facts.resolved(dir / "missing"), std::nullopt);
  EXPECT_EQ(facts.resolved(dir / "notes.txt/x"), std::nullopt);
}

TEST(FileFactsTest, TheFileRulesOverRealFacts) {
  TempDir dir;
  write(dir / "notes.txt");
  write(dir / "script", fs::perms::owner_all);
  fs::create_directories(dir / "Viewer.app");
  fs::create_directories(dir / "Docs");
  fs::create_directories(dir / "Story.rtfd");
  fs::create_symlink(dir / "notes.txt", dir / "link.txt");

  LinuxFileFacts facts;
  EXPECT_FALSE(isProgram(dir / "notes.txt", facts));
  EXPECT_TRUE(isProgram(dir / "script", facts));  // by its executable bit alone
  EXPECT_TRUE(isProgram(dir / "Viewer.app", facts));
  // Folders have the executable fact too, so the bit that makes "script" a program must not do so
  // for a plain folder.
  EXPECT_FALSE(isProgram(dir / "Docs", facts));
  EXPECT_TRUE(isProgram(dir / "missing", facts));  // nothing to read: counts as one
  EXPECT_TRUE(isAlias(dir / "link.txt", facts));
  EXPECT_FALSE(isAlias(dir / "notes.txt", facts));
  EXPECT_TRUE(isFolder(dir / "Docs", facts));
  // A package is a directory on disk but is treated as a single document, so it does not count as
  // a folder.
  EXPECT_FALSE(isFolder(dir / "Story.rtfd", facts));
  EXPECT_FALSE(isFolder(dir / "notes.txt", facts));
  EXPECT_TRUE(isHomeFolder(dir / "Docs", facts));
  EXPECT_FALSE(isHomeFolder(dir / "notes.txt", facts));
}

}  // namespace
}  // namespace tovi
