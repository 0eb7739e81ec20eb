/*
 * Drives an AppModel through start-up, settings, setup and credential storage, mostly against the
 * fake store, login item, desktop, driver, Keychain and clock of its rig. Values a start should
 * read are staged before start(); after that a test calls setters and looks at what the fakes
 * recorded. Setters change the model at once, while saves, login item changes and other queued
 * work are checked after settle() or an await has let them run. Tests that need a warm-up read
 * still in flight call AppModel::make themselves, because start() returns with the warm-up done.
 */
#include "app_model.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>

#include "model_rig.h"
#include "model_texts.h"
#include "kit/temp_dir.h"
#include "linux/defaults_file.h"

namespace tovi {
namespace {

using testing::ModelRig;
using Access = AppModelAccess;

// Adds nothing to the rig and gives the suite its name. gtest builds a new fixture for each test,
// so values staged in one test are gone in the next.
class AppModelTest : public ModelRig {};

// A refused start comes back as a StartFailure in the variant, not as an exception. The last part
// writes a usable https address before it takes the data folder away, so the second message can
// only come from the folder check.
TEST_F(AppModelTest, StartUpStopsWithoutAUsableAddressOrADataFolder) {
  struct Case {
    std::string name;
    // nullopt writes no Info.json at all, while an empty object writes a file that lacks the key.
    std::optional<Json> info;
    std::string_view message;
  };
  const Case cases[] = {
      {"no Info.json", std::nullopt, model_texts::noServerAddress},
      {"no key", Json::object(), model_texts::noServerAddress},
      {"not text", Json{{"ToviAppURL", 7}}, model_texts::noServerAddress},
      {"not a URL", Json{{"ToviAppURL", "not an address"}}, model_texts::noServerAddress},
      {"http elsewhere", Json{{"ToviAppURL", "http://example.com/"}}, model_texts::noServerAddress},
  };
  for (const auto& c : cases) {
    // Clears what the rig or the case before may have left; otherwise a case without info would
    // read an older address. A file that is already missing is no error for remove.
    std::filesystem::remove(bundle / "Contents" / "Info.json");
    if (c.info) writeInfo(*c.info);
    auto made = AppModel::make(deps);
    ASSERT_TRUE(std::holds_alternative<AppModel::StartFailure>(made)) << c.name;
    EXPECT_EQ(std::get<AppModel::StartFailure>(made).message, c.message) << c.name;
  }
  writeInfo(Json{{"ToviAppURL", "https://tovi.example/"}});
  deps.dataFolder.reset();
  auto made = AppModel::make(deps);
  ASSERT_TRUE(std::holds_alternative<AppModel::StartFailure>(made));
  EXPECT_EQ(std::get<AppModel::StartFailure>(made).message, model_texts::noDataFolder);
  // A refused start leaves no trace: a first launch would have registered the login item and
  // stored opensAtLogin.
  EXPECT_TRUE(loginItem->registers == 0 && defaults->value("opensAtLogin") == std::nullopt);
}

TEST_F(AppModelTest, StartUpReadsSettingsAndPlacesTheDesktopTool) {
  defaults->stage({{"allowedApps", Json{"com.apple.Notes", "com.apple.reminders"}},
                   {"everyApp", Json(true)},
                   {"paused", Json(true)},
                   {"opensAtLogin", Json(true)}});
  // Taken away before the start, so the model has to ask the desktop for its accessibility value.
  desktop->setTrusted(false);
  auto model = start();
  EXPECT_EQ(model->allowed(), (std::set<std::string>{"com.apple.Notes", "com.apple.reminders"}));
  EXPECT_TRUE(model->everyApp());
  EXPECT_TRUE(model->paused());
  EXPECT_FALSE(model->accessibility());
  EXPECT_EQ(model->connection(), Connection::notConnected);
  EXPECT_EQ(model->message(), std::nullopt);
  // The tool is placed once. Its two executables come from the app bundle and its state folder
  // from the data folder, so the two roots must not be mixed up.
  ASSERT_EQ(places.size(), 1u);
  auto tool = bundle / "Contents" / "Helpers" / "agent-desktop";
  EXPECT_EQ(places[0].executable, tool / "agent-desktop");
  EXPECT_EQ(places[0].helper, tool / "agent-desktop-macos-helper");
  EXPECT_EQ(places[0].state, dir / "data" / "com.quorvel.mac" / "agent-desktop");
  EXPECT_EQ(places[0].timeout, 20);
  // This start resets the driver once. Tests that count later resets therefore take their base
  // after start().
  EXPECT_EQ(driver->resets, 1);
  // The start leaves the runner unbuilt, even with everyApp stored as on; the pausing and setup
  // tests find it built after their setters have run.
  EXPECT_FALSE(Access::runnerBuilt(*model));
}

// With no opensAtLogin in the store this counts as a first launch: the model writes true and
// registers the item once. The check reads saved(), so the value has to be written and not just
// staged.
TEST_F(AppModelTest, FirstLaunchStoresOpensAtLoginAndRegistersTheItem) {
  auto model = start();
  EXPECT_TRUE(model->opensAtLogin());
  EXPECT_EQ(defaults->saved().at("opensAtLogin"), Json(true));
  EXPECT_EQ(loginItem->registers, 1);
}

// Once a value is stored, the login item decides what the model shows. A stored true with an item
// that still requires approval shows false, and a stored false with an enabled item shows true.
TEST_F(AppModelTest, LaterLaunchShowsTheItemsLiveStateNotTheStoredValue) {
  defaults->stage({{"opensAtLogin", Json(true)}});
  loginItem->now = LoginItemStatus::requiresApproval;
  EXPECT_FALSE(start()->opensAtLogin());

  defaults->stage({{"opensAtLogin", Json(false)}});
  loginItem->now = LoginItemStatus::enabled;
  auto model = start();
  EXPECT_TRUE(model->opensAtLogin());
  // Showing the live state must neither write it back nor touch the item, so the stored false
  // stays beside the shown true.
  EXPECT_EQ(defaults->value("opensAtLogin"), Json(false));
  EXPECT_EQ(loginItem->registers + loginItem->unregisters, 0);
}

// Each case builds its own ModelParts instead of sharing a fixture, so every bad file gets a
// separate folder and login item. The first start must fall back to the strictest settings, and
// the second must find that fallback on disk.
TEST(AppModelSettingsFile, AnUnreadableFileStartsPausedKeepsTheFirstStartAndIsMovedAsideAtTheFirstSave) {
  namespace fs = std::filesystem;
  // Each file says every app is allowed and nothing is paused, but cannot be read.
  const std::string said = R"({"everyApp": true, "paused": false, "opensAtLogin": true, "allowedApps": ["com.apple.Notes"])";
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string why;
  };
  // The returned writer keeps its own copy of the text, since it runs after the string passed in
  // here is gone.
  const auto text = [](std::string t) { return [t](const fs::path& file) { testing::writeAll(file, t); }; };
  // The FIFO has no writer, so opening it for a plain blocking read would wait forever; its type
  // has to be looked at first. The deep case holds 300 nested arrays in a well-formed object, so
  // only the 256-level limit can refuse it.
  const Case cases[] = {
      {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "it is not a regular file"},
      {"a folder", [](const fs::path& file) { fs::create_directory(file); }, "it is not a regular file"},
      {"too deep", text(said + R"(, "deep": )" + std::string(300, '[') + std::string(300, ']') + "}"),
       "it nests deeper than 256 levels"},
      {"not JSON", text(said), "it is not JSON"},
      {"not an object", text("[" + said + "}]"), "it holds no JSON object"},
      {"bad UTF-8", text(said + ", \"name\": \"\xff\"}"), "it is not valid UTF-8"},
      // The parser alone stops at the NUL and reads the good object before it.
      {"a trailing NUL", text(said + "}" + std::string(1, '\0') + "garbage"), "it holds a NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> told;
    testing::ModelParts parts;
    const fs::path file = parts.dir / "config" / "defaults.json";
    fs::create_directories(file.parent_path());
    c.make(file);
    // Set before the start, which is when the line is reported. The callback refers to told, which
    // is declared ahead of parts and the model and so outlives both.
    parts.deps.report = [&told](std::string_view line) { told.emplace_back(line); };
    parts.deps.defaults = std::make_shared<DefaultsFile>(file);

    auto model = parts.start();
    EXPECT_TRUE(model->paused());
    EXPECT_FALSE(model->everyApp());
    EXPECT_TRUE(model->allowed().empty());
    // No first start: the login item stays as the person left it.
    EXPECT_FALSE(model->opensAtLogin());
    EXPECT_EQ(parts.loginItem->registers, 0);
    EXPECT_EQ(told, std::vector<std::string>{"the settings file " + file.string() + " cannot be read (" + c.why +
                                             ") and is moved aside at the first save; Tovi starts paused, with no "
                                             "app allowed"});
    EXPECT_TRUE(fs::exists(fs::symlink_status(file)));  // untouched until a save

    // This tick causes the first save, and with it the move of the unreadable file.
    model->setAllowed("com.apple.reminders", true);
    parts.settle();
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
      if (entry.path().filename().string().starts_with("defaults.json.unreadable-")) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    // The entry moved aside keeps its type, which shows that the FIFO or folder itself was renamed
    // and not replaced by a regular file.
    EXPECT_EQ(fs::symlink_status(aside[0]).type(), c.name == "a FIFO"     ? fs::file_type::fifo
                                                   : c.name == "a folder" ? fs::file_type::directory
                                                                          : fs::file_type::regular);

    // The next start finds what this one decided: paused, no first start, the app ticked since.
    parts.deps.defaults = std::make_shared<DefaultsFile>(file);
    model = parts.start();
    EXPECT_TRUE(model->paused());
    EXPECT_EQ(model->allowed(), std::set<std::string>{"com.apple.reminders"});
    EXPECT_EQ(parts.loginItem->registers, 0);
    // Still the one line from the first start: the second start read a good file and had nothing
    // to report.
    EXPECT_EQ(told.size(), 1u);
  }
}

// saveBeforeQuit answers whether the staged values reached the store. A failure also reports one
// line, while a success reports nothing.
TEST_F(AppModelTest, AQuitSavesWhatIsStagedAndSaysWhenItCannot) {
  std::vector<std::string> told;
  deps.report = [&told](std::string_view line) { told.emplace_back(line); };
  auto model = start();
  // The failing round has to come first. After a working save the store would hold allowedApps,
  // and its absence could no longer show that a save failed.
  for (bool failing : {true, false}) {
    SCOPED_TRACE(failing ? "the save fails" : "the save works");
    told.clear();
    defaults->failSaves(failing);
    // Staged as the settings' setters stage them, with no save run since.
    defaults->stage({{"paused", Json(true)}, {"allowedApps", Json{"com.apple.reminders"}}});
    EXPECT_EQ(await(model->saveBeforeQuit(seconds(5))), !failing);
    EXPECT_EQ(clock.sleepers(), 0u) << "the store tries again after the quit's own save";
    EXPECT_EQ(defaults->saved().contains("allowedApps"), !failing);
    EXPECT_EQ(told, failing ? std::vector<std::string>{"the settings could not be saved before the end; the latest "
                                                       "changes are lost"}
                            : std::vector<std::string>{});
  }
}

TEST_F(AppModelTest, SettingsMadeWhileSavesFailReachTheDiskOnceTheyWorkWithNoChangeBetween) {
  using namespace std::chrono_literals;
  // The stored tick gives the later untick something to remove, and the stored opensAtLogin keeps
  // this from being a first launch with writes of its own.
  defaults->stage({{"allowedApps", Json{"com.apple.reminders"}}, {"opensAtLogin", Json(true)}});
  auto model = start();
  defaults->failSaves(true);
  const auto failedAt = clock.elapsed();
  // Both setters run at the same virtual instant, so their failed saves count together as the try
  // at 0 s.
  model->setPaused(true);
  model->setAllowed("com.apple.reminders", false);

  // Tried again after 1 s, then twice the last pause, at most 60 s apart.
  std::vector<Duration> tries;
  int saves = defaults->saves();
  // The condition doubles as a recorder: when the save count has changed it notes the time, but
  // only once per instant. It ends the run at 150 s, between the tries at 123 s and 183 s.
  clock.runUntil(io, [&] {
    const auto at = clock.elapsed() - failedAt;
    if (defaults->saves() != saves && (tries.empty() || tries.back() != at)) tries.push_back(at);
    saves = defaults->saves();
    return clock.elapsed() >= failedAt + 150s;
  });
  // The pauses between these times are 1, 2, 4, 8, 16, 32 and 60 s. Doubling 32 would give 64,
  // which is over the limit, so the last try comes at 63 + 60 = 123.
  EXPECT_EQ(tries, (std::vector<Duration>{0s, 1s, 3s, 7s, 15s, 31s, 63s, 123s}));
  EXPECT_FALSE(defaults->saved().contains("paused"));

  defaults->failSaves(false);
  settle();  // ends: once a save works nothing is tried again
  // Turning saves back on does not itself start one. The try already waiting runs 60 s after the
  // last, at 123 + 60 = 183.
  EXPECT_EQ(clock.elapsed() - failedAt, 183s);
  EXPECT_EQ(defaults->saved().at("paused"), Json(true));
  // Unticking the last app stores an empty list, whereas clearTicks removes the key altogether.
  EXPECT_EQ(defaults->saved().at("allowedApps"), Json::array());
  EXPECT_TRUE(model->paused());
}

TEST_F(AppModelTest, OpensAtLoginSetterWritesAndMakesTheItemFollow) {
  defaults->stage({{"opensAtLogin", Json(false)}});
  auto model = start();
  model->setOpensAtLogin(false);  // the item is not enabled: nothing to undo
  settle();
  EXPECT_EQ(loginItem->unregisters, 0);
  EXPECT_EQ(defaults->saved().at("opensAtLogin"), Json(false));
  // Three changes are queued with no settle between them. From an item that is not enabled they
  // run as register, unregister, register, which gives the two and one counted below; another
  // order could leave the item off.
  model->setOpensAtLogin(true);
  model->setOpensAtLogin(false);
  model->setOpensAtLogin(true);
  settle();
  EXPECT_EQ(loginItem->now, LoginItemStatus::enabled);  // the changes ran in order
  EXPECT_EQ(loginItem->registers, 2);
  EXPECT_EQ(loginItem->unregisters, 1);
}

// An observer runs before the new value is in place and so sees the old one: false at the first
// setPaused(true), true at the second. The second call is told too, although it changes nothing.
TEST_F(AppModelTest, ObserversAreToldBeforeEachSet) {
  auto model = start();
  std::vector<std::pair<AppModel::Field, bool>> told;  // the field and the paused value seen then
  auto subscription = model->subscribe([&](AppModel::Field f) { told.emplace_back(f, model->paused()); });
  model->setPaused(true);
  model->setPaused(true);
  model->setMessage("m");
  EXPECT_EQ(told, (std::vector<std::pair<AppModel::Field, bool>>{
                      {AppModel::Field::paused, false}, {AppModel::Field::paused, true}, {AppModel::Field::message, true}}));
  // After the cancel a further set adds no entry, so the count stays at three.
  subscription.cancel();
  model->setWorking(true);
  EXPECT_EQ(told.size(), 3u);
}

// Turning the pause on resets the driver even when it is on already, so two calls give two resets.
// Turning it off writes the value but resets nothing.
TEST_F(AppModelTest, PausingAlwaysWritesAndResetsEveryTimeItIsTurnedOn) {
  auto model = start();
  int before = driver->resets;
  model->setPaused(true);
  model->setPaused(true);
  settle();
  EXPECT_EQ(driver->resets - before, 2);
  EXPECT_TRUE(Access::runnerBuilt(*model));
  EXPECT_EQ(defaults->saved().at("paused"), Json(true));
  model->setPaused(false);
  settle();
  EXPECT_EQ(driver->resets - before, 2);
  EXPECT_EQ(defaults->saved().at("paused"), Json(false));
}

TEST_F(AppModelTest, TicksAreWrittenWholeAndClearedWithEveryApp) {
  auto model = start();
  model->setAllowed("com.apple.Notes", true);
  model->setAllowed("com.apple.reminders", true);
  model->setAllowed("com.apple.Notes", false);
  model->setEveryApp(true);
  settle();
  EXPECT_EQ(defaults->saved().at("allowedApps"), Json{"com.apple.reminders"});
  EXPECT_EQ(defaults->saved().at("everyApp"), Json(true));

  // Taken after the settle above, so resets caused by the ticks are not counted as part of the
  // clearing.
  int before = driver->resets;
  Access::clearTicks(*model);
  settle();
  EXPECT_TRUE(model->allowed().empty());
  EXPECT_FALSE(model->everyApp());
  EXPECT_EQ(defaults->saved().at("everyApp"), Json(false));
  // Clearing treats the two settings differently: everyApp is stored as false, while allowedApps
  // disappears from the store.
  EXPECT_FALSE(defaults->saved().contains("allowedApps"));
  EXPECT_EQ(driver->resets - before, 1);
}

// A missing Dock icon alone does not drop an app, as com.example.helper shows. This list also
// keeps the blocked Terminal and is not sorted by name; choosableApps leaves out blocked apps and
// sorts.
TEST_F(AppModelTest, RunningAppsSkipThoseThatShowNothing) {
  auto model = start();
  auto apps = model->runningApps();
  std::vector<std::string> ids;
  for (const auto& app : apps) ids.push_back(app.bundleId);
  EXPECT_EQ(ids, (std::vector<std::string>{"com.apple.reminders", "com.apple.Notes", "com.example.helper",
                                           "com.apple.Terminal", "com.apple.Safari"}));
  EXPECT_FALSE(apps[2].inDock);
  EXPECT_TRUE(apps[0].inDock);
}

TEST_F(AppModelTest, ChoosableAppsAddTickedAppsAndSortByName) {
  auto model = start();
  model->setAllowed("com.example.Zebra", true);   // not running: named by its id
  model->setAllowed("com.apple.Terminal", true);  // blocked, ticked or not
  model->setAllowed("not a bundle id", true);     // malformed
  model->setAllowed("com.apple.Notes", true);     // running: listed once
  // An app that quits and launches again must be listed once, under its name and not its id.
  desktop->quit("com.apple.reminders");
  desktop->launch("com.apple.reminders");
  // The order ignores case: by plain bytes, Reminders and Safari would come before
  // com.example.Zebra and notes. The running helper, which has no Dock icon and no tick, is left
  // out.
  std::vector<RunningApp> expected = {
      {"com.example.Zebra", "com.example.Zebra", true},
      {"com.apple.Notes", "notes", true},
      {"com.apple.reminders", "Reminders", true},
      {"com.apple.Safari", "Safari", true},
  };
  EXPECT_EQ(model->choosableApps(), expected);
}

// The step follows the current state after each setter, in the order connect, accessibility, apps.
// nullopt means that nothing is left to do.
TEST_F(AppModelTest, SetupStepFollowsConnectionTrustAndUsableApps) {
  auto model = start();
  EXPECT_EQ(model->setupStep(), SetupStep::connect);
  model->setConnection(Connection::connected);
  model->setAccessibility(false);
  EXPECT_EQ(model->setupStep(), SetupStep::accessibility);
  model->setAccessibility(true);
  model->setAllowed("com.apple.Terminal", true);
  EXPECT_EQ(model->setupStep(), SetupStep::apps);  // only a blocked app is ticked
  EXPECT_TRUE(Access::runnerBuilt(*model));
  // Either switch is enough for the last step: every app allowed, or one ticked app that is not
  // blocked.
  model->setEveryApp(true);
  EXPECT_EQ(model->setupStep(), std::nullopt);
  model->setEveryApp(false);
  model->setAllowed("com.apple.Notes", true);
  EXPECT_EQ(model->setupStep(), std::nullopt);
}

TEST_F(AppModelTest, AccessibilitySettingsAskAndOpenThePane) {
  auto model = start();
  desktop->setTrusted(false);
  // Set against what the desktop says, so the false below proves that opening the settings asked
  // the desktop again.
  model->setAccessibility(true);
  model->openAccessibilitySettings();
  settle();
  EXPECT_FALSE(model->accessibility());
  EXPECT_EQ(desktop->openedAddresses(), std::vector<std::string>{std::string(model_texts::accessibilitySettings)});
}

TEST_F(AppModelTest, WarmUpConnectsWithAStoredCredential) {
  storeCredential("tok-1");
  auto model = start();
  EXPECT_EQ(model->connection(), Connection::connected);
  // The warm-up is already over here, and waiting for it must still return at once instead of
  // hanging.
  await(model->loaded());
}

TEST_F(AppModelTest, WarmUpLeavesAPairingStartedMeanwhile) {
  storeCredential("tok-1");
  // The held Keychain call keeps the warm-up read unanswered while connect() runs. When the read
  // then finds tok-1, it must not turn connecting into connected.
  keychain->hold = std::chrono::milliseconds(20);
  auto made = AppModel::make(deps);
  auto model = std::get<std::shared_ptr<AppModel>>(made);
  model->connect();
  bool loaded = false;
  // The model is passed as a parameter because a coroutine copies its parameters into its own
  // frame. Captures would live in the lambda object, which is gone at the end of this statement.
  spawnDetached(io.get_executor(), [](std::shared_ptr<AppModel> m, bool* out) -> Task<void> {
    auto op = m->loaded();
    co_await std::move(op);
    *out = true;
  }(model, &loaded));
  settle();
  EXPECT_TRUE(loaded);
  EXPECT_EQ(model->connection(), Connection::connecting);
}

// A failed save leaves the cache known to be empty, which is not the same as not yet read. The
// Keychain works again before the second read, so only the call count can show that it was not
// asked.
TEST_F(AppModelTest, AFailedSaveLeavesTheCacheEmptyWithoutAnotherRead) {
  storeCredential("old");
  auto model = start();
  keychain->failing = true;
  EXPECT_FALSE(await(Access::saveCredential(*model, "new")));
  keychain->failing = false;
  int calls = keychain->calls();
  EXPECT_EQ(await(Access::credential(*model)), std::nullopt);
  EXPECT_EQ(keychain->calls(), calls);
}

// The read is asked for before the save but answered after the save has begun. It then returns the
// cache as it stands, still empty, and a read made once the save is done gives the new credential.
TEST_F(AppModelTest, AReadOvertakenByASaveGivesWhatTheCacheHolds) {
  storeCredential("old");
  keychain->hold = std::chrono::milliseconds(20);
  auto made = AppModel::make(deps);  // the warm-up read is in flight, not yet answered
  auto model = std::get<std::shared_ptr<AppModel>>(made);
  // The outer optional tells whether the read has finished and the inner one what it gave, so a
  // finished read with no credential differs from one that never returned.
  std::optional<std::optional<std::string>> read;
  std::optional<bool> saved;
  spawnDetached(io.get_executor(), [](std::shared_ptr<AppModel> m, auto* out) -> Task<void> {
    auto op = Access::credential(*m);
    out->emplace(co_await std::move(op));
  }(model, &read));
  spawnDetached(io.get_executor(), [](std::shared_ptr<AppModel> m, std::optional<bool>* out) -> Task<void> {
    auto op = Access::saveCredential(*m, "new");
    *out = co_await std::move(op);
  }(model, &saved));
  settle();
  EXPECT_EQ(saved, true);
  EXPECT_EQ(read, std::optional<std::optional<std::string>>(std::optional<std::string>()));  // never the stale "old"
  EXPECT_EQ(model->connection(), Connection::notConnected);  // the warm-up read was overtaken too
  EXPECT_EQ(await(Access::credential(*model)), "new");
  // Several requests were pending at once, yet the Keychain calls themselves ran one at a time.
  EXPECT_FALSE(keychain->overlapped());
}

// forgetCredential gives the caller nothing to await, so it has to queue its delete during the
// call itself.
TEST_F(AppModelTest, AForgetTakesItsPlaceInTheKeychainLineAtOnce) {
  storeCredential("old");
  auto model = start();
  // A forget and then, in the same turn, a save: the delete must not land after the save.
  Access::forgetCredential(*model, "old");
  auto saving = Access::saveCredential(*model, "new");
  EXPECT_TRUE(await(std::move(saving)));
  settle();
  EXPECT_EQ(stored(), "new");
}

// On the main actor, as the pairing road asks for them: a forget, a save, a bare delete while that
// save is under way, and a second save. Each delete runs between the Keychain calls asked for
// before and after it.
TEST_F(AppModelTest, KeychainDeletesAskedForOnTheMainActorKeepTheirPlace) {
  storeCredential("old");
  auto model = start();
  keychain->hold = std::chrono::milliseconds(5);
  // Marks where the log stands, so that the calls made by the start-up can be cut off below.
  auto before = keychain->log().size();
  await([](std::shared_ptr<AppModel> m) -> Task<void> {
    Access::forgetCredential(*m, "old");
    // Runs the first save on the same main executor as a task of its own, so this coroutine can go
    // on while the save is under way.
    spawnDetached(m->deps().main, [](std::shared_ptr<AppModel> m) -> Task<void> {
      auto saving = Access::saveCredential(*m, "one");
      co_await std::move(saving);
    }(m));
    // Gives up the turn once so the spawned save can get in line. Without this the bare delete
    // would be asked for before that save.
    auto started = yieldNow();  // the first save has asked for its Keychain call
    co_await std::move(started);
    Access::deleteCredential(*m);
    auto saving = Access::saveCredential(*m, "two");
    co_await std::move(saving);
  }(model));
  settle();
  auto log = keychain->log();
  log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(before));
  // A save shows as a remove followed by an add. The list is therefore the forget, the first save
  // (two entries), the bare delete and the second save (two entries).
  EXPECT_EQ(log, (std::vector<std::string>{"remove", "remove", "add one", "remove", "remove", "add two"}));
  EXPECT_EQ(stored(), "two");
  EXPECT_EQ(await(Access::credential(*model)), "two");
  EXPECT_FALSE(keychain->overlapped());
}

}  // namespace
}  // namespace tovi
