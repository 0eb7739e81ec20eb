// The live world of a running app: copied once from the bundle, used as it stands, refused when it
// is not a world; and the simulated tools told where it is.

#include "sim/live_world.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <vector>

#include "driver/child_process.h"
#include "kit/fake_tool.h"
#include "kit/temp_dir.h"
#include "linux/files.h"
#include "sim/sim_desktop.h"
#include "sim/world.h"
#include "sim/world_file.h"
#include "support/json.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::readAll;
using testing::writeAll;

// A world whose one app carries `levels` nested arrays: the whole file nests one level more.
std::string nested(int levels) {
  return R"({"apps": [], "deep": )" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

const std::string notes = R"({"apps": [{"bundleId": "com.example.notes", "name": "Notes", "pids": [7]}]}
)";

// Runs `read` and gives its result. A read that waits on the FIFO `fifo` for seconds fails the
// test and is let go (a writer opens and closes the FIFO, so the read sees its end).
template <class Read>
auto unblocked(const fs::path& fifo, Read read) {
  auto running = std::async(std::launch::async, read);
  if (running.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
    ADD_FAILURE() << "a read of " << fifo << " blocked";
    while (running.wait_for(std::chrono::milliseconds(10)) == std::future_status::timeout) {
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
  return running.get();
}

class LiveWorldCopyTest : public ::testing::Test {
 protected:
  LiveWorldCopyTest() {
    fs::create_directories(temp / "bundle");
    writeAll(bundled, notes);
  }
  testing::TempDir temp;
  fs::path bundled = temp / "bundle" / "world.json";
  fs::path folder = temp / "data" / "com.quorvel.mac" / "simulated-desktop";
  fs::path live = folder / "world.json";
};

TEST_F(LiveWorldCopyTest, TheFirstStartCopiesTheBundlesWorldAndLaterStartsUseTheCopyAsItStands) {
  auto first = prepareLiveWorld(bundled, folder);
  ASSERT_EQ(first.file, live) << first.error;
  EXPECT_EQ(readAll(live), notes);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(live).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // The live world changed while the app ran, and a new bundle came: the copy stays as it is.
  const std::string changed = R"({"apps": [{"bundleId": "com.example.notes", "pids": []}]})";
  writeAll(live, changed);
  writeAll(bundled, R"({"apps": []})");
  auto later = prepareLiveWorld(bundled, folder);
  ASSERT_EQ(later.file, live) << later.error;
  EXPECT_EQ(readAll(live), changed);
  EXPECT_EQ(readAll(bundled), R"({"apps": []})");
}

TEST_F(LiveWorldCopyTest, AWorldThatIsNotAWorldStopsTheStartNamingTheFileAndWhy) {
  struct Case {
    const char* name;
    std::string text;
    std::string why;  // part of the error
  };
  const std::vector<Case> cases = {
      {"not JSON", "{\"apps\": [", "[json.exception.parse_error.101] parse error at line 1, column 11"},
      {"empty", "", "parse error"},
      {"not an object", "[]", "not a JSON object"},
      {"an entry of the wrong form", R"({"apps": [{"name": "Notes"}]})", "needs a \"bundleId\""},
      {"nesting past the bound", nested(outsideDepth), "nests deeper than 256 levels"},
      {"a NUL after the world", R"({"apps": []})" + std::string(1, '\0') + "x", "is not valid JSON: it holds a NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A live copy's error ends with how to start again from the bundle's world.
    auto expectRefused = [&c](const LiveWorld& got, const fs::path& file, bool live) {
      EXPECT_FALSE(got.file);
      EXPECT_NE(got.error.find("the world file " + file.string() + " cannot be used: "), std::string::npos)
          << got.error;
      EXPECT_NE(got.error.find(c.why), std::string::npos) << got.error;
      EXPECT_EQ(got.error.ends_with("; for a fresh copy of the bundle's world, remove " + file.string()), live)
          << got.error;
      EXPECT_EQ(got.error.find('\n'), std::string::npos) << got.error;
    };
    // In the bundle at the first start: nothing is copied.
    fs::remove_all(temp / "data");
    writeAll(bundled, c.text);
    expectRefused(prepareLiveWorld(bundled, folder), bundled, false);
    EXPECT_FALSE(fs::exists(live));

    // The live copy at a later start: it is named and left as it is.
    writeAll(bundled, notes);
    fs::create_directories(folder);
    writeAll(live, c.text);
    expectRefused(prepareLiveWorld(bundled, folder), live, true);
    EXPECT_EQ(readAll(live), c.text);
  }
}

TEST_F(LiveWorldCopyTest, MissingOrUnreadableFilesAreNamed) {
  fs::remove(bundled);
  auto missing = prepareLiveWorld(bundled, folder);
  EXPECT_FALSE(missing.file);
  EXPECT_EQ(missing.error, "the world file " + bundled.string() + " cannot be used: No such file or directory");

  writeAll(bundled, notes);
  fs::create_directories(live);  // a folder where the file should be
  auto folderInstead = prepareLiveWorld(bundled, folder);
  EXPECT_FALSE(folderInstead.file);
  const std::string fresh = "; for a fresh copy of the bundle's world, remove " + live.string();
  EXPECT_EQ(folderInstead.error, "the world file " + live.string() + " cannot be used: it is not a regular file" + fresh);

  fs::remove(live);
  ASSERT_EQ(::mkfifo(live.c_str(), 0600), 0);
  auto fifo = unblocked(live, [&] { return prepareLiveWorld(bundled, folder); });
  EXPECT_FALSE(fifo.file);
  EXPECT_EQ(fifo.error, "the world file " + live.string() + " cannot be used: it is not a regular file" + fresh);
  EXPECT_TRUE(fs::is_fifo(live));

  fs::remove(live);
  writeAll(live, R"({"apps": []})" + std::string(maxStoredFile, ' '));
  auto tooLarge = prepareLiveWorld(bundled, folder);
  EXPECT_FALSE(tooLarge.file);
  EXPECT_EQ(tooLarge.error, "the world file " + live.string() + " cannot be used: it is larger than 32 MiB" + fresh);
  EXPECT_TRUE(fs::exists(live));
}

// A FIFO or a folder put where the live world was: every reader of it (the app's desktop, the
// fake tool, the fake open program) finds it unreadable at once, and nothing is written over it.
TEST(WorldReadersTest, AFifoOrAFolderReadsAsUnreadableWithoutBlocking) {
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> make;
    fs::file_type type;
  };
  const std::vector<Case> cases = {
      {"a FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, fs::file_type::fifo},
      {"a folder", [](const fs::path& p) { return fs::create_directory(p); }, fs::file_type::directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeTool fake(json::parse(notes));
    const fs::path world = fake.worldFile();
    SimDesktop desktop(world);
    std::vector<std::string> told;
    desktop.onUnreadableWorld([&told](const std::string& why) { told.push_back(why); });
    ASSERT_EQ(desktop.processes("com.example.notes"), std::vector<int>{7});
    fs::remove(world);
    ASSERT_TRUE(c.make(world));

    const std::string why = "cannot read " + world.string() + ": it is not a regular file";
    EXPECT_EQ(unblocked(world, [&] { return WorldFile(world).read().error; }), why);
    EXPECT_FALSE(unblocked(world, [&] { return desktop.refresh(); }));
    EXPECT_FALSE(unblocked(world, [&] { return desktop.launch("com.example.notes", true); }));  // a change
    EXPECT_EQ(told, std::vector<std::string>{why});
    // The desktop as last read.
    EXPECT_EQ(unblocked(world, [&] { return desktop.processes("com.example.notes"); }), std::vector<int>{7});

    const auto deadline = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(10); };
    auto answer = runForOutput({fake.tool(), {"launch", "com.example.notes"}, {}, std::nullopt, deadline()});
    ASSERT_TRUE(answer) << "the tool did not answer in time";
    EXPECT_EQ(parseJson(*answer).value_or(json())["error"]["message"], why) << *answer;
    EXPECT_EQ(runForStatus(fake.open(), {"-b", "com.example.notes", "/"}, deadline()), 1);
    EXPECT_EQ(fs::status(world).type(), c.type);
  }
}

// Indented, a world grows; its writer never writes what its readers would refuse, and a world
// written exactly at the bound reads back.
TEST(WorldWriterTest, NothingPastTheReadersBoundIsWrittenAndThePreviousWorldStays) {
  testing::TempDir dir;
  const fs::path file = dir / "world.json";
  constexpr std::size_t bound = 100;
  const WorldFile world(file, bound);
  const auto padded = [](std::size_t n) { return json{{"apps", json::array()}, {"pad", std::string(n, 'a')}}; };
  const std::size_t frame = padded(0).dump(2).size() + 1;  // as written: indented, with a line feed

  ASSERT_TRUE(world.write(padded(bound - frame)));
  const std::string atBound = readAll(file);
  EXPECT_EQ(atBound.size(), bound);
  EXPECT_TRUE(world.read().world) << world.read().error;
  EXPECT_FALSE(world.write(padded(bound - frame + 1)));
  EXPECT_EQ(readAll(file), atBound);

  // A compact world well under the bound whose change would be written indented past it.
  const std::string compact = json{{"apps", json::array()}, {"pad", std::vector<int>(20, 1)}}.dump();
  ASSERT_LT(compact.size(), bound);
  writeAll(file, compact);
  auto changed = world.update([](World& w) { w.raw["front"] = "com.example.notes"; });
  EXPECT_FALSE(changed.world);
  EXPECT_EQ(changed.error.rfind("cannot write " + file.string() + ": ", 0), 0u) << changed.error;
  EXPECT_EQ(readAll(file), compact);
}

TEST(WorldDepthTest, AWorldMayNestUpToTheOutsideBound) {
  EXPECT_TRUE(parseWorld(nested(outsideDepth - 1)).world);
  auto deep = parseWorld(nested(outsideDepth));
  EXPECT_FALSE(deep.world);
  EXPECT_EQ(deep.error, "the world nests deeper than 256 levels");
  // Far past the bound, as a hostile file would be: refused without building it.
  EXPECT_FALSE(parseWorld(nested(100000)).world);
}

TEST_F(LiveWorldCopyTest, ALiveWorldThatBreaksWhileTheAppRunsIsToldOnceUntilItReadsAgain) {
  ASSERT_TRUE(prepareLiveWorld(bundled, folder).file);
  SimDesktop desktop(live);
  std::vector<std::string> told;
  desktop.onUnreadableWorld([&told](const std::string& why) { told.push_back(why); });
  ASSERT_TRUE(desktop.refresh());

  writeAll(live, "{\"apps\": [");
  EXPECT_FALSE(desktop.refresh());
  EXPECT_EQ(desktop.processes("com.example.notes"), std::vector<int>{7});  // the desktop as last read
  EXPECT_FALSE(desktop.refresh());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("parse error"), std::string::npos) << told[0];

  writeAll(live, notes);
  EXPECT_TRUE(desktop.refresh());
  writeAll(live, "[]");
  EXPECT_FALSE(desktop.refresh());
  EXPECT_EQ(told.size(), 2u);
}

// The fake tool and the fake open program answer from the world the app names, and keep their
// call records beside it; the folder they were copied to stays as it was.
TEST(ToolWorldTest, TheSimulatedToolsUseTheWorldTheirEnvironmentNames) {
  testing::FakeTool beside(json::parse(R"({"apps": []})"));
  testing::TempDir elsewhere;
  const fs::path world = elsewhere / "world.json";
  writeAll(world, notes);
  const std::string besideWorld = readAll(beside.worldFile());
  const std::string entry = std::string(worldVariable) + "=" + world.string();

  const auto deadline = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(20); };
  auto launched = runForOutput({beside.tool(), {"launch", "com.example.notes"}, {entry}, std::nullopt, deadline()});
  ASSERT_TRUE(launched);
  EXPECT_EQ(parseJson(*launched).value_or(json())["ok"], true) << *launched;
  ::setenv(worldVariable, world.c_str(), 1);  // the open program gets the caller's own environment
  auto opened = runForStatus(beside.open(), {"-b", "com.example.notes", "/"}, deadline());
  ::unsetenv(worldVariable);
  EXPECT_EQ(opened, 0);

  EXPECT_TRUE(fs::exists(elsewhere / "calls.jsonl"));
  EXPECT_TRUE(fs::exists(elsewhere / "open-calls.jsonl"));
  EXPECT_TRUE(beside.calls().empty());
  EXPECT_TRUE(beside.openCalls().empty());
  EXPECT_EQ(readAll(beside.worldFile()), besideWorld);
  EXPECT_EQ(parseJson(readAll(world)).value_or(json())["front"], "com.example.notes");

  // Without the variable (or with a relative path) the world beside the tool answers.
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, std::vector<std::string>{
                                                  std::string(worldVariable) + "=world.json"}}) {
    auto answer = runForOutput({beside.tool(), {"launch", "com.example.notes"}, env, std::nullopt, deadline()});
    ASSERT_TRUE(answer);
    EXPECT_EQ(parseJson(*answer).value_or(json())["error"]["code"], "APP_NOT_FOUND") << *answer;
  }
  EXPECT_EQ(beside.calls().size(), 2u);
}

}  // namespace
}  // namespace tovi
