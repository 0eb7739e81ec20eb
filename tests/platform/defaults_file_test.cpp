#include "linux/defaults_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "kit/temp_dir.h"

namespace tovi {
namespace {

using testing::TempDir;
using nlohmann::json;

void writeFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

json readFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  return json::parse(in, nullptr, false);
}

unsigned mode(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(DefaultsFileTest, TypedValuesSurviveARestartAndAbsentIsNotFalse) {
  TempDir dir;
  const auto file = dir / "config" / "com.quorvel.mac" / "defaults.json";
  {
    DefaultsFile store(file);
    EXPECT_EQ(store.getBool("paused"), std::nullopt);
    store.setBool("paused", false);
    store.setBool("everyApp", true);
    store.setString("name", "Mac");
    store.setStrings("allowedApps", {"com.apple.Notes", "com.apple.reminders"});
    store.setStrings("empty", {});
    store.setValue("job", json{{"id", "j"}});
    store.setBool("gone", true);
    store.remove("gone");
    store.remove("never there");
    EXPECT_EQ(store.getBool("paused"), false);
  }
  DefaultsFile again(file);
  EXPECT_EQ(again.getBool("paused"), false);
  EXPECT_EQ(again.getBool("everyApp"), true);
  EXPECT_EQ(again.getBool("setupSeen"), std::nullopt);
  EXPECT_EQ(again.getString("name"), "Mac");
  EXPECT_EQ(again.getStrings("allowedApps"), (std::vector<std::string>{"com.apple.Notes", "com.apple.reminders"}));
  EXPECT_EQ(again.getStrings("empty"), std::vector<std::string>{});
  EXPECT_EQ(again.value("job"), (json{{"id", "j"}}));
  EXPECT_EQ(again.value("gone"), std::nullopt);
}

TEST(DefaultsFileTest, WrongTypesReadAsAbsent) {
  TempDir dir;
  const auto file = dir / "defaults.json";
  writeFile(file, R"({"flag": 1, "text": true, "list": ["a", 2], "notList": "a", "null": null, "ok": ["a"]})");
  DefaultsFile store(file);
  EXPECT_EQ(store.getBool("flag"), std::nullopt);
  EXPECT_EQ(store.getString("text"), std::nullopt);
  EXPECT_EQ(store.getStrings("list"), std::nullopt);
  EXPECT_EQ(store.getStrings("notList"), std::nullopt);
  EXPECT_EQ(store.getBool("null"), std::nullopt);
  EXPECT_EQ(store.getString("flag"), std::nullopt);
  EXPECT_EQ(store.getStrings("ok"), std::vector<std::string>{"a"});
}

TEST(DefaultsFileTest, AnUnreadableFileHoldsNothingAndIsReplacedOnTheNextWrite) {
  for (const std::string& text : std::vector<std::string>{"{not json", "[1, 2]", "\"text\"", "", std::string("\xff\xfe{}", 4)}) {
    SCOPED_TRACE(text);
    TempDir dir;
    const auto file = dir / "defaults.json";
    writeFile(file, text);
    DefaultsFile store(file);
    EXPECT_EQ(store.value("paused"), std::nullopt);
    store.setBool("paused", true);
    EXPECT_EQ(readFile(file), (json{{"paused", true}}));
  }
}

TEST(DefaultsFileTest, TheFileIsTheOwnersOnlyAndReplacedWhole) {
  TempDir dir;
  const auto folder = dir / "config" / "com.quorvel.mac";
  const auto file = folder / "defaults.json";
  DefaultsFile store(file);
  store.setString("a", "1");
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(mode(file), 0600u);

  // A file left readable by others is replaced by an owner-only one on the next write.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::others_read);
  store.setString("b", "2");
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_EQ(readFile(file), (json{{"a", "1"}, {"b", "2"}}));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST(DefaultsFileTest, AFolderThatCannotBeWrittenLosesTheWriteQuietly) {
  TempDir dir;
  writeFile(dir / "blocker", "a file where a folder should be");
  DefaultsFile store(dir / "blocker" / "defaults.json");
  store.setBool("paused", true);  // nothing throws
  EXPECT_EQ(store.getBool("paused"), true);
  EXPECT_FALSE(std::filesystem::exists(dir / "blocker" / "defaults.json"));
}

TEST(DefaultsFileTest, StandardPathIsInTheConfigurationFolder) {
  auto path = DefaultsFile::standardPath();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->filename(), "defaults.json");
  EXPECT_EQ(path->parent_path().filename(), "com.quorvel.mac");
}

}  // namespace
}  // namespace tovi
