/*
 * Checks which files an open-file step may touch and which app may receive them. The first tests
 * call the path predicates directly, mostly on scripted facts, so a path needs no real file behind
 * it. The later ones send a whole step through a runner with a recording driver, over real folders
 * and links in a temporary directory. There a path must pass the home, privacy and program rules
 * before the app is settled, and the driver's log shows whether anything was opened. Facts are
 * keyed by resolved path, and a rig's home has to be set before its runner is made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/batch_caller.h"
#include "kit/result_print.h"
#include "kit/runner_access.h"
#include "kit/runner_rig.h"
#include "kit/temp_dir.h"
#include "kit/text.h"
#include "linux/file_facts_linux.h"
#include "runner/command_runner.h"
#include "runner/runner_texts.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
namespace texts = runner_texts;
using testing::BatchCaller;
using testing::FakeFileFacts;
using testing::RunnerRig;
using testing::TempDir;
using Facts = FakeFileFacts::Facts;

// Parent folders are made first because an ofstream creates none and would fail silently. The
// unnamed stream is destroyed at the end of its statement, so the text is on disk when this
// returns.
void write(const fs::path& file, const std::string& text = "x") {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// The last member stays empty, so comparing with this also demands that the refusal carries
// nothing there.
MacResult failed(int index, std::string_view text) { return MacResult::Failed{index, std::string(text), std::nullopt}; }

// A telling extension is enough by itself and its case is ignored: "Game.APP" has no facts entry
// and still counts. Otherwise the facts decide, as for "Thing" and "run", which have no extension.
TEST(FileRulesTest, ProgramsByNameAndByFacts) {
  FakeFileFacts facts;
  facts.byPath["/h/Tool.app"] = {.application = true, .directory = true};  // no program name needed
  facts.byPath["/h/Thing"] = {.application = true, .directory = true};
  facts.byPath["/h/run"] = {.executable = true};
  // On a directory the executable bit only means that it may be entered, so it must not turn a
  // folder into a program.
  facts.byPath["/h/Folder"] = {.executable = true, .directory = true};
  facts.byPath["/h/odd.txt"] = FakeFileFacts::unreadable();
  // The same unreadable executable bit gives two answers. On the plain file "half" it decides, so
  // the file counts as a program. On "halfdir" it would not matter even if set, so the folder
  // passes.
  facts.byPath["/h/half"] = {.application = false, .executable = std::nullopt, .directory = false};
  facts.byPath["/h/halfdir"] = {.application = false, .executable = std::nullopt, .directory = true};
  struct Case {
    const char* path;
    bool program;
  };
  const std::vector<Case> cases = {
      {"/h/Game.APP", true},   {"/h/setup.Sh", true},  {"/h/bank.webloc", true}, {"/h/a.fileloc", true},
      {"/h/Tool.app", true},   {"/h/Thing", true},     {"/h/run", true},          {"/h/Folder", false},
      {"/h/notes.txt", false}, {"/h/archive.tar.gz", false},
      // A fact that decides and cannot be read counts against the file.
      {"/h/odd.txt", true},    {"/h/half", true},      {"/h/halfdir", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isProgram(c.path, facts), c.program) << c.path;
}

// An unreadable fact leans towards refusal in both predicates, which means opposite answers: "odd"
// counts as an alias but not as a folder. A package is a directory on disk yet no folder here, and
// an unknown package flag is treated like a set one.
TEST(FileRulesTest, AliasesFoldersAndFinder) {
  FakeFileFacts facts;
  facts.byPath["/h/link"] = {.alias = true};
  facts.byPath["/h/dir"] = {.directory = true};
  facts.byPath["/h/doc.rtfd"] = {.directory = true, .package = true};
  facts.byPath["/h/unsure"] = {.directory = true, .package = std::nullopt};
  facts.byPath["/h/odd"] = FakeFileFacts::unreadable();
  EXPECT_TRUE(isAlias("/h/link", facts));
  EXPECT_FALSE(isAlias("/h/plain", facts));
  EXPECT_TRUE(isAlias("/h/odd", facts));  // cannot be read: counts as one
  EXPECT_TRUE(isFolder("/h/dir", facts));
  EXPECT_FALSE(isFolder("/h/doc.rtfd", facts));
  EXPECT_FALSE(isFolder("/h/unsure", facts));
  EXPECT_FALSE(isFolder("/h/odd", facts));
  EXPECT_FALSE(isFolder("/h/plain", facts));
  EXPECT_TRUE(isFinder("com.apple.finder"));
  EXPECT_TRUE(isFinder("COM.Apple.Finder"));
  EXPECT_FALSE(isFinder("com.apple.finder2"));
}

// The paths tested go through the resolved folder while home is passed as a link, so a plain
// prefix comparison of the two would match nothing.
TEST(FileRulesTest, LibraryAndHiddenBelowHome) {
  TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_symlink(dir / "real", dir / "home");  // home itself is reached through a link
  const fs::path real = fs::canonical(dir / "real");
  struct Case {
    const char* rest;
    bool hidden;
  };
  // "Library" counts only as the whole first component below home, in any case, so
  // "Documents/Library" and "Libraryx" pass. A component with a leading dot counts at any depth.
  const std::vector<Case> cases = {
      {"Library/Preferences", true}, {"LIBRARY/x", true},     {"Library", true},
      {".ssh/config", true},         {"Documents/.cache/a", true}, {".profile", true},
      {"Documents/Library/notes.txt", false}, {"Documents/a.txt", false}, {"Libraryx/a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPrivate(real / c.rest, dir / "home"), c.hidden) << c.rest;
  EXPECT_FALSE(isPrivate(real, dir / "home"));
}

// The open-file step, on real files below a real home folder.
class OpenFileTest : public ::testing::Test {
 protected:
  // Home must exist before a runner is made from it. The scripted facts do not look at the disk,
  // so home is also declared a directory there.
  OpenFileTest() {
    fs::create_directories(home);
    fs::create_directories(dir / "elsewhere");
    rig.home = home;
    rig.facts->byPath[home.string()] = {.directory = true};
    caller->running = {rig.notes};
  }

  // Runs a batch of one step, which is why the expected results carry index 0. Passing nullopt for
  // the bundle id leaves the app to the file's default.
  MacResult open(std::string path, std::optional<std::string> bundleId = "com.apple.TextEdit") {
    return rig.run(caller.run(rig.runner(), {MacAction::OpenFile{std::move(bundleId), std::move(path)}}));
  }
  // Only home is resolved, and the rest is appended as text. That lets it name a dangling link, on
  // which canonical would throw, and gives the key under which the facts are looked up.
  fs::path real(const std::string& rest) const { return fs::canonical(home) / rest; }

  // Members are built in declaration order, and home's initialiser reads dir, so dir has to stay
  // first.
  TempDir dir;
  fs::path home = dir / "home";
  RunnerRig rig;
  BatchCaller caller;
};

TEST_F(OpenFileTest, RefusedPathsNeverReachTheDriver) {
  write(dir / "elsewhere/secret.txt");
  write(home / ".ssh/config");
  write(home / "Library/Preferences/a.plist");
  write(home / "Documents/.cache/a");
  write(home / "setup.Sh");
  // Three links that lie inside home: one to a file outside, one to a folder outside and one to
  // nothing. The place a link leads to is what counts.
  fs::create_symlink(dir / "elsewhere/secret.txt", home / "out.txt");
  fs::create_symlink(dir / "elsewhere", home / "outdir");
  fs::create_symlink(home / "gone.txt", home / "dangling.txt");
  rig.facts->byPath[real("dangling.txt").string()] = {.alias = true};
  write(home / "odd.txt");
  rig.facts->byPath[real("odd.txt").string()] = FakeFileFacts::unreadable();
  write(home / "Tool");
  rig.facts->byPath[real("Tool").string()] = {.executable = true};
  fs::create_directories(home / "Game");
  rig.facts->byPath[real("Game").string()] = {.application = true, .directory = true};
  // A ".." after a missing folder would be folded as text, past the link before it.
  write(home / ".ssh/id_rsa");
  // Folded as text, "nope/../keys/id_rsa" becomes "keys/id_rsa", and this link would then lead
  // into ".ssh".
  fs::create_directory_symlink(home / ".ssh", home / "keys");
  write(home / "Documents/a.txt");

  // "never.app" and ".hidden-missing" do not exist but get the same refusal as the rest, so the
  // answer does not tell whether such a file is there. "Documents/../Documents/a.txt" leads to an
  // ordinary file and is refused all the same for its "..".
  for (const char* path : {"out.txt", "outdir/secret.txt", ".ssh/config", "Library/Preferences/a.plist",
                           "LIBRARY/Preferences/a.plist", "Documents/.cache/a", "setup.Sh", "never.app", ".hidden-missing",
                           "dangling.txt", "odd.txt", "Tool", "Game", ".", "nope/../keys/id_rsa",
                           "Documents/../Documents/a.txt", ".."}) {
    EXPECT_EQ(open(path), failed(0, texts::outsideFiles)) << path;
  }
  EXPECT_TRUE(rig.driver->actingCalls().empty());
  EXPECT_EQ(rig.driver->count("defaultApp"), 0);
}

TEST_F(OpenFileTest, MissingFileNamesThePathAsGiven) {
  EXPECT_EQ(open("Documents/none.txt"), failed(0, "There's no file at ~/Documents/none.txt."));
  // The path has 100 + 1 + 100 = 201 characters and the message keeps 200, so one "ü" is dropped.
  // The limit counts characters: each of these letters takes two bytes in UTF-8, and a byte limit
  // would cut far earlier.
  const std::string longPath = testing::repeat("é", 100) + "/" + testing::repeat("ü", 100);
  EXPECT_EQ(open(longPath), failed(0, "There's no file at ~/" + testing::repeat("é", 100) + "/" +
                                          testing::repeat("ü", 99) + "."));
  EXPECT_TRUE(rig.driver->actingCalls().empty());
}

TEST_F(OpenFileTest, TheAppComesFromTheStepOrTheFileDefault) {
  write(home / "Documents/my notes.txt");
  // Meant for the last open; the refusals before it make no acting call.
  rig.driver->outcomes.then("openFile", DriverOutcome::Ok{});

  EXPECT_EQ(open("Documents/my notes.txt", std::nullopt), failed(0, texts::noApp));

  // The default app is looked up by file URL, so the space must be written as %20 for the scripted
  // answer to be found.
  const std::string url = "file://" + real("Documents").string() + "/my%20notes.txt";
  rig.driver->defaultApps.always(url, "com.apple.Terminal");  // a blocked app
  EXPECT_EQ(open("Documents/my notes.txt", std::nullopt), (MacResult::NotAllowed{0, "com.apple.Terminal"}));
  // An app found through the file's default passes the same permission check as one named in the
  // step, and the result names it.
  caller->allowance = Allowance::Ticked{{"com.apple.TextEdit"}};
  rig.driver->defaultApps.always(url, "com.apple.Notes");  // allowed, but not ticked
  EXPECT_EQ(open("Documents/my notes.txt", std::nullopt), (MacResult::NotAllowed{0, "com.apple.Notes"}));
  EXPECT_TRUE(rig.driver->actingCalls().empty());

  caller->allowance = Allowance::EveryApp{};
  EXPECT_TRUE(open("Documents/my notes.txt", std::nullopt).is<MacResult::Done>());
  EXPECT_EQ(rig.driver->actingCalls(),
            (std::vector<std::string>{"openFile " + real("Documents/my notes.txt").string() + " com.apple.Notes"}));
}

TEST_F(OpenFileTest, FinderOpensOnlyFolders) {
  fs::create_directories(home / "Documents");
  write(home / "Documents/a.txt");
  fs::create_directories(home / "Story.rtfd");
  rig.facts->byPath[real("Documents").string()] = {.directory = true};
  rig.facts->byPath[real("Story.rtfd").string()] = {.directory = true, .package = true};
  // Both spellings must meet the folder rule, or a change of case would let Finder open a file.
  for (const char* finder : {"com.apple.finder", "COM.APPLE.FINDER"}) {
    EXPECT_EQ(open("Documents/a.txt", finder), failed(0, texts::finderFoldersOnly));
    EXPECT_EQ(open("Story.rtfd", finder), failed(0, texts::finderFoldersOnly));
  }
  EXPECT_TRUE(rig.driver->actingCalls().empty());
  EXPECT_TRUE(open("Documents", "com.apple.finder").is<MacResult::Done>());
  EXPECT_EQ(rig.driver->actingCalls(),
            (std::vector<std::string>{"openFile " + real("Documents").string() + " com.apple.finder"}));
}

// Outcomes that mean the open did not happen share one text. Unknown stays separate because the
// file may have opened, and a missing permission carries no step index.
TEST_F(OpenFileTest, OpenOutcomes) {
  write(home / "a.txt");
  struct Case {
    DriverOutcome outcome;
    MacResult result;
  };
  const std::vector<Case> cases = {
      {DriverOutcome::Failed{"no"}, failed(0, texts::couldntOpenFile)},
      {DriverOutcome::StaleRef{}, failed(0, texts::couldntOpenFile)},
      {DriverOutcome::Differs{"x"}, failed(0, texts::couldntOpenFile)},
      {DriverOutcome::PermissionDenied{}, MacResult::NeedsPermission{}},
      {DriverOutcome::Unknown{}, MacResult::Unknown{0, std::string(texts::unsureOpen)}},
  };
  for (const Case& c : cases) {
    rig.driver->outcomes.then("openFile", c.outcome);
    EXPECT_EQ(open("a.txt"), c.result);
  }
}

TEST_F(OpenFileTest, AnOpenedFileIsReReadInItsApp) {
  write(home / "a.txt");
  const RunningApp textEdit{"com.apple.TextEdit", "TextEdit", true};
  caller->running = {textEdit};
  auto runner = rig.runner();
  // Seeds a mark left by an earlier page. The open must clear it on this same runner, since the
  // app now shows something else.
  RunnerAccess::onBlockedSite(*runner)["com.apple.TextEdit"] = true;
  const MacResult result = open("a.txt");
  EXPECT_FALSE(RunnerAccess::onBlockedSite(*runner).contains("com.apple.TextEdit"));
  // Acted: the settle pause, then a whole-window read of the app it opened in.
  EXPECT_EQ(rig.clock.sleeps().front(), rig.settle);
  EXPECT_EQ(rig.driver->log().back(), "snapshot TextEdit surface=- window=- root=-");
  EXPECT_EQ(result, (MacResult::Done{std::nullopt, std::nullopt}));
}

// Every path is measured against the home folder: without a real one, nothing opens.
TEST(OpenFileHomeTest, OnlyARealHomeFolderOpensFiles) {
  TempDir dir;
  write(dir / "home/a.txt");
  write(dir / "elsewhere/a.txt");
  write(dir / "file.txt");
  // A home that resolves to the root would put every file on the disk below home.
  fs::create_directory_symlink("/", dir / "up");
  const std::string outsideFile = (dir / "elsewhere/a.txt").string();
  struct Case {
    std::string what;
    fs::path home;
  };
  const std::vector<Case> cases = {
      {"no home", ""},
      {"a relative home, even of a real folder", fs::relative(dir / "home", fs::current_path())},
      {"the root", "/"},
      {"the root, spelled longer", "/tmp/.."},
      {"a link to the root", dir / "up"},
      {"a missing folder", dir / "gone"},
      {"a file", dir / "file.txt"},
  };
  auto open = [](RunnerRig& rig, std::string path) {
    BatchCaller caller;
    caller->running = {rig.notes};
    return rig.run(caller.run(rig.runner(), {MacAction::OpenFile{"com.apple.TextEdit", std::move(path)}}));
  };
  // Each case gets its own rig, because the home is fixed once a runner exists.
  for (const Case& c : cases) {
    RunnerRig rig;
    rig.home = c.home;
    rig.fileFacts = std::make_shared<LinuxFileFacts>();
    // Each path would name a real file under some wrong reading of home: the absolute one as it
    // stands, "a.txt" below the relative home, "etc/passwd" below the root.
    for (const std::string& path : {outsideFile, std::string("a.txt"), std::string("etc/passwd")}) {
      EXPECT_EQ(open(rig, path), failed(0, texts::outsideFiles)) << c.what << ": " << path;
    }
    // Looks at all calls, not just the acting ones: the driver is not even asked a question.
    EXPECT_TRUE(rig.driver->calls.empty()) << c.what;
  }

  // A home given as a link keeps the folder it led to when the runner was made.
  {
    fs::create_directory_symlink(dir / "home", dir / "link");
    RunnerRig rig;
    rig.home = dir / "link";
    rig.fileFacts = std::make_shared<LinuxFileFacts>();
    // Makes the runner while the link still leads to the first folder. Resolving home at each step
    // would open the file of the same name in "elsewhere" instead.
    rig.runner();
    fs::remove(dir / "link");
    fs::create_directory_symlink(dir / "elsewhere", dir / "link");
    EXPECT_TRUE(open(rig, "a.txt").is<MacResult::Done>());
    EXPECT_EQ(rig.driver->actingCalls(), (std::vector<std::string>{"openFile " + fs::canonical(dir / "home/a.txt").string() +
                                                                   " com.apple.TextEdit"}));
  }

  // The control: with a real home the outside file is still refused, while the one below home
  // opens.
  RunnerRig rig;
  rig.home = dir / "home";
  rig.fileFacts = std::make_shared<LinuxFileFacts>();
  EXPECT_EQ(open(rig, outsideFile), failed(0, texts::outsideFiles));
  EXPECT_TRUE(open(rig, "a.txt").is<MacResult::Done>());
  EXPECT_EQ(rig.driver->actingCalls(),
            (std::vector<std::string>{"openFile " + fs::canonical(dir / "home/a.txt").string() + " com.apple.TextEdit"}));
}

}  // namespace
}  // namespace tovi
