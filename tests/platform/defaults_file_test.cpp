/*
 * Drives DefaultsFile against real files in a fresh temporary folder for each test or case. Most
 * tests follow one path: put something on disk, open a store on it, check what it holds and what
 * unreadable() says, save a value, then look at the folder or open a second store. The second
 * store matters because the first keeps values in memory, so only a new one shows what reached the
 * disk. The helpers read the folder without going through the store, so its own answers are not
 * the only evidence.
 */
#include "linux/defaults_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <string_view>
#include <vector>
#include <set>

#include "kit/temp_dir.h"
#include "linux/files.h"
#include "support/json.h"

namespace tovi {
namespace {

using testing::TempDir;
using nlohmann::json;

// Makes the parent folders first, since an ofstream does not create them. The stream is a
// temporary that is flushed and closed at the end of its statement, so a store opened next finds
// the whole text. An existing file is truncated.
void writeFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// Parses with exceptions off: a missing or broken file gives a discarded value, which equals no
// object, so the comparison in the test fails instead of an exception ending it.
json readFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  return json::parse(in, nullptr, false);
}

// Keeps only the nine permission bits, so the result compares directly with values such as 0600.
// If stat fails, the expectation is recorded and the zeroed struct gives 0.
unsigned mode(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// Absent and false must stay apart: an empty optional does not equal false, so the checks of
// "paused" after setBool pass only if a real false was stored. The inner scope ends the first
// store before the second opens, so the later answers come from the file.
TEST(DefaultsFileTest, TypedValuesSurviveARestartAndAbsentIsNotFalse) {
  TempDir dir;
  const auto file = dir / "config" / "com.quorvel.mac" / "defaults.json";
  {
    DefaultsFile store(file);
    EXPECT_EQ(store.unreadable(), std::nullopt);  // a missing file is a first start
    EXPECT_EQ(store.getBool("paused"), std::nullopt);
    EXPECT_TRUE(store.setBool("paused", false));
    EXPECT_TRUE(store.setBool("everyApp", true));
    EXPECT_TRUE(store.setString("name", "Mac"));
    EXPECT_TRUE(store.setStrings("allowedApps", {"com.apple.Notes", "com.apple.reminders"}));
    // An empty list is a value of its own and must come back as an empty vector, not as absent.
    EXPECT_TRUE(store.setStrings("empty", {}));
    EXPECT_TRUE(store.set({{"job", json{{"id", "j"}}}, {"gone", true}}));
    EXPECT_TRUE(store.remove("gone"));
    // Removing a key that was never set counts as success.
    EXPECT_TRUE(store.remove("never there"));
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

// A value of another type is not converted: the number 1 does not read as true. A list with one
// entry that is no string is refused whole, so ["a", 2] reads as absent and not as ["a"].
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

// The files in `folder` whose names start with `prefix`, with what each holds.
std::map<std::string, std::string> filesStartingWith(const std::filesystem::path& folder, const std::string& prefix) {
  std::map<std::string, std::string> out;
  // Looks at this folder only, not below it. An empty prefix matches every name, which lets a test
  // check the complete contents of a folder.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    if (entry.is_directory()) {
      out[name] = "(a folder)";
      continue;
    }
    // Opening a FIFO to read would wait for a writer.
    if (!entry.is_regular_file()) {
      out[name] = "(not a regular file)";
      continue;
    }
    std::ifstream in(entry.path());
    // Stream-buffer iterators copy every byte, white space and NULs included, so the text can be
    // compared exactly with what was written.
    out[name] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

// What the store says of a file it cannot read: it names the file and why.
std::string unreadableLine(const std::filesystem::path& file, const std::string& why) {
  return "the settings file " + file.string() + " cannot be read (" + why + ") and is moved aside at the first save";
}

// Opening alone must leave the file untouched, so the folder is compared before the first save.
// That save moves the bad file aside and starts from an empty object. The second save finds the
// store's own good file and must not move it, which is why exactly one file is aside at the end.
TEST(DefaultsFileTest, AnUnreadableFileHoldsNothingSaysWhyAndIsMovedAsideBeforeTheNextWrite) {
  struct Case {
    std::string text;
    std::string why;
  };
  // Lengths and NULs are given through std::string, because a plain literal would be cut at its
  // first NUL. In the sixth case the byte c3 opens a two-byte UTF-8 sequence, but 28 is "(" and
  // cannot continue it; the text around it is sound JSON, so only the encoding is at fault.
  for (const Case& c : std::vector<Case>{{"{not json", "it is not JSON"},
                                         {"", "it is not JSON"},
                                         {"[1, 2]", "it holds no JSON object"},
                                         {"\"text\"", "it holds no JSON object"},
                                         {std::string("\xff\xfe{}", 4), "it is not valid UTF-8"},
                                         {"{\"paused\": true, \"name\": \"\xc3\x28\"}", "it is not valid UTF-8"},
                                         // The parser alone would read the object before the NUL.
                                         {"{\"paused\": false}" + std::string(1, '\0') + "garbage", "it holds a NUL byte"},
                                         {"{\"paused\": " + std::string(1, '\0') + "false}", "it holds a NUL byte"}}) {
    const std::string& text = c.text;
    SCOPED_TRACE(text);
    TempDir dir;
    const auto file = dir / "defaults.json";
    writeFile(file, text);
    DefaultsFile store(file);
    EXPECT_EQ(store.unreadable(), unreadableLine(file, c.why));
    EXPECT_EQ(store.value("paused"), std::nullopt);
    EXPECT_EQ(filesStartingWith(dir.path(), ""), (std::map<std::string, std::string>{{"defaults.json", text}}));
    EXPECT_TRUE(store.setBool("paused", true));
    EXPECT_TRUE(store.setBool("everyApp", true));
    EXPECT_EQ(readFile(file), (json{{"paused", true}, {"everyApp", true}}));
    auto aside = filesStartingWith(dir.path(), "defaults.json.unreadable-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside.begin()->second, text);
  }
}

TEST(DefaultsFileTest, AFileLargerThanTheBoundIsUnreadableAndMovedAside) {
  // Both are JSON objects, padded with spaces: one to the bound, one a byte over it.
  const std::string head = R"({"paused": true})";
  // The object is 16 bytes long, so size - 16 spaces follow it. Trailing spaces are legal JSON,
  // which leaves the size as the only difference between the two files.
  for (std::size_t size : {maxStoredFile, maxStoredFile + 1}) {
    const bool readable = size <= maxStoredFile;
    SCOPED_TRACE(readable ? "at the bound" : "over the bound");
    TempDir dir;
    const auto file = dir / "defaults.json";
    writeFile(file, head + std::string(size - head.size(), ' '));
    DefaultsFile store(file);
    EXPECT_EQ(store.getBool("paused"), readable ? std::optional(true) : std::nullopt);
    EXPECT_EQ(store.unreadable(), readable ? std::nullopt : std::optional(unreadableLine(file, "it is larger than 32 MiB")));
    EXPECT_TRUE(store.setBool("everyApp", true));
    // A file that was read keeps its old values beside the new one; after an unreadable file the
    // saved object holds the new value alone.
    const json kept = readable ? json{{"paused", true}, {"everyApp", true}} : json{{"everyApp", true}};
    EXPECT_EQ(readFile(file), kept);
    auto aside = filesStartingWith(dir.path(), "defaults.json.unreadable-");
    ASSERT_EQ(aside.size(), readable ? 0u : 1u);
    if (!readable) {
      EXPECT_EQ(aside.begin()->second.size(), size);
    }
  }
}

// `levels` arrays, one inside the other.
std::string nested(int levels) {
  // For example, nested(3) gives "[[[]]]". The count must not be negative, as the cast would turn
  // it into a huge length.
  const auto n = static_cast<std::size_t>(levels);
  return std::string(n, '[') + std::string(n, ']');
}

TEST(DefaultsFileTest, AFileNestedTooDeepIsUnreadableAndTheNextSaveWorks) {
  // The top-level object is one level of the bound.
  struct Case {
    std::string name;
    int levels;  // arrays inside the object
    bool readable;
  };
  // With the bound of 256 that the message names, 255 arrays inside the object make 256 levels and
  // are read, while 256 arrays make 257 and are refused. The last case is far beyond the bound and
  // must be refused in the same way, without exhausting the stack.
  for (const Case& c : std::vector<Case>{{"at the bound", outsideDepth - 1, true},
                                         {"one over the bound", outsideDepth, false},
                                         {"60,000 deep", 60000, false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "defaults.json";
    // The sound keys stand before the deep one, so a reader that gave up halfway could already
    // hold them. The checks below require "paused" and "job" to be absent whenever the file is
    // refused.
    const std::string text = R"({"paused": true, "job": {"id": "j", "receipt": "r", "changed": false}, "deep": )" +
                             nested(c.levels) + "}";
    writeFile(file, text);
    {
      DefaultsFile store(file);
      EXPECT_EQ(store.getBool("paused"), c.readable ? std::optional(true) : std::nullopt);
      EXPECT_EQ(store.value("job").has_value(), c.readable);
      EXPECT_EQ(store.unreadable(),
                c.readable ? std::nullopt : std::optional(unreadableLine(file, "it nests deeper than 256 levels")));
      // Written back whole, or the file moved aside: either way the save works, every time.
      EXPECT_TRUE(store.setBool("everyApp", true));
      // A second save shows that the first left a file the store can go on replacing; the count of
      // files aside below must still be one.
      EXPECT_TRUE(store.setBool("everyApp", false));
    }
    auto aside = filesStartingWith(dir.path(), "defaults.json.unreadable-");
    DefaultsFile again(file);
    EXPECT_EQ(again.getBool("everyApp"), false);
    if (c.readable) {
      EXPECT_TRUE(aside.empty());
      EXPECT_EQ(again.value("deep"), json::parse(nested(c.levels)));
    } else {
      ASSERT_EQ(aside.size(), 1u);
      // Compared inside EXPECT_TRUE so that a failure does not print both texts, which are over
      // 120,000 characters long in the deepest case.
      EXPECT_TRUE(aside.begin()->second == text) << "the file moved aside is not the one found";
      EXPECT_EQ(readFile(file), (json{{"everyApp", false}}));
    }
  }
}

// Each round opens a new store on something unreadable and saves once, so three things go aside in
// quick succession. Their names must differ, or a later one would overwrite an earlier one.
TEST(DefaultsFileTest, FilesMovedAsideNeverReplaceEachOther) {
  TempDir dir;
  const auto file = dir / "defaults.json";
  // A folder where the file should be cannot be read either.
  std::filesystem::create_directory(file);
  EXPECT_TRUE(DefaultsFile(file).setBool("paused", true));
  writeFile(file, "{broken");
  EXPECT_TRUE(DefaultsFile(file).setBool("paused", false));
  writeFile(file, "{broken again");
  EXPECT_TRUE(DefaultsFile(file).setBool("paused", true));
  auto aside = filesStartingWith(dir.path(), "defaults.json.unreadable-");
  EXPECT_EQ(aside.size(), 3u);
  // The names given to the files aside are not fixed here, so only their contents are compared. A
  // multiset also counts equal contents separately, so a duplicate would not go unnoticed.
  std::multiset<std::string> kept;
  for (const auto& [name, text] : aside) kept.insert(text);
  EXPECT_EQ(kept, (std::multiset<std::string>{"(a folder)", "{broken", "{broken again"}));
  EXPECT_EQ(readFile(file), (json{{"paused", true}}));
}

// The move must keep the thing itself, so the type of what lies aside is checked and not just its
// name. A store that opened the FIFO for reading would hang the test here instead of failing it.
TEST(DefaultsFileTest, WhatIsNoRegularFileIsNeverReadAndIsMovedAsideKept) {
  enum class Kind { fifo, folder };
  for (Kind kind : {Kind::fifo, Kind::folder}) {
    SCOPED_TRACE(kind == Kind::fifo ? "a FIFO" : "a folder");
    TempDir dir;
    const auto file = dir / "defaults.json";
    // Opening a FIFO to read would wait for a writer that never comes.
    ASSERT_EQ(kind == Kind::fifo ? ::mkfifo(file.c_str(), 0600) : ::mkdir(file.c_str(), 0700), 0);
    DefaultsFile store(file);
    EXPECT_EQ(store.unreadable(), unreadableLine(file, "it is not a regular file"));
    EXPECT_TRUE(store.setBool("paused", true));
    EXPECT_EQ(readFile(file), (json{{"paused", true}}));
    auto aside = filesStartingWith(dir.path(), "defaults.json.unreadable-");
    ASSERT_EQ(aside.size(), 1u);
    const auto kept = dir / aside.begin()->first;
    EXPECT_TRUE(kind == Kind::fifo ? std::filesystem::is_fifo(kept) : std::filesystem::is_directory(kept));
  }
}

TEST(DefaultsFileTest, TheWriterStaysWithinTheReadersBoundAndAFailureIsSaidOnceUntilASaveWorksWhichIsSaid) {
  TempDir dir;
  const auto file = dir / "defaults.json";
  std::vector<std::string> told;
  // The callback holds a reference to `told`, which therefore has to be declared before the store
  // so that it outlives it.
  DefaultsFile store(file, [&told](std::string_view line) { told.emplace_back(line); });
  ASSERT_TRUE(store.set({{"name", json("Mac")}, {"paused", json(false)}}));
  // A value that makes the file, its trailing line feed included, exactly as large as the bound.
  const std::size_t room = maxStoredFile - (dumpJson(json{{"big", ""}, {"name", "Mac"}, {"paused", true}}).size() + 1);
  const std::string atBound(room, 'x');
  const std::string overBound(room + 1, 'x');
  const std::string failed = "the settings could not be saved to " + file.string() +
                             " (they would take more than the 32 MiB it may hold); they are kept and saved again "
                             "until it works";
  const std::string savedAgain = "the settings were saved to " + file.string() + " again";

  // Here "paused" is still false, so the file would be two bytes over the bound: one for the extra
  // 'x' and one for the longer word.
  EXPECT_FALSE(store.setString("big", overBound));
  EXPECT_EQ(readFile(file), (json{{"name", "Mac"}, {"paused", false}}));  // the previous file stays
  EXPECT_TRUE(store.getString("big") == overBound);                        // and the value stays in memory
  // A small change fails too, because each save writes the whole store and the oversized value is
  // still in memory. The new value is kept all the same, and the save of atBound below carries it
  // to disk.
  EXPECT_FALSE(store.setBool("paused", true));
  EXPECT_EQ(told, std::vector<std::string>{failed});  // said once

  EXPECT_TRUE(store.setString("big", atBound));
  EXPECT_TRUE(store.save());  // nothing new: nothing more is said
  EXPECT_EQ(told, (std::vector<std::string>{failed, savedAgain}));
  EXPECT_EQ(std::filesystem::file_size(file), maxStoredFile);
  {
    DefaultsFile again(file);
    EXPECT_EQ(again.unreadable(), std::nullopt);
    EXPECT_TRUE(again.getString("big") == atBound);
    EXPECT_EQ(again.getBool("paused"), true);
  }
  // The save that worked ended the silence, so the same failure is told anew. The file keeps the
  // last contents that fitted.
  EXPECT_FALSE(store.setString("big", overBound));
  EXPECT_EQ(told, (std::vector<std::string>{failed, savedAgain, failed}));  // said again after a save worked
  EXPECT_TRUE(DefaultsFile(file).getString("big") == atBound);
}

TEST(DefaultsFileTest, OpeningRemovesTheTemporaryFilesOfWritesCutShort) {
  TempDir dir;
  const auto file = dir / "defaults.json";
  writeFile(file, R"({"paused": true})");
  // Only the first two names are to go: the store's own file name, a dot and exactly six letters
  // or digits. "keep" is too short, "Ab3-yz" has a hyphen, "other.json" belongs to another file,
  // and the one moved aside must survive. No save happens before the listing, so the removal is
  // the work of opening.
  for (const char* name : {"defaults.json.Ab3xYz", "defaults.json.000000", "defaults.json.keep", "defaults.json.Ab3-yz",
                           "other.json.Ab3xYz", "defaults.json.unreadable-17"}) {
    writeFile(dir / name, "{}");
  }
  DefaultsFile store(file);
  EXPECT_EQ(store.getBool("paused"), true);
  EXPECT_EQ(filesStartingWith(dir.path(), ""),
            (std::map<std::string, std::string>{{"defaults.json", R"({"paused": true})"},
                                                {"defaults.json.Ab3-yz", "{}"},
                                                {"defaults.json.keep", "{}"},
                                                {"defaults.json.unreadable-17", "{}"},
                                                {"other.json.Ab3xYz", "{}"}}));
}

// The store makes the missing folders itself at the first save, so both modes are its own choice.
// Writing into the existing file would keep its mode 0604; getting 0600 back shows that a new file
// took its place.
TEST(DefaultsFileTest, TheFileIsTheOwnersOnlyAndReplacedWhole) {
  TempDir dir;
  const auto folder = dir / "config" / "com.quorvel.mac";
  const auto file = folder / "defaults.json";
  DefaultsFile store(file);
  EXPECT_TRUE(store.setString("a", "1"));
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(mode(file), 0600u);

  // A file left readable by others is replaced by an owner-only one on the next write.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::others_read);
  EXPECT_TRUE(store.setString("b", "2"));
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_EQ(readFile(file), (json{{"a", "1"}, {"b", "2"}}));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

// Lets the process write at most `bytes` into any file while it lives, as a full disk would.
class FileSizeLimit {
 public:
  // Going over RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
  // ignored first, the write fails with EFBIG instead. Only the soft limit is lowered, so the
  // destructor may raise it again without privileges. Both settings hold for the whole process, so
  // keep the object's life short.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Lifts the limit before the old signal handling returns, so no write can meet the limit while
  // the signal is deadly again.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

// In each case the save must return false while the store goes on answering with the new value.
// The file is first given a "name", so the later checks can tell an untouched file from an emptied
// or half-written one.
TEST(DefaultsFileTest, AWriteThatFailsIsReportedAndKeepsTheValueForThisRun) {
  enum class Fault { folderIsAFile, readOnlyFolder, fullDisk };
  for (Fault fault : {Fault::folderIsAFile, Fault::readOnlyFolder, Fault::fullDisk}) {
    SCOPED_TRACE(static_cast<int>(fault));
    TempDir dir;
    auto folder = dir / "config";
    std::filesystem::create_directory(folder);
    auto file = folder / "defaults.json";
    EXPECT_TRUE(DefaultsFile(file).setString("name", "Mac"));
    if (fault == Fault::folderIsAFile) {
      writeFile(dir / "blocker", "a file where a folder should be");
      file = dir / "blocker" / "defaults.json";
    }
    if (fault == Fault::readOnlyFolder) {
      // Read and search rights remain, so the store can still load the file but cannot create one
      // beside it.
      std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
      // Root passes this check in spite of the mode, and the save would then succeed. The rights
      // are restored before the case is skipped so that the folder can be cleaned up.
      if (::access(folder.c_str(), W_OK) == 0) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        continue;  // this user writes into read-only folders anyway
      }
    }
    DefaultsFile store(file);
    bool saved = true;
    {
      // The optional sets the limit in one case only, and the scope lifts it right after the save,
      // before the test touches more files. Four bytes are fewer than the JSON needs, so the write
      // breaks off partway.
      std::optional<FileSizeLimit> limit;
      if (fault == Fault::fullDisk) limit.emplace(4);
      saved = store.setBool("paused", true);
    }
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_FALSE(saved);
    EXPECT_EQ(store.getBool("paused"), true);
    // The file is as it was, with no temporary file beside it.
    if (fault != Fault::folderIsAFile) {
      EXPECT_EQ(readFile(file), (json{{"name", "Mac"}}));
      EXPECT_EQ(filesStartingWith(folder, "").size(), 1u);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "blocker" / "defaults.json"));
  }
}

// Only the last two parts of the path are checked, as what comes before them depends on the
// environment of the run. The assertion stops the test before an empty result is dereferenced.
TEST(DefaultsFileTest, StandardPathIsInTheConfigurationFolder) {
  auto path = DefaultsFile::standardPath();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->filename(), "defaults.json");
  EXPECT_EQ(path->parent_path().filename(), "com.quorvel.mac");
}

}  // namespace
}  // namespace tovi
