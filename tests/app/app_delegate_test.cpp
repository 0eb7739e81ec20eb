// The pause hot key test, the control socket's modifier names, and the delegate on the model rig:
// its launch tasks, the return link, quit requests and the update callbacks around a job.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_delegate.h"
#include "control_commands.h"
#include "kit/fake_updater.h"
#include "model_rig.h"

namespace tovi::testing {
namespace {

TEST(AppDelegateTest, OnlyExactlyControlOptionCommandPeriodPauses) {
  using namespace modifierFlag;
  const std::uint64_t chord = control | option | command;
  struct Case {
    const char* name;
    std::uint64_t flags;
    std::optional<std::string> characters;
    bool pauses;
  };
  const Case cases[] = {
      {"the chord", chord, ".", true},
      {"device-dependent bits are ignored", chord | 0x0108, ".", true},
      {"caps lock", chord | capsLock, ".", false},
      {"shift", chord | shift, ".", false},
      {"the keypad's period", chord | numericPad, ".", false},
      {"function", chord | function, ".", false},
      {"without command", control | option, ".", false},
      {"another key", chord, ",", false},
      {"no characters", chord, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isPauseHotKey(KeyDown{c.flags, c.characters}), c.pauses);
  }
}

TEST(AppDelegateTest, HotKeyRequestsNameTheirModifiers) {
  EXPECT_EQ(modifierFlags(Json{"control", "option", "command"}),
            modifierFlag::control | modifierFlag::option | modifierFlag::command);
  EXPECT_EQ(modifierFlags(Json::array()), 0u);
  EXPECT_EQ(modifierFlags(Json{"control", "hyper"}), std::nullopt);
  EXPECT_EQ(modifierFlags(Json{"control", 3}), std::nullopt);
  EXPECT_EQ(modifierFlags(Json("control")), std::nullopt);
}

TEST(AppDelegateTest, TheUrlHandlerEntryQuotesTheClientsPath) {
  auto entry = urlHandlerEntry("/home/a b/Tovi.app/Contents/MacOS/tovictl");
  EXPECT_NE(entry.find("Exec=\"/home/a b/Tovi.app/Contents/MacOS/tovictl\" open-url %u\n"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/tovi-mac;\n"), std::string::npos);
  EXPECT_NE(urlHandlerEntry("/x/100%$/tovictl").find("Exec=\"/x/100%%\\\\$/tovictl\""), std::string::npos);
}

// The Exec key's arguments as a desktop reads them: the string escapes of the value first, then
// the quoting of each argument, then "%%" in an argument; nullopt where the entry breaks a rule.
std::optional<std::vector<std::string>> execArguments(const std::string& entry) {
  auto start = entry.find("\nExec=");
  if (start == std::string::npos) return std::nullopt;
  start += 6;
  const std::string raw = entry.substr(start, entry.find('\n', start) - start);
  std::string value;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      value += raw[i];
      continue;
    }
    if (++i == raw.size()) return std::nullopt;
    switch (raw[i]) {
      case 's': value += ' '; break;
      case 'n': value += '\n'; break;
      case 't': value += '\t'; break;
      case 'r': value += '\r'; break;
      case '\\': value += '\\'; break;
      default: return std::nullopt;
    }
  }
  std::vector<std::string> args;
  std::optional<std::string> arg;
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\') {
        if (++i == value.size() || std::string_view("\"`$\\").find(value[i]) == std::string_view::npos) {
          return std::nullopt;
        }
        *arg += value[i];
      } else {
        *arg += c;
      }
    } else if (c == ' ') {
      if (arg) args.push_back(*arg);
      arg.reset();
    } else if (c == '"') {
      if (arg) return std::nullopt;  // a quoted argument is quoted whole
      arg.emplace();
      quoted = true;
    } else if (std::string_view("\t\n'\\><~|&;$*?#()`").find(c) != std::string_view::npos) {
      return std::nullopt;  // reserved outside quotes
    } else {
      if (!arg) arg.emplace();
      *arg += c;
    }
  }
  if (quoted) return std::nullopt;
  if (arg) args.push_back(*arg);
  for (auto& a : args) {
    std::string plain;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') ++i;
      plain += a[i];
    }
    if (a != "%u") a = plain;
  }
  return args;
}

TEST(AppDelegateTest, TheUrlHandlerEntryGivesTheClientsPathBack) {
  const std::vector<std::string> paths = {
      "/home/a b/Tovi.app/Contents/MacOS/tovictl",
      R"(/home/a\b/$HOME/Tovi.app/Contents/MacOS/tovictl)",
      R"(/x/"q" `c` 100%/\\ $/tovictl)",
      "/x/line\nbreak\tand tab/tovictl",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    auto entry = urlHandlerEntry(path);
    EXPECT_EQ(std::count(entry.begin(), entry.end(), '\n'), 7);  // the path makes no line of its own
    EXPECT_EQ(execArguments(entry), (std::vector<std::string>{path, "open-url", "%u"}));
  }
  // One backslash in the path is four in the file; a dollar sign is two and the dollar.
  EXPECT_NE(urlHandlerEntry(R"(/a\b/$x/tovictl)").find(R"(Exec="/a\\\\b/\\$x/tovictl" open-url %u)"),
            std::string::npos);
}

using namespace std::chrono_literals;

constexpr const char* credentialText = "cred-1";
constexpr const char* jobId = "11111111-1111-4111-8111-111111111111";

// An app model and its delegate. The bundle names an update feed, so the delegate makes a fake
// updater when it is first read.
class DelegateRig : public ModelParts {
 public:
  DelegateRig() {
    writeInfo(Json{{"ToviAppURL", server.base() + "/"}, {updateFeedKey, "https://updates.example/feed"}});
    deps.makeUpdater = updaters.maker();
  }

  // The model, its start-up not yet run, and the delegate.
  void make() {
    auto made = AppModel::make(deps);
    model = std::get<std::shared_ptr<AppModel>>(made);
    AppDelegate::Hooks hooks;
    hooks.showSetup = [this] { ++setupShown; };
    hooks.activate = [this] { ++activations; };
    delegate = AppDelegate::make(model, std::move(hooks));
  }

  // A paired Mac that may use every app, its start-up done.
  void startPaired() {
    storeCredential(credentialText);
    defaults->stage({{"everyApp", Json(true)}});
    make();
    settle();
  }

  FakeUpdater& updater() {
    delegate->updater();
    return *updaters.made;
  }

  Json push(Json command) {
    command["to"] = macAddressee(credentialText);
    command["v"] = 4;
    return Json{{"command", std::move(command)}, {"receipt", "rcpt-1"}};
  }

  // A job that waits on a question nobody answers, handed over as the platform does.
  bool startJob() {
    server.reply("POST", "/tovi/mac/turn",
                 HttpReply{200, R"({"status":"question","askId":"ask-1","question":"Go on?"})"});
    delegate->didReceiveRemoteNotification(
        push({{"id", jobId}, {"type", "job"}, {"expiresAt", clock.wallMillis() + 600000}}));
    return clock.runUntil(io, [this] { return model->working(); });
  }
  // Lets the job wait through a few of its polls.
  void wait(Duration d) {
    auto until = clock.elapsed() + d;
    clock.runUntil(io, [&] { return clock.elapsed() >= until; });
  }
  bool stopJob() {
    delegate->didReceiveRemoteNotification(push({{"id", jobId}, {"type", "stop"}}));
    return clock.runUntil(io, [this] { return !model->working(); });
  }

  std::size_t requests(const std::string& method, const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.method == method && r.path == path;
    return n;
  }

  FakeUpdaterMaker updaters;
  std::shared_ptr<AppModel> model;
  std::shared_ptr<AppDelegate> delegate;
  int setupShown = 0;
  int activations = 0;
};

class DelegateTest : public ::testing::Test, public DelegateRig {};

TEST_F(DelegateTest, AQuitIsPutOffOnlyDuringAJobWithAnUpdateInstalling) {
  using Reply = AppDelegate::TerminateReply;
  startPaired();
  std::vector<bool> replies;
  auto reply = [&replies](bool terminate) { replies.push_back(terminate); };

  EXPECT_EQ(delegate->applicationShouldTerminate(reply), Reply::now);  // no job, no update
  delegate->willInstall(UpdateItem{"2.0"});
  EXPECT_EQ(delegate->applicationShouldTerminate(reply), Reply::now);  // an update, no job
  delegate->sessionWillFinish();
  ASSERT_TRUE(startJob());
  EXPECT_EQ(delegate->applicationShouldTerminate(reply), Reply::now);  // a job, no update

  delegate->willInstall(UpdateItem{"2.0"});
  EXPECT_EQ(delegate->applicationShouldTerminate(reply), Reply::later);
  wait(90s);
  EXPECT_TRUE(model->working());
  EXPECT_TRUE(replies.empty());
  ASSERT_TRUE(stopJob());
  EXPECT_EQ(replies, std::vector<bool>{true});  // still installing: terminate
}

// An update session that ends while the job runs answers the put-off quit with "don't terminate",
// and drops the update it held and the relaunch it postponed.
TEST_F(DelegateTest, AnUpdateSessionEndingDuringAJobDropsWhatItHeld) {
  struct Case {
    const char* name;
    std::function<void(AppDelegate&)> end;
  };
  const Case cases[] = {
      {"the session finishes", [](AppDelegate& d) { d.sessionWillFinish(); }},
      {"the cycle finishes", [](AppDelegate& d) { d.didFinishCycle(UpdateCheck::updatesInBackground, "offline"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DelegateRig t;
    t.startPaired();
    auto& fake = t.updater();
    ASSERT_TRUE(t.startJob());
    std::vector<bool> replies;
    t.delegate->willShowUpdate(false, UpdateItem{"2.0"}, UpdateUserState{});
    EXPECT_TRUE(fake.askRelaunch());
    t.delegate->willInstall(UpdateItem{"2.0"});
    EXPECT_EQ(t.delegate->applicationShouldTerminate([&replies](bool terminate) { replies.push_back(terminate); }),
              AppDelegate::TerminateReply::later);
    c.end(*t.delegate);
    EXPECT_FALSE(t.model->updates().installing());
    ASSERT_TRUE(t.stopJob());
    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_EQ(fake.checks(), 0);
    EXPECT_EQ(fake.relaunches(), 0);
  }
}

TEST_F(DelegateTest, TheUpdaterIsMadeOnceOnItsFirstReadAndOnlyWithAFeed) {
  struct Case {
    const char* name;
    std::optional<Json> feed;
    bool made;
  };
  const Case cases[] = {
      {"a feed", Json("https://updates.example/feed"), true},
      {"any value", Json(false), true},
      {"no key", std::nullopt, false},
      {"null", Json(nullptr), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DelegateRig t;
    Json info{{"ToviAppURL", t.server.base() + "/"}};
    if (c.feed) info[updateFeedKey] = *c.feed;
    t.writeInfo(info);
    t.startPaired();
    t.delegate->applicationDidFinishLaunching();
    t.settle();
    EXPECT_EQ(t.updaters.calls, 0);  // nothing at launch reads it
    auto first = t.delegate->updater();
    EXPECT_EQ(first != nullptr, c.made);
    EXPECT_EQ(t.delegate->updater(), first);
    EXPECT_EQ(t.updaters.calls, c.made ? 1 : 0);
    if (c.made) {
      EXPECT_EQ(t.updaters.made->delegate(), t.delegate);
    }
  }
}

TEST_F(DelegateTest, UpdateCallbacksWithNoJobActAtOnce) {
  startPaired();
  auto& fake = updater();
  EXPECT_TRUE(delegate->remindsGently());
  EXPECT_TRUE(delegate->showsScheduledUpdate(UpdateItem{"2.0"}, false));
  delegate->willShowUpdate(true, UpdateItem{"2.0"}, UpdateUserState{});
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(fake.checks(), 0);  // the update interface shows it itself
  delegate->willShowUpdate(false, UpdateItem{"2.0"}, UpdateUserState{});
  EXPECT_EQ(fake.checks(), 1);
  EXPECT_FALSE(fake.askRelaunch());  // the framework relaunches at once itself
  EXPECT_EQ(fake.relaunches(), 0);
  delegate->willInstall(UpdateItem{"2.0"});
  EXPECT_TRUE(model->updates().installing());
  delegate->willShowModalAlert();
  EXPECT_FALSE(model->updates().installing());
  EXPECT_EQ(activations, 2);
}

TEST_F(DelegateTest, UpdateCallbacksDuringAJobWaitForItsEnd) {
  startPaired();
  auto& fake = updater();
  ASSERT_TRUE(startJob());
  EXPECT_FALSE(delegate->showsScheduledUpdate(UpdateItem{"2.0"}, true));
  delegate->willShowUpdate(true, UpdateItem{"2.0"}, UpdateUserState{});
  delegate->willShowUpdate(false, UpdateItem{"2.0"}, UpdateUserState{});
  EXPECT_TRUE(fake.askRelaunch());
  delegate->willInstall(UpdateItem{"2.0"});
  delegate->willShowModalAlert();
  EXPECT_FALSE(model->updates().installing());
  wait(90s);
  EXPECT_EQ(activations, 0);  // nothing comes to the front during a job
  EXPECT_EQ(fake.checks(), 0);
  EXPECT_EQ(fake.relaunches(), 0);

  ASSERT_TRUE(stopJob());
  EXPECT_EQ(fake.checks(), 1);  // the held update is shown now
  EXPECT_EQ(fake.relaunches(), 1);
  EXPECT_TRUE(delegate->showsScheduledUpdate(UpdateItem{"2.0"}, true));
}

// The launch tasks start after applicationDidFinishLaunching returns; the setup window waits for
// the credential to be read (slowly here), so a paired Mac with setup done never sees it.
TEST_F(DelegateTest, LaunchChecksThePairingAndOpensSetupOnlyWhenUnfinishedAndNeverSeen) {
  struct Case {
    const char* name;
    bool paired;
    std::optional<Json> seen;
    int shown;
  };
  const Case cases[] = {
      {"unfinished, never seen", false, std::nullopt, 1},
      {"unfinished, seen false", false, Json(false), 1},
      {"unfinished, seen not a boolean", false, Json("yes"), 1},
      {"unfinished, seen", false, Json(true), 0},
      {"done once the credential is read", true, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DelegateRig t;
    t.defaults->stage({{"everyApp", Json(true)}});
    if (c.seen) t.defaults->stage({{"setupSeen", *c.seen}});
    if (c.paired) t.storeCredential(credentialText);
    t.keychain->hold = 20ms;
    t.desktop->setTrusted(false);
    t.make();
    t.desktop->setTrusted(true);
    EXPECT_FALSE(t.model->accessibility());

    t.delegate->applicationDidFinishLaunching();
    EXPECT_EQ(t.setupShown, 0);
    t.settle();
    EXPECT_TRUE(t.model->accessibility());
    EXPECT_EQ(t.setupShown, c.shown);
    EXPECT_EQ(t.requests("GET", "/tovi/mac/device"), c.paired ? 1u : 0u);
    EXPECT_EQ(t.model->connection(), c.paired ? Connection::connected : Connection::notConnected);
  }
}

TEST_F(DelegateTest, AReturnLinkIsClaimedAndAnythingElseIgnored) {
  const std::string code(43, 'a');
  struct Case {
    std::string name;
    std::string text;
    bool claims;
  };
  const Case cases[] = {
      {"a return link", "tovi-mac://paired?code=" + code, true},
      {"nothing", "", false},
      {"no address", "not an address", false},
      {"another host", "tovi-mac://other?code=" + code, false},
      {"a web page", "https://tovi.example/paired?code=" + code, false},
      {"a short code", "tovi-mac://paired?code=" + code.substr(1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DelegateRig t;
    t.make();
    t.settle();
    t.model->connect();
    t.server.reply("POST", "/tovi/mac/pair", HttpReply{200, R"({"computerId": "mac-1", "credential": "tok-1"})"});
    t.delegate->handleURL(c.text);
    t.settle();
    EXPECT_EQ(t.requests("POST", "/tovi/mac/pair"), c.claims ? 1u : 0u);
    EXPECT_EQ(t.model->connection(), c.claims ? Connection::connected : Connection::connecting);
    EXPECT_EQ(t.stored(), c.claims ? std::optional<std::string>("tok-1") : std::nullopt);
    EXPECT_EQ(t.model->message(), std::nullopt);
  }
}

}  // namespace
}  // namespace tovi::testing
