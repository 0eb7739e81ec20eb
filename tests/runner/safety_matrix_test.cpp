// Whole batches through CommandRunner::run against the fake driver: for each row, the batch's
// result, and that nothing acted where a step was refused.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/temp_dir.h"
#include "linux/file_facts_linux.h"
#include "runner/batch_scene.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
namespace texts = runner_texts;
using testing::failedWith;
using testing::readNotes;
using testing::readSafari;

const std::string notesId = "com.apple.Notes";
const std::string safariId = "com.apple.Safari";
const RunningApp textEdit{"com.apple.TextEdit", "TextEdit", true};

// The scene with a real home folder read through the Linux file facts.
struct Scene : testing::BatchScene {
  testing::TempDir dir;
  fs::path home = dir / "home";

  // home and elsewhere are siblings in the temporary folder, so ../elsewhere/a.txt, or a link to
  // it, names a real file that lies outside home.
  Scene() {
    fs::create_directories(home);
    fs::create_directories(dir / "elsewhere");
    rig.home = home;
    rig.fileFacts = std::make_shared<LinuxFileFacts>();
    caller->running.push_back(textEdit);
  }
  // Puts a one-character file under home, making its folders first. The temporary stream closes at
  // the end of its statement, and the permissions are set after that, replacing whatever the umask
  // gave. The default has no execute bit, so a row that wants an executable asks for it, as
  // Downloads/tool does with owner_all.
  void write(const std::string& rest, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    const fs::path file = home / rest;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
    fs::permissions(file, perms);
  }
  // Safari's window as the scene shows it, with a change to its look.
  void safariLook(const std::function<void(WindowLook&)>& change) {
    WindowLook look = testing::pageLook({testing::shopPage});
    look.focusInPage = true;
    change(look);
    rig.driver->showWindow(rig.safari, look, testing::shopTree());
  }
  // Plants the mark straight into the runner's state instead of reading a blocked page, so one
  // step alone can meet the lock. The window still shows the allowed shop page, which is why a
  // plain read can lift the mark. untold adds the app to the set that lets escape through.
  void markBlocked(bool untold = false) {
    RunnerAccess::onBlockedSite(*runner())[safariId] = true;
    if (untold) RunnerAccess::untold(*runner()).insert(safariId);
  }
};

using Setup = std::function<void(Scene&)>;
using Expect = std::function<MacResult(Scene&)>;
using Check = std::function<void(Scene&, const MacResult&)>;

// One batch with all it has to leave behind. The rows fill the fields by position, so their order
// matters. Leaving acts off is itself a claim: the driver must then have seen no acting call.
struct Row {
  std::string name;
  Setup setup;
  std::vector<MacAction> steps;
  Expect expected;                    // evaluated after the batch; null: any `done`
  std::vector<std::string> acts = {};  // the acting calls the driver may see
  Check check = nullptr;
};

Expect is(MacResult result) {
  return [result](Scene&) { return result; };
}
// For refusals that carry no snapshot. Results are compared whole, so the choice between this and
// refusedWithLatest is part of the test: a click on a blocked page gives the text alone even after
// a read, a secret field gives the snapshot too.
Expect refused(int index, std::string_view text) { return is(failedWith(index, text)); }
// A refusal that hands back the app's latest snapshot.
Expect refusedWithLatest(int index, std::string_view text, std::string id) {
  // The latest snapshot is looked up when the lambda runs, after the batch, because it does not
  // exist while the table is built. text is kept as a view, so it must outlive the table, as the
  // named runner texts do.
  return [index, text, id](Scene& s) { return failedWith(index, text, s.latest(id)); };
}
Expect notAllowed(int index, std::string id) { return is(MacResult::NotAllowed{index, std::move(id)}); }

// Setups are called without a null test, unlike expected and check, so a row with nothing to
// prepare needs this; an empty std::function would throw.
const Setup none = [](Scene&) {};

MacAction click(const std::string& id, const std::string& ref) { return MacAction::Click{id, ref}; }
MacAction type(const std::string& id, const std::string& ref, std::string text = "milk") {
  return MacAction::Type{id, ref, std::move(text), false};
}
MacAction press(const std::string& id, std::string keys) { return MacAction::PressKey{id, std::move(keys)}; }
MacAction openURL(std::string url) { return MacAction::OpenURL{safariId, std::move(url)}; }
MacAction openFile(std::string path, std::optional<std::string> app = textEdit.bundleId) {
  return MacAction::OpenFile{std::move(app), std::move(path)};
}

// No secret field's value in any element of the batch's snapshot (a search's title names what
// was searched, which is the server's own text).
void noSecretValues(Scene&, const MacResult& result) {
  const auto* done = result.as<MacResult::Done>();
  ASSERT_TRUE(done);
  ASSERT_TRUE(done->snapshot);
  for (const MacNode& node : done->snapshot->nodes) {
    // The whole node is turned into JSON, so a value that leaks through a name or a description is
    // caught too. The list has to follow the secrets in the trees: a string that no tree holds
    // would pass without proving anything.
    const std::string shown = toJson(node).dump();
    for (const char* secret : {"hunter2", "s3cret", "4111111111111111"}) {
      EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
    }
  }
}

std::vector<Row> rows() {
  std::vector<Row> out;
  auto add = [&out](Row row) { out.push_back(std::move(row)); };

  // Each rule file missing in turn.
  const Setup noBlockedApps = [](Scene& s) { s.rig.blocked = std::nullopt; };
  // Missing rules are nullopt. Listing still ends in Done, but with an empty list, while the steps
  // below that name an app are refused.
  add({"no app rules: nothing listed", noBlockedApps, {MacAction::ListApps{}},
       is(MacResult::Done{std::vector<MacApp>{}, std::nullopt})});
  add({"no app rules: read", noBlockedApps, {readNotes()}, notAllowed(0, notesId)});
  add({"no app rules: open app", noBlockedApps, {MacAction::OpenApp{notesId}}, notAllowed(0, notesId)});
  add({"no app rules: open address", noBlockedApps, {openURL(testing::shopPage)}, notAllowed(0, safariId)});
  add({"no app rules: find", noBlockedApps, {MacAction::Find{notesId, "Milk", std::nullopt}}, notAllowed(0, notesId)});
  // No read came first, yet the answer is NotAllowed and not a complaint about the ref, so the app
  // check comes before the ref matters.
  add({"no app rules: click", noBlockedApps, {click(notesId, "@w1:e3")}, notAllowed(0, notesId)});
  add({"no app rules: key", noBlockedApps, {press(notesId, "cmd+c")}, notAllowed(0, notesId)});
  add({"no app rules: open file", [](Scene& s) { s.rig.blocked = std::nullopt; s.write("a.txt"); },
       {openFile("a.txt")}, notAllowed(0, textEdit.bundleId)});
  add({"no site rules: every address", [](Scene& s) { s.rig.sites = std::nullopt; }, {openURL(testing::shopPage)},
       refused(0, texts::networkRefused)});
  // The index is 1: reading a page that may not be used does not fail the batch, and the refusal
  // falls on the next step that touches it. The rows for blocked pages follow the same pattern.
  add({"no site rules: every page", [](Scene& s) { s.rig.sites = std::nullopt; },
       {readSafari(), click(safariId, "@w1:e4")}, refused(1, texts::blockedPage)});
  // @w1:e2 is not among the secret fields used further down (@w1:e4 to @w1:e6). It is refused
  // because, without labels, having a name is enough for a field to count as secret.
  add({"no secret labels: every labelled field", [](Scene& s) { s.rig.secrets = std::nullopt; },
       {readNotes(), type(notesId, "@w1:e2")}, refusedWithLatest(1, texts::secretField, notesId)});

  // Blocked and ticked apps.
  for (const char* id : {"com.blocked.tool", "COM.Blocked.Tool", "com.apple.Terminal", "com.apple.terminal",
                         "COM.APPLE.TERMINAL"}) {
    add({std::string("blocked app ") + id, none, {MacAction::OpenApp{id}}, notAllowed(0, id)});
    add({std::string("blocked app read ") + id, none, {MacAction::ReadApp{id, {}}}, notAllowed(0, id)});
  }
  const Setup tickedNotes = [](Scene& s) { s.caller->allowance = Allowance::Ticked{{notesId}}; };
  // Ticked ids compare exactly, where blocked ones ignore case. Both err towards refusing: a
  // change of case neither slips past a block nor earns a permission.
  add({"ticked apps are case-sensitive", tickedNotes, {MacAction::OpenApp{"com.apple.notes"}},
       notAllowed(0, "com.apple.notes")});
  add({"an app not ticked", tickedNotes, {readNotes(), click(safariId, "@w1:e4")}, notAllowed(1, safariId)});
  add({"a ticked app", tickedNotes, {MacAction::OpenApp{notesId}}, nullptr, {"launch com.apple.Notes"}});
  // The added app shares its name with Notes, but not its id. Key presses are logged with the
  // app's name (press escape Safari), so a name held by two running apps does not tell which is
  // meant. Even a read is refused, and so is a step that gives the other app's id.
  const Setup twin = [](Scene& s) { s.caller->running.push_back({"com.other.Notes", "Notes", true}); };
  add({"two apps named alike: click", twin, {click(notesId, "@w1:e3")}, refused(0, texts::sameName)});
  add({"two apps named alike: read", twin, {readNotes()}, refused(0, texts::sameName)});
  add({"two apps named alike: the other", twin, {press("com.other.Notes", "cmd+c")}, refused(0, texts::sameName)});
  add({"an app not running", none, {click("com.apple.Mail", "@w1:e3")}, is(MacResult::NotRunning{0, "com.apple.Mail"})});
  add({"an app not in the Dock", [](Scene& s) { s.caller->running = {{notesId, "Notes", false}}; },
       {MacAction::Find{notesId, "Milk", std::nullopt}}, is(MacResult::NotRunning{0, notesId})});

  // Private and financial addresses.
  const std::vector<std::string> addresses = {
      "https:///path",                           // no host
      "http:/milk",                              // no host either
      "http://localhost/", "http://intranet/", "https://bank.test/", "https://www.Bank.Test/x",
      "https://my-crypto.example/", "http://[::1]/", "http://[0:0:0:0:0:0:0:1]/", "http://[fe80::1%25en0]/",
      "http://[::ffff:192.168.1.1]/", "http://[fd00::7]/", "http://127.1/", "http://0x7f.1/", "http://0177.0.0.1/",
      "http://2130706433/", "http://10.0.0.7:8080/", "http://192.168.1.1/", "https://intranet.example/",
      "https://%EF%BD%82%EF%BD%81%EF%BD%8E%EF%BD%8B.test/",  // full-width letters map onto the blocked domain
      "https://bank%E3%80%82test/",                         // so does an ideographic full stop
  };
  for (const std::string& address : addresses) {
    add({"address " + address,
         [](Scene& s) { s.rig.resolver.answer("intranet.example", {"10.0.0.7"}); },
         {openURL(address)}, refused(0, texts::networkRefused)});
  }
  // The counterpart of the rows above: a runner that refused every address would pass them and
  // fail here.
  add({"an allowed address", none, {openURL(testing::shopPage)}, nullptr,
       {"openURL https://shop.example/milk com.apple.Safari"}});
  for (const char* page : {"blob:https://www.bank.test/5f0c", "view-source:https://bank.test/",
                           "blob:view-source:https://bank.test/", "http://[::1]:8080/admin"}) {
    const Setup shows = [page](Scene& s) { s.rig.driver->showPage(s.rig.safari, {page}, testing::shopTree()); };
    add({std::string("a page ") + page + ": click", shows, {readSafari(), click(safariId, "@w1:e4")},
         refused(1, texts::blockedPage)});
    add({std::string("a page ") + page + ": find", shows, {MacAction::Find{safariId, "milk", std::nullopt}},
         refused(0, texts::blockedPage)});
  }

  // A page held blocked locks every step but the exempt ones.
  const Setup held = [](Scene& s) { s.markBlocked(); };
  // Each step stands alone at index 0, since a plain read before it would lift the mark. Reads of
  // the menu bar or of a named window are refused as well, so they cannot serve to unlock the
  // page.
  const std::vector<std::pair<std::string, MacAction>> locked = {
      {"find", MacAction::Find{safariId, "milk", std::nullopt}},
      {"wait", MacAction::WaitFor{safariId, "milk"}},
      {"scroll", MacAction::Scroll{safariId, "@w1:e3", "down"}},
      {"click", click(safariId, "@w1:e4")},
      {"type", type(safariId, "@w1:e3")},
      {"select", MacAction::Select{safariId, "@w1:e3", "milk"}},
      {"set value", MacAction::SetValue{safariId, "@w1:e3", "milk"}},
      {"check", MacAction::Check{safariId, "@w1:e4", true}},
      {"double-click", MacAction::DoubleClick{safariId, "@w1:e4"}},
      {"key", press(safariId, "return")},
      {"escape on a page that was told", press(safariId, "escape")},
      {"menu bar read", readSafari(ReadView{.surface = "menubar"})},
      {"titled window read", readSafari(ReadView{.window = "win-1"})},
  };
  for (const auto& [what, step] : locked) add({"held page: " + what, held, {step}, refused(0, texts::blockedPage)});
  add({"held page: open app", held, {MacAction::OpenApp{safariId}}, nullptr, {"launch com.apple.Safari"}});
  add({"held page: open address", held, {openURL(testing::shopPage)}, nullptr,
       {"openURL https://shop.example/milk com.apple.Safari"}});
  add({"held page: escape on a page that can't be told", [](Scene& s) { s.markBlocked(true); },
       {press(safariId, "escape")}, nullptr, {"press escape Safari"}});
  // The read finds the allowed shop page and lifts the mark, so the click at index 1 goes through.
  // In the next row the page really is the bank's, and the same two steps end in a refusal.
  add({"held page: unlocked by an allowed read", held, {readSafari(), click(safariId, "@w1:e4")}, nullptr,
       {"click @w1:e4"}});
  add({"held page: still blocked after reading it", [](Scene& s) {
         s.markBlocked();
         s.rig.driver->showPage(s.rig.safari, {testing::bankPage}, testing::shopTree());
       },
       {readSafari(), click(safariId, "@w1:e4")}, refused(1, texts::blockedPage)});

  // Secret fields: never typed into, their values never shown.
  const std::vector<std::pair<std::string, std::string>> secrets = {
      {"by label", "@w1:e4"}, {"by secure state", "@w1:e5"}, {"by withheld value", "@w1:e6"}};
  for (const auto& [how, ref] : secrets) {
    add({"secret field " + how + ": type", none, {readNotes(), type(notesId, ref)},
         refusedWithLatest(1, texts::secretField, notesId)});
    add({"secret field " + how + ": set value", none, {readNotes(), MacAction::SetValue{notesId, ref, "1234"}},
         refusedWithLatest(1, texts::secretField, notesId)});
    add({"secret field " + how + ": select", none, {readNotes(), MacAction::Select{notesId, ref, "1234"}},
         refusedWithLatest(1, texts::secretField, notesId)});
  }
  add({"secret page field", none, {readSafari(), type(safariId, "@w1:e6")},
       refusedWithLatest(1, texts::secretField, safariId)});
  add({"secret values: read", none, {readNotes()}, nullptr, {}, noSecretValues});
  add({"secret values: read in a page", none, {readSafari()}, nullptr, {}, noSecretValues});
  add({"secret values: search", [](Scene& s) { s.rig.driver->finds.always("Notes", testing::treeRead(testing::notesTree())); },
       {MacAction::Find{notesId, "hunter2", std::nullopt}}, nullptr, {}, noSecretValues});
  add({"secret values: search in a page", none, {MacAction::Find{safariId, "hunter2", std::nullopt}}, nullptr, {},
       [](Scene& s, const MacResult& result) {
         noSecretValues(s, result);
         // Hiding the value is not enough for a search: a hit on hunter2 would confirm that some
         // field holds it, so the result must have no nodes.
         EXPECT_TRUE(result.as<MacResult::Done>()->snapshot->nodes.empty());
       }});

  // Files.
  const std::string outside(texts::outsideFiles);
  // Each setup but the last puts something real at the path, so a missing file cannot explain the
  // refusal. Lower-case library and the ending SH show that names are judged without regard to
  // case, even where the file system keeps case apart.
  const std::vector<std::pair<std::string, Setup>> files = {
      {"../elsewhere/a.txt", [](Scene& s) { std::ofstream(s.dir / "elsewhere/a.txt") << "x"; }},
      {"out.txt", [](Scene& s) {
         std::ofstream(s.dir / "elsewhere/a.txt") << "x";
         // The path asked for lies inside home and the link's target does not, so the path has to
         // be resolved before it is judged. Docs/a.txt does the same with a linked folder in the
         // middle.
         fs::create_symlink(s.dir / "elsewhere/a.txt", s.home / "out.txt");
       }},
      {"Docs/a.txt", [](Scene& s) {
         std::ofstream(s.dir / "elsewhere/a.txt") << "x";
         fs::create_directory_symlink(s.dir / "elsewhere", s.home / "Docs");
       }},
      {"Library/Preferences/tovi.plist", [](Scene& s) { s.write("Library/Preferences/tovi.plist"); }},
      {"library/Keychains/login.db", [](Scene& s) { s.write("library/Keychains/login.db"); }},
      {".ssh/id_ed25519", [](Scene& s) { s.write(".ssh/id_ed25519"); }},
      {"Documents/.env", [](Scene& s) { s.write("Documents/.env"); }},
      {"Downloads/setup.SH", [](Scene& s) { s.write("Downloads/setup.SH"); }},
      {"Downloads/bank.webloc", [](Scene& s) { s.write("Downloads/bank.webloc"); }},
      {"Downloads/tool", [](Scene& s) { s.write("Downloads/tool", fs::perms::owner_all); }},
      {"Applications/Viewer.app", [](Scene& s) { fs::create_directories(s.home / "Applications/Viewer.app/Contents"); }},
      {"Documents/link.txt", [](Scene& s) {
         // This write serves to create the Documents folder. The link's target, nowhere.txt, is
         // never made, so the link dangles.
         s.write("Documents/gone.txt");
         fs::create_symlink(s.home / "Documents/nowhere.txt", s.home / "Documents/link.txt");
       }},
  };
  for (const auto& [path, setup] : files) add({"file " + path, setup, {openFile(path)}, refused(0, outside)});
  add({"Finder with a file", [](Scene& s) { s.write("Documents/a.txt"); }, {openFile("Documents/a.txt", "com.apple.finder")},
       refused(0, texts::finderFoldersOnly)});
  // Story.rtfd is a folder on disk, yet it is refused like a file because it is a package. The id
  // in capitals shows that Finder is recognised whatever the case.
  add({"Finder with a document package", [](Scene& s) { fs::create_directories(s.home / "Story.rtfd"); },
       {openFile("Story.rtfd", "COM.APPLE.FINDER")}, refused(0, texts::finderFoldersOnly)});
  add({"Finder with a folder", [](Scene& s) { fs::create_directories(s.home / "Documents"); },
       {openFile("Documents", "com.apple.finder")}, nullptr, {"openFile <home>/Documents com.apple.finder"}});
  add({"a document", [](Scene& s) { s.write("Documents/a.txt"); }, {openFile("Documents/a.txt")}, nullptr,
       {"openFile <home>/Documents/a.txt com.apple.TextEdit"}});

  // Browser keyboard checks.
  add({"keyboard left the page", [](Scene& s) { s.safariLook([](WindowLook& l) { l.focusInPage = false; }); },
       {readSafari(), press(safariId, "return")}, refusedWithLatest(1, texts::keyboardNotInPage, safariId)});
  // Into the address bar, a plain field the read saw.
  add({"keyboard left the page: typing keys",
       [](Scene& s) {
         s.safariLook([](WindowLook& l) { l.focusInPage = false; });
         // Even with the keyboard confirmed on a plain field, the key is refused, since that field
         // lies outside the page.
         s.rig.driver->keyboards.always("@w1:e5", true);
       },
       {readSafari(), press(safariId, "a")}, refusedWithLatest(1, texts::keyboardNotInPage, safariId)});
  // safariLook leaves focusInPage true, so the frame flag has to win over it.
  add({"keyboard in a frame", [](Scene& s) { s.safariLook([](WindowLook& l) { l.focusInFrame = true; }); },
       {readSafari(), press(safariId, "left")}, refusedWithLatest(1, texts::inFrame, safariId)});
  add({"keyboard on a secure field", [](Scene& s) { s.safariLook([](WindowLook& l) { l.focusIsSecure = true; }); },
       {readSafari(), press(safariId, "cmd+v")}, refusedWithLatest(1, texts::secretUnsure, safariId)});
  const Setup secureNotes = [](Scene& s) {
    WindowLook look = testing::frontLook();
    look.focusIsSecure = true;
    s.rig.driver->showWindow(s.rig.notes, look, testing::notesTree());
  };
  // On a secure field both a letter and a cmd shortcut are refused, in Notes as in the browser.
  // shift+tab goes through two rows further down, so the field can still be left by keyboard.
  add({"keyboard on a secure field in any app", secureNotes, {readNotes(), press(notesId, "x")},
       refusedWithLatest(1, texts::secretUnsure, notesId)});
  add({"a shortcut on a secure field", secureNotes, {readNotes(), press(notesId, "cmd+e")},
       refusedWithLatest(1, texts::secretUnsure, notesId)});
  add({"a key that carries no text on a secure field", secureNotes, {readNotes(), press(notesId, "shift+tab")}, nullptr,
       {"press shift+tab Notes"}});
  add({"keyboard in the page, in a field the read found plain",
       [](Scene& s) { s.rig.driver->keyboards.always("@w1:e3", true); }, {readSafari(), press(safariId, "return")},
       nullptr, {"press return Safari"}});

  // Pause, forget and permission.
  add({"pause before the second step", [](Scene& s) { s.caller->pauseFrom = 2; },
       {MacAction::OpenApp{notesId}, click(notesId, "@w1:e3"), press(notesId, "cmd+v")}, is(MacResult::Paused{1}),
       {"launch com.apple.Notes"},
       [](Scene& s, const MacResult&) {
         // actingCalls leaves out reset, so the full log is compared here: the pause resets the
         // driver, and neither the click nor the key reaches it.
         EXPECT_EQ(s.rig.driver->log(), (std::vector<std::string>{"launch com.apple.Notes", "reset"}));
       }});
  add({"pause while a read is under way", [](Scene& s) {
         s.rig.driver->on("snapshot", 1, [&s](const testing::DriverCall&) { s.caller->paused = true; });
       },
       {readNotes(), click(notesId, "@w1:e3")}, is(MacResult::Paused{1})});
  // Unlike a pause, which lets the read finish and stops before step 1, a forget fails the read
  // itself, at index 0.
  add({"forget during a read", [](Scene& s) { s.rig.driver->on("snapshot", 1, testing::callsForget(s.runner())); },
       {readNotes(), click(notesId, "@w1:e3")}, refused(0, texts::stoppedWhileReading)});
  const Setup untrusted = [](Scene& s) { *s.rig.trusted = false; };
  add({"no permission: read", untrusted, {readNotes()}, is(MacResult::NeedsPermission{})});
  add({"no permission: click", untrusted, {click(notesId, "@w1:e3")}, is(MacResult::NeedsPermission{})});
  add({"no permission: key", untrusted, {press(safariId, "escape")}, is(MacResult::NeedsPermission{})});
  add({"no permission: the opens need none", untrusted, {MacAction::OpenApp{notesId}}, nullptr,
       {"launch com.apple.Notes"}});
  return out;
}

// Each row gets its own Scene, so no mark, snapshot or log passes from one row to the next. The
// expectation is evaluated after the run, because it may need the latest snapshot, and the row's
// own check comes last.
TEST(SafetyMatrixTest, EveryRow) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    Scene scene;
    row.setup(scene);
    const MacResult result = scene.run(row.steps);
    if (row.expected) {
      EXPECT_EQ(result, row.expected(scene));
    } else {
      EXPECT_TRUE(result.is<MacResult::Done>()) << ::testing::PrintToString(result);
    }
    std::vector<std::string> acts;
    // The driver is given resolved paths, so home is resolved too; the two would differ where the
    // temporary folder is reached through a link.
    const std::string home = fs::canonical(scene.home).string();
    for (const std::string& line : row.acts) {
      std::string expanded = line;
      if (auto at = expanded.find("<home>"); at != std::string::npos) expanded.replace(at, 6, home);
      acts.push_back(std::move(expanded));
    }
    // Order and number must match as well as content, and where acts is empty a single acting call
    // fails the row.
    EXPECT_EQ(scene.rig.driver->actingCalls(), acts);
    if (row.check) row.check(scene, result);
  }
}

}  // namespace
}  // namespace tovi
