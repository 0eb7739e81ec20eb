// tovictl against the running app: what the app did not do is refused (status 1, why on standard
// error), an unreadable payload never reaches it (status 2), and nothing is done either way.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kit/app_process.h"

namespace tovi {
namespace {

using nlohmann::json;
using testing::AppProcess;

// Reminders, and an app named like the picker's own "every-app" id.
const json world = json::parse(R"({
  "apps": [{"bundleId": "com.apple.reminders", "name": "Reminders", "pids": [4101]},
           {"bundleId": "com.example.every", "name": "every-app", "pids": [4102]}]
})");

struct Refusal {
  std::vector<std::string> args;
  int status;
  std::string why;  // a word of the reason on standard error
};

void expectRefused(const AppProcess& app, const std::vector<Refusal>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto run = app.ctl(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("tovictl: ") && run.err.find(c.why) != std::string::npos) << run.err;
  }
}

TEST(CtlE2ETest, TovictlRefusesWhatTheAppDidNotDo) {
  const char* flag = std::getenv("TOVI_PRIVATE_SECRET_SERVICE");
  if (!flag || std::string(flag) != "1") GTEST_SKIP() << "needs scripts/with-secret-service";
  AppProcess app(json::object(), world);
  ASSERT_TRUE(app.start());
  const auto deep = app.root() / "deep.json";
  { std::ofstream(deep) << "{\"a\":" << std::string(400000, '[') << std::string(400000, ']') << "}"; }

  expectRefused(app, {
                         {{"press", "setup", "connect", "on"}, 1, "not a switch"},
                         {{"hot-key", "control", "option", "command"}, 1, "needs the key"},
                         {{"open-url", "http://example.com/"}, 1, "ignored the link"},
                         {{"push", deep.string()}, 2, "nests deeper"},
                     });
  EXPECT_EQ(app.status().value("connection", ""), "notConnected");
  EXPECT_EQ(app.status().value("paused", true), false);

  ASSERT_TRUE(app.pair());
  const std::string both = "Allow every app (every-app), every-app (app:com.example.every)";
  expectRefused(app, {
                         {{"press", "picker", "every-app"}, 1, both},
                         {{"press", "menu", "every-app", "on"}, 1, both},
                     });
  auto picker = app.ctl({"picker"});
  EXPECT_NE(picker.out.find("[ ] Allow every app (every-app)\n"), std::string::npos) << picker.out;
  EXPECT_NE(picker.out.find("[ ] every-app (app:com.example.every)\n"), std::string::npos) << picker.out;
  // Each by a name only it has.
  EXPECT_EQ(app.ctl({"press", "picker", "app:com.example.every", "on"}).status, 0);
  EXPECT_EQ(app.ctl({"press", "picker", "Allow every app", "on"}).status, 0);
  EXPECT_EQ(app.stop(), 0);
}

}  // namespace
}  // namespace tovi
