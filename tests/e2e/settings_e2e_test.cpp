// The settings of the running program: what a person set is on disk when the app ends, however
// it is asked to end, and a settings file it cannot read starts it paused, said in one line.

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kit/app_process.h"
#include "kit/temp_dir.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::AppProcess;

const json world = json::parse(R"({
  "front": "com.apple.reminders",
  "apps": [{"bundleId": "com.apple.reminders", "name": "Reminders", "pids": [4101], "windows": []}]
})");

class SettingsE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* flag = std::getenv("TOVI_PRIVATE_SECRET_SERVICE");
    if (!flag || std::string(flag) != "1") GTEST_SKIP() << "needs scripts/with-secret-service";
  }
  static fs::path settingsFile(const AppProcess& app) {
    return app.root() / "config" / "com.quorvel.mac" / "defaults.json";
  }
  static std::vector<std::string> linesAbout(const AppProcess& app, const std::string& what) {
    auto all = app.errorLines();
    std::erase_if(all, [&what](const std::string& line) { return line.find(what) == std::string::npos; });
    return all;
  }
};

TEST_F(SettingsE2ETest, ASwitchPressedRightBeforeSigtermOrQuitIsKeptAcrossTheRestart) {
  AppProcess app(json::object(), world);
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.pair()) << app.status();

  // The app answers with the ticked row; the end comes at once.
  auto ticked = app.ctl({"press", "picker", "app:com.apple.reminders", "on"});
  ASSERT_EQ(ticked.status, 0) << ticked.out << ticked.err;
  EXPECT_EQ(app.stop(), 0);
  EXPECT_EQ(app.defaults().value("allowedApps", json()), json{"com.apple.reminders"}) << app.defaults();

  ASSERT_TRUE(app.start());
  ASSERT_TRUE(AppProcess::waitUntil([&] { return app.status().value("connection", "") == "connected"; }));
  auto paused = app.ctl({"press", "menu", "paused", "on"});
  ASSERT_EQ(paused.status, 0) << paused.out << paused.err;
  EXPECT_EQ(app.ctl({"quit"}).status, 0);
  EXPECT_EQ(app.wait(), 0);
  EXPECT_EQ(app.defaults().value("paused", false), true) << app.defaults();

  ASSERT_TRUE(app.start());
  EXPECT_EQ(app.status().value("paused", false), true);
  EXPECT_EQ(app.defaults().value("allowedApps", json()), json{"com.apple.reminders"});
  EXPECT_EQ(app.stop(), 0);
  EXPECT_EQ(linesAbout(app, "settings"), std::vector<std::string>{});
}

TEST_F(SettingsE2ETest, SettingsMadeWhileTheyCannotBeSavedAreSavedOnceTheyCanAndOutliveAKill) {
  using namespace std::chrono_literals;
  AppProcess app(json::object(), world);
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.pair()) << app.status();
  auto ticked = app.ctl({"press", "picker", "app:com.apple.reminders", "on"});
  ASSERT_EQ(ticked.status, 0) << ticked.out << ticked.err;
  ASSERT_TRUE(AppProcess::waitUntil([&] { return app.defaults().contains("allowedApps"); })) << app.defaults();

  // As root no mode bit stops a write: a folder where the file goes fails every save as a full
  // disk would, and taking it away lets them work again.
  const fs::path file = settingsFile(app);
  fs::remove(file);
  fs::create_directories(file / "in-the-way");
  for (const std::vector<std::string>& press : {std::vector<std::string>{"press", "menu", "paused", "on"},
                                                std::vector<std::string>{"press", "picker", "app:com.apple.reminders", "off"}}) {
    auto pressed = app.ctl(press);
    ASSERT_EQ(pressed.status, 0) << pressed.out << pressed.err;
  }
  ASSERT_TRUE(AppProcess::waitUntil([&] { return !linesAbout(app, "could not be saved").empty(); }));
  fs::remove_all(file);
  EXPECT_TRUE(AppProcess::waitUntil([&] { return app.defaults().value("paused", false); }, 30s)) << app.defaults();
  // The line that says so follows the write: a kill right after the file shows it may come first.
  EXPECT_TRUE(AppProcess::waitUntil([&] { return !linesAbout(app, "were saved").empty(); }));
  app.kill();

  ASSERT_TRUE(app.start());
  EXPECT_EQ(app.status().value("paused", false), true);
  EXPECT_EQ(app.defaults().value("allowedApps", json()), json::array());
  EXPECT_EQ(app.stop(), 0);
  const auto lines = linesAbout(app, "settings");
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind("tovi-mac: the settings could not be saved to " + file.string() + " (", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("; they are kept and saved again until it works"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "tovi-mac: the settings were saved to " + file.string() + " again");
}

TEST_F(SettingsE2ETest, ASettingsFileThatCannotBeReadStartsPausedWithOneLineAndIsKeptAside) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string why;
    std::function<bool(const fs::path&)> kept;  // the file moved aside is the one made
  };
  const std::string deep = R"({"paused": false, "everyApp": true, "deep": )" + std::string(300, '[') +
                           std::string(300, ']') + "}";
  const Case cases[] = {
      {"too deep", [&deep](const fs::path& file) { testing::writeAll(file, deep); }, "it nests deeper than 256 levels",
       [&deep](const fs::path& aside) { return testing::readAll(aside) == deep; }},
      // A FIFO would hold a reader until someone writes to it.
      {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "it is not a regular file",
       [](const fs::path& aside) { return fs::is_fifo(aside); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppProcess app(json::object(), world);
    const fs::path file = settingsFile(app);
    fs::create_directories(file.parent_path());
    c.make(file);

    ASSERT_TRUE(app.start()) << "the app did not answer";
    EXPECT_EQ(app.status().value("paused", false), true);
    // No first start: the login item is not registered anew.
    EXPECT_FALSE(fs::exists(app.root() / "config" / "autostart" / "tovi-mac.desktop"));
    EXPECT_EQ(app.stop(), 0);

    EXPECT_EQ(linesAbout(app, "defaults.json"),
              std::vector<std::string>{"tovi-mac: the settings file " + file.string() + " cannot be read (" + c.why +
                                       ") and is moved aside at the first save; Tovi starts paused, with no app "
                                       "allowed"});
    // The quit saved the pause in a new file and kept the old one beside it.
    EXPECT_EQ(app.defaults().value("paused", false), true) << app.defaults();
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
      if (entry.path().filename().string().starts_with("defaults.json.unreadable-")) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(c.kept(aside[0]));
  }
}

}  // namespace
}  // namespace tovi
