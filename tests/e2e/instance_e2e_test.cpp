// One app per settings folder, and stored files that cannot hang it: tovi-mac as a running
// program, started a second time from another runtime folder, and on a live world that became a
// FIFO (while it runs, and at its start). Every wait is bounded.

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kit/app_process.h"
#include "kit/temp_dir.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::AppProcess;

const json world = json::parse(R"({"apps": [{"bundleId": "com.apple.reminders", "name": "Reminders", "pids": [4101]}]})");

// Every entry under the folders: a file with its contents, anything else with its type.
std::map<std::string, std::string> entriesUnder(const std::vector<fs::path>& folders) {
  std::map<std::string, std::string> out;
  for (const auto& folder : folders) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const auto type = it->symlink_status().type();
      out[it->path().string()] = type == fs::file_type::regular ? testing::readAll(it->path())
                                                                : "type " + std::to_string(static_cast<int>(type));
    }
  }
  return out;
}

// The entries once the running app's first saves are done: two looks in a row that agree and
// hold no half-written file ("<name>.XXXXXX"). Bounded, so a busy app fails the comparison after.
std::map<std::string, std::string> settledEntriesUnder(const std::vector<fs::path>& folders) {
  auto halfWritten = [](const std::map<std::string, std::string>& entries) {
    return std::ranges::any_of(entries, [](const auto& entry) {
      const std::string name = fs::path(entry.first).filename().string();
      const auto dot = name.rfind('.');
      return dot != std::string::npos && name.size() - dot == 7 && name.substr(0, dot).find('.') != std::string::npos;
    });
  };
  auto last = entriesUnder(folders);
  AppProcess::waitUntil(
      [&] {
        auto now = entriesUnder(folders);
        const bool settled = now == last && !halfWritten(now);
        last = std::move(now);
        return settled;
      },
      std::chrono::seconds(5));
  return last;
}

class InstanceE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* flag = std::getenv("TOVI_PRIVATE_SECRET_SERVICE");
    if (!flag || std::string(flag) != "1") GTEST_SKIP() << "needs scripts/with-secret-service";
  }
};

TEST_F(InstanceE2ETest, ASecondStartFromAnotherRuntimeFolderIsRefusedAndTheFirstIsUntouched) {
  AppProcess app(json::object(), world);
  ASSERT_TRUE(app.start());
  const std::vector<fs::path> folders = {app.root() / "run", app.root() / "data", app.root() / "config",
                                         app.root() / "home"};
  const auto before = settledEntriesUnder(folders);

  testing::TempDir otherRuntime;
  auto second = app.runApp({}, {"XDG_RUNTIME_DIR=" + otherRuntime.path().string()});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "tovi-mac: Tovi is already running.\n");
  EXPECT_EQ(second.out, "");
  EXPECT_TRUE(fs::is_empty(otherRuntime.path()));
  EXPECT_EQ(entriesUnder(folders), before);

  EXPECT_EQ(app.status().value("connection", ""), "notConnected");
  EXPECT_EQ(app.stop(), 0);
}

TEST_F(InstanceE2ETest, AFifoAsTheLiveWorldNeverHangsTheApp) {
  AppProcess app(json::object(), world);
  const fs::path live = app.liveWorld();
  const std::string unreadable = "cannot read " + live.string() + ": it is not a regular file";
  {
    SCOPED_TRACE("while it runs");
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.pair()) << app.status();
    // Put in place at once, so no read finds the file missing first.
    fs::path fifo = live;
    fifo += ".fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::rename(fifo, live);
    // The picker reads the running apps on the main thread: the desktop stays as it was.
    auto picker = app.ctl({"picker"});
    EXPECT_EQ(picker.status, 0) << picker.err;
    EXPECT_NE(picker.out.find("Reminders"), std::string::npos) << picker.out;
    const auto lines = app.errorLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "tovi-mac: the world file " + live.string() +
                             " cannot be read, so the desktop stays as it was: " + unreadable),
              1);
    EXPECT_EQ(app.status().value("connection", ""), "connected");
    EXPECT_EQ(app.stop(), 0);
  }
  {
    SCOPED_TRACE("at its start");
    // runApp's own limit would end a start that hangs; a refusal comes at once.
    auto refused = app.runApp();
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tovi-mac: the world file " + live.string() +
                               " cannot be used: it is not a regular file; for a fresh copy of the bundle's world, "
                               "remove " +
                               live.string() + "\n");
    EXPECT_TRUE(fs::is_fifo(live));
  }
  // Nothing was left holding the app's place: without the FIFO it starts again.
  fs::remove(live);
  ASSERT_TRUE(app.start());
  EXPECT_EQ(app.stop(), 0);
}

}  // namespace
}  // namespace tovi
