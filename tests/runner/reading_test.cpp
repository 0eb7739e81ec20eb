#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/tool_answers.h"
#include "kit/desktop_builders.h"
#include "kit/runner_access.h"
#include "kit/runner_rig.h"
#include "kit/text.h"
#include "runner/batch_scene.h"
#include "runner/command_runner.h"
#include "runner/runner_texts.h"

namespace tovi {
namespace {

using nlohmann::json;
using testing::Element;
using testing::frontLook;
using testing::pageLook;
using A = CommandRunner;
using Access = RunnerAccess;
using Page = CommandRunner::Page;
using Failure = CommandRunner::ReadFailure;
namespace texts = runner_texts;

const std::string shop = "https://shop.example/milk";
const std::string bank = "https://www.bank.test/login";

// A browser window: the page's web area with a field and a button, and the address bar outside
// the page.
json shopTree() {
  return Element("window").name("Shop").children({
      Element("webarea").name("Shop").ref("@w1:e2").children({
          Element("textfield").name("Search").ref("@w1:e3").value("milk"),
          Element("button").name("Buy milk").ref("@w1:e4"),
      }),
      Element("textfield").name("Address").ref("@w1:e5").value("shop.example/milk"),
  });
}

json notesTree(const std::string& selected = "Groceries") {
  return Element("window").name("Notes").children({
      Element("row").name("Groceries").ref("@w1:e2").states(selected == "Groceries" ? std::vector<std::string>{"selected"}
                                                                                        : std::vector<std::string>{}),
      Element("row").name("Ideas").ref("@w1:e3").states(selected == "Ideas" ? std::vector<std::string>{"selected"}
                                                                              : std::vector<std::string>{}),
  });
}

std::vector<std::string> refs(const MacSnapshot& snapshot) {
  std::vector<std::string> out;
  for (const MacNode& node : snapshot.nodes) out.push_back(node.ref.value_or("-"));
  return out;
}

std::vector<std::string> keys(const std::map<std::string, MacNode>& byRef) {
  std::vector<std::string> out;
  for (const auto& [ref, node] : byRef) out.push_back(ref);
  return out;
}

class ReadingTest : public ::testing::Test {
 protected:
  testing::RunnerRig rig;

  std::shared_ptr<CommandRunner> runner() { return rig.runner(); }
  A::ReadResult read(const RunningApp& app, ReadView view = {}, std::optional<int> attempts = std::nullopt) {
    return rig.run(Access::read(runner(), app, std::move(view), attempts));
  }
  A::LookedRead lookedRead(const RunningApp& app, ReadView view = {}, std::optional<int> attempts = std::nullopt) {
    return rig.run(Access::lookedRead(runner(), app, std::move(view), attempts));
  }
  A::Searched search(const RunningApp& app, std::string text, std::optional<std::string> role = std::nullopt) {
    return rig.run(Access::search(runner(), app, std::move(text), std::move(role), std::nullopt));
  }
  Page page(std::vector<std::optional<WindowLook>> looks) { return rig.run(Access::page(runner(), std::move(looks))); }
  MacSnapshot snapshot(const A::ReadResult& result) {
    EXPECT_TRUE(std::holds_alternative<MacSnapshot>(result));
    return std::holds_alternative<MacSnapshot>(result) ? std::get<MacSnapshot>(result) : MacSnapshot{};
  }
  std::optional<bool> mark(const std::string& id) {
    auto& marks = Access::onBlockedSite(*runner());
    auto it = marks.find(id);
    return it == marks.end() ? std::nullopt : std::optional(it->second);
  }
  // Every look of the app answers these in turn, then the last one for good.
  void looksInTurn(const std::string& id, std::vector<WindowLook> looks) {
    for (const WindowLook& look : looks) rig.driver->looks.then(id, {look});
    rig.driver->looks.always(id, {looks.back()});
  }
};

const Failure couldntRead = Failure::Message{"Tovi couldn't read the window."};

TEST_F(ReadingTest, SteadyWholeReadOfAnAppThatIsNoBrowser) {
  rig.driver->showWindow(rig.notes, frontLook(), notesTree());
  const A::ReadResult result = read(rig.notes);
  const MacSnapshot s = snapshot(result);
  EXPECT_EQ(s.app, (MacSnapshot::App{"com.apple.Notes", "Notes"}));
  EXPECT_EQ(s.window, "win-1");  // the look's title
  EXPECT_EQ(refs(s), (std::vector<std::string>{"-", "@w1:e2", "@w1:e3"}));
  EXPECT_FALSE(s.sites);
  EXPECT_EQ(rig.driver->log(), (std::vector<std::string>{"look com.apple.Notes - nopages",
                                                         "snapshot Notes surface=- window=- root=-",
                                                         "look com.apple.Notes - nopages", "places com.apple.Notes"}));
  auto& front = Access::inFront(*runner());
  ASSERT_TRUE(front.contains("com.apple.Notes"));
  EXPECT_EQ(front.at("com.apple.Notes").marked, (std::vector<std::string>{"row", "Groceries", ""}));
  EXPECT_EQ(keys(Access::latest(*runner()).at("com.apple.Notes").byRef),
            (std::vector<std::string>{"@w1:e2", "@w1:e3"}));
  EXPECT_FALSE(Access::homes(*runner()).contains("com.apple.Notes"));
  EXPECT_TRUE(rig.driver->actingCalls().empty());
  EXPECT_TRUE(rig.run(runner()->knowsFront("com.apple.Notes")));
}

TEST_F(ReadingTest, UnsteadyReadsFailAfterTheirAttempts) {
  WindowLook a = frontLook();
  WindowLook b = frontLook();
  b.title = "Notes — edited";
  rig.driver->showWindow(rig.notes, a, notesTree());
  looksInTurn("com.apple.Notes", {a, b, a, b, a});
  EXPECT_EQ(std::get<Failure>(read(rig.notes)), couldntRead);
  EXPECT_EQ(rig.driver->count("snapshot"), 2);
  EXPECT_EQ(rig.clock.sleeps(), (std::vector<Duration>{std::chrono::milliseconds(400)}));
  EXPECT_FALSE(Access::inFront(*runner()).contains("com.apple.Notes"));
  EXPECT_FALSE(Access::latest(*runner()).contains("com.apple.Notes"));

  // A browser whose looks carry no page list is never steady: four attempts.
  rig.driver->showWindow(rig.safari, frontLook(), shopTree());
  EXPECT_EQ(std::get<Failure>(read(rig.safari)), couldntRead);
  EXPECT_EQ(rig.driver->count("snapshot"), 2 + 4);
  EXPECT_EQ(rig.clock.sleeps().size(), 1u + 3u);
}

TEST_F(ReadingTest, ReadsStopAtTheDeadlineAndOnAPause) {
  rig.driver->showWindow(rig.safari, frontLook(), shopTree());
  rig.driver->takes["snapshot"] = std::chrono::seconds(20);
  EXPECT_EQ(std::get<Failure>(read(rig.safari, {}, 12)), couldntRead);
  EXPECT_EQ(rig.driver->count("snapshot"), 2);  // 40 s passed after the second

  rig.driver->takes.clear();
  Access::halted(*runner()) = [] () -> Task<bool> { co_return true; };
  EXPECT_EQ(std::get<Failure>(read(rig.safari)), couldntRead);
  EXPECT_EQ(rig.driver->count("snapshot"), 3);

  // No attempt at all: no driver call.
  const std::size_t calls = rig.driver->calls.size();
  EXPECT_EQ(std::get<Failure>(read(rig.safari, {}, 0)), couldntRead);
  EXPECT_EQ(lookedRead(rig.notes, {}, 0).snapshot, AgentSnapshot(AgentSnapshot::Failed{"Tovi couldn't read the window."}));
  EXPECT_EQ(rig.driver->calls.size(), calls);
}

TEST_F(ReadingTest, ABrowserWhosePagesStayGivesItsReadUnsteady) {
  WindowLook a = pageLook({shop});
  WindowLook b = pageLook({shop});
  b.title = "Shop — 2 items";
  rig.driver->showWindow(rig.safari, a, shopTree());
  looksInTurn("com.apple.Safari", {a, b, a, b, a, b, a, b});
  const A::LookedRead looked = lookedRead(rig.safari);
  EXPECT_TRUE(looked.snapshot.is<AgentSnapshot::Tree>());
  EXPECT_FALSE(looked.steady);
  ASSERT_TRUE(looked.look);
  EXPECT_EQ(looked.look->title, "Shop — 2 items");
  EXPECT_EQ(rig.driver->count("snapshot"), 4);

  // The read goes on with it, but the window is not taken as known.
  looksInTurn("com.apple.Safari", {a, b, a, b, a, b, a, b});
  const A::ReadResult result = read(rig.safari);
  EXPECT_EQ(snapshot(result).nodes.size(), 5u);
  EXPECT_FALSE(Access::inFront(*runner()).contains("com.apple.Safari"));
  EXPECT_EQ(mark("com.apple.Safari"), false);

  // A failed read on a later attempt wins over the fallback of an earlier one.
  looksInTurn("com.apple.Safari", {a, b, a, b});
  rig.driver->snapshots.then("Safari", testing::treeRead(shopTree(), "Shop"))
      .then("Safari", AgentSnapshot::Failed{"The app has no window open."});
  EXPECT_EQ(std::get<Failure>(read(rig.safari)), Failure(Failure::Message{"The app has no window open."}));
  rig.driver->snapshots.then("Safari", AgentSnapshot::PermissionDenied{});
  EXPECT_EQ(std::get<Failure>(read(rig.safari)), Failure(Failure::NeedsPermission{}));
}

TEST_F(ReadingTest, ABlockedPageGivesThePlaceholderUntilAnAllowedPageShows) {
  rig.driver->showPage(rig.safari, {bank}, shopTree());
  const A::ReadResult blocked = read(rig.safari);
  const MacSnapshot placeholder{
      .app = {"com.apple.Safari", "Safari"},
      .window = "A page Tovi doesn't use (banks, brokerages, crypto and private networks), or can't tell which it is",
      .nodes = {},
      .complete = true,
      .sites = std::vector<std::string>{"https://www.bank.test"}};
  EXPECT_EQ(snapshot(blocked), placeholder);
  EXPECT_EQ(mark("com.apple.Safari"), true);
  EXPECT_FALSE(Access::inFront(*runner()).contains("com.apple.Safari"));
  EXPECT_TRUE(Access::latest(*runner()).at("com.apple.Safari").byRef.empty());

  // A read that names its window judges with front false: an allowed page keeps the mark.
  rig.driver->showPage(rig.safari, {shop}, shopTree());
  EXPECT_EQ(snapshot(read(rig.safari, ReadView{.window = "win-1"})).window, placeholder.window);
  EXPECT_EQ(mark("com.apple.Safari"), true);
  EXPECT_FALSE(Access::inFront(*runner()).contains("com.apple.Safari"));

  // The front window on an allowed page clears it.
  const A::ReadResult allowed = read(rig.safari);
  const MacSnapshot s = snapshot(allowed);
  EXPECT_EQ(refs(s), (std::vector<std::string>{"-", "@w1:e2", "@w1:e3", "@w1:e4", "@w1:e5"}));
  EXPECT_EQ(s.sites, std::vector<std::string>{"https://shop.example"});
  EXPECT_EQ(mark("com.apple.Safari"), false);
  EXPECT_TRUE(Access::inFront(*runner()).contains("com.apple.Safari"));
  const A::Home home{testing::elementId("win-1"), {"https://shop.example"}};
  // Only the elements inside the page are in it; every element belongs to its home.
  std::map<std::string, A::Home> expectedInPage = {{"@w1:e3", home}, {"@w1:e4", home}};
  expectedInPage.emplace("@w1:e2", home);  // the web area's own node lies inside it too
  EXPECT_EQ(Access::inPage(*runner()).at("com.apple.Safari"), expectedInPage);
  EXPECT_EQ(Access::homes(*runner()).at("com.apple.Safari").size(), 4u);
  EXPECT_TRUE(Access::untold(*runner()).empty());
  EXPECT_TRUE(rig.driver->actingCalls().empty());
}

TEST_F(ReadingTest, ABrowserSearchAddsToTheWholeRead) {
  rig.driver->showPage(rig.safari, {shop}, shopTree());
  const MacSnapshot whole = snapshot(read(rig.safari));
  const A::Searched found = search(rig.safari, "MILK");
  EXPECT_EQ(found.page, Page::allowed);
  const MacSnapshot s = snapshot(found.result);
  EXPECT_EQ(s.window, "Matches for \"MILK\"");
  EXPECT_EQ(refs(s), (std::vector<std::string>{"@w1:e3", "@w1:e4", "@w1:e5"}));
  EXPECT_EQ(s.sites, std::vector<std::string>{"https://shop.example"});
  const auto& latest = Access::latest(*runner()).at("com.apple.Safari");
  EXPECT_EQ(latest.snapshot, whole);
  EXPECT_EQ(latest.byRef.size(), 4u);
  // A search never leaves the window known in front.
  EXPECT_FALSE(Access::inFront(*runner()).contains("com.apple.Safari"));

  // The role narrows the search; a long searched text is cut in the title.
  const std::string longText = testing::repeat("m", 120);
  EXPECT_EQ(snapshot(search(rig.safari, longText).result).window, "Matches for \"" + testing::repeat("m", 100) + "\"");
  EXPECT_EQ(refs(snapshot(search(rig.safari, "milk", "Button").result)), (std::vector<std::string>{"@w1:e4"}));
}

TEST_F(ReadingTest, ASearchOnAPageToviDoesntUseForgetsTheApp) {
  rig.driver->showPage(rig.safari, {shop}, shopTree());
  snapshot(read(rig.safari));
  rig.driver->showPage(rig.safari, {bank}, shopTree());
  const A::Searched blocked = search(rig.safari, "milk");
  EXPECT_EQ(blocked.page, Page::blocked);
  EXPECT_EQ(std::get<Failure>(blocked.result), Failure(Failure::Message{std::string(runner_texts::blockedPage)}));
  EXPECT_FALSE(Access::latest(*runner()).contains("com.apple.Safari"));
  EXPECT_FALSE(Access::inPage(*runner()).contains("com.apple.Safari"));
  EXPECT_EQ(mark("com.apple.Safari"), true);

  // A page that can't be told: the same, and the browser is untold.
  rig.driver->showWindow(rig.safari, pageLook({"weird:page"}), shopTree());
  EXPECT_EQ(search(rig.safari, "milk").page, Page::unknown);
  EXPECT_TRUE(Access::untold(*runner()).contains("com.apple.Safari"));
  EXPECT_FALSE(Access::sitesShown(*runner()).contains("com.apple.Safari"));
}

TEST_F(ReadingTest, SearchesOfOtherAppsGoToTheTool) {
  rig.driver->finds.always("Notes", testing::treeRead(Element("list").children({
                                                          Element("row").name("Groceries").ref("@w1:e2"),
                                                      }),
                                                      "Matches for \"groc\"", "-"));
  const A::Searched found = search(rig.notes, "groc", "row");
  EXPECT_EQ(found.page, Page::allowed);
  EXPECT_EQ(refs(snapshot(found.result)), (std::vector<std::string>{"@w1:e2"}));
  EXPECT_EQ(rig.driver->log(), std::vector<std::string>{"find Notes groc row"});
  // Without a whole read the search's snapshot is the one stored.
  EXPECT_EQ(Access::latest(*runner()).at("com.apple.Notes").snapshot, snapshot(found.result));
}

TEST_F(ReadingTest, PartOfABrowserWindowBelongsToThePageItWasReadIn) {
  rig.driver->showPage(rig.safari, {shop}, shopTree());
  const MacSnapshot whole = snapshot(read(rig.safari));
  rig.driver->snapshots.then("Safari", testing::treeRead(Element("group").children({
                                                             Element("textfield").name("Coupon").ref("@w1:e9"),
                                                         })));
  const MacSnapshot part = snapshot(read(rig.safari, ReadView{.root = "@w1:e2"}));
  EXPECT_EQ(refs(part), (std::vector<std::string>{"@w1:e9"}));
  const auto& latest = Access::latest(*runner()).at("com.apple.Safari");
  EXPECT_EQ(latest.snapshot, whole);
  EXPECT_TRUE(latest.byRef.contains("@w1:e9"));
  EXPECT_EQ(Access::homes(*runner()).at("com.apple.Safari").at("@w1:e9"),
            (A::Home{testing::elementId("win-1"), {"https://shop.example"}}));
  // Not read inside the page's own web area: not in the page.
  EXPECT_FALSE(Access::inPage(*runner()).at("com.apple.Safari").contains("@w1:e9"));
  EXPECT_TRUE(Access::inPage(*runner()).at("com.apple.Safari").contains("@w1:e3"));

  // When the page changed during the partial read, its elements get no home.
  rig.driver->looks.then("com.apple.Safari", {pageLook({shop})});
  rig.driver->looks.always("com.apple.Safari", {pageLook({"https://other.example/"})});
  rig.driver->snapshots.then("Safari", testing::treeRead(Element("textfield").name("Gift").ref("@w1:e10")));
  snapshot(read(rig.safari, ReadView{.root = "@w1:e2"}));
  EXPECT_FALSE(Access::homes(*runner()).at("com.apple.Safari").contains("@w1:e10"));
}

TEST_F(ReadingTest, PageVerdicts) {
  std::vector<std::string> many;
  for (int i = 0; i < 41; ++i) many.push_back("https://site" + std::to_string(i) + ".example/");
  std::vector<std::string> forty(many.begin(), many.begin() + 40);
  WindowLook noPages = frontLook();
  struct Case {
    std::string name;
    std::vector<std::optional<WindowLook>> looks;
    Page expected;
  };
  const std::vector<Case> cases = {
      {"a shop", {pageLook({shop, "https://shop.example/cart"})}, Page::allowed},
      {"a blank page", {pageLook({"about:blank"})}, Page::allowed},
      {"the browser's own page", {pageLook({"chrome://settings"})}, Page::allowed},
      {"forty sites", {pageLook(forty)}, Page::allowed},
      {"forty-one sites", {pageLook(many)}, Page::unknown},
      {"a bank", {pageLook({shop, bank})}, Page::blocked},
      {"a bank's subdomain", {pageLook({"https://x.bank.test"})}, Page::blocked},
      {"the words", {pageLook({"https://crypto-news.example"})}, Page::blocked},
      {"a private host", {pageLook({"http://localhost:8080/"})}, Page::blocked},
      {"a wrapped bank page", {pageLook({"blob:https://www.bank.test/1234"})}, Page::blocked},
      {"no looks", {}, Page::unknown},
      {"an absent look", {std::nullopt}, Page::unknown},
      {"no page list", {noPages}, Page::unknown},
      {"an empty page list", {pageLook({})}, Page::unknown},
      {"a page without a site", {pageLook({shop, "mailto:x@y.example"})}, Page::unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(page(c.looks), c.expected) << c.name;
  EXPECT_TRUE(rig.driver->calls.empty());
}

TEST_F(ReadingTest, WithoutSiteRulesEveryPageIsBlocked) {
  rig.sites = std::nullopt;
  EXPECT_EQ(page({pageLook({"about:blank"})}), Page::blocked);
  EXPECT_EQ(page({}), Page::blocked);
  EXPECT_TRUE(rig.run(Access::refusesAddress(runner(), "https://shop.example/")));
  rig.driver->showPage(rig.safari, {shop}, shopTree());
  EXPECT_EQ(snapshot(read(rig.safari)).window,
            "A page Tovi doesn't use (banks, brokerages, crypto and private networks), or can't tell which it is");
  EXPECT_EQ(search(rig.safari, "milk").page, Page::blocked);
  EXPECT_EQ(rig.resolver.calls(), 0);
}

TEST_F(ReadingTest, HostNamesAreResolvedOffTheRunnersThread) {
  rig.resolver.answer("intranet.example", {"10.0.0.7"});
  rig.resolver.answer("shop.example", {"93.184.216.34"});
  EXPECT_EQ(page({pageLook({"https://intranet.example/wiki"})}), Page::blocked);
  EXPECT_EQ(page({pageLook({shop, "about:blank"})}), Page::allowed);
  EXPECT_TRUE(rig.run(Access::refusesAddress(runner(), "https://intranet.example/")));
  EXPECT_FALSE(rig.run(Access::refusesAddress(runner(), "https://shop.example/")));
  EXPECT_EQ(rig.resolver.asked(),
            (std::vector<std::string>{"intranet.example", "shop.example", "intranet.example", "shop.example"}));
  EXPECT_FALSE(rig.resolver.calledOn(std::this_thread::get_id()));
}

TEST_F(ReadingTest, JudgingRecordsTheVerdict) {
  const RunningApp& s = rig.safari;
  auto judge = [this, &s](std::vector<std::optional<WindowLook>> looks, bool front) {
    return rig.run(Access::judge(runner(), s, std::move(looks), front));
  };
  EXPECT_EQ(judge({pageLook({shop})}, false), Page::allowed);
  EXPECT_EQ(mark(s.bundleId), std::nullopt);  // an allowed judgement that isn't of the front window
  EXPECT_EQ(Access::sitesShown(*runner()).at(s.bundleId), std::vector<std::string>{"https://shop.example"});
  EXPECT_EQ(judge({std::nullopt}, true), Page::unknown);
  EXPECT_EQ(mark(s.bundleId), true);
  EXPECT_TRUE(Access::untold(*runner()).contains(s.bundleId));
  EXPECT_FALSE(Access::sitesShown(*runner()).contains(s.bundleId));
  EXPECT_EQ(judge({pageLook({shop})}, false), Page::allowed);
  EXPECT_EQ(mark(s.bundleId), true);
  EXPECT_FALSE(Access::untold(*runner()).contains(s.bundleId));
  EXPECT_EQ(judge({pageLook({shop})}, true), Page::allowed);
  EXPECT_EQ(mark(s.bundleId), false);
  EXPECT_EQ(judge({pageLook({bank})}, false), Page::blocked);
  EXPECT_EQ(mark(s.bundleId), true);
  EXPECT_EQ(Access::sitesShown(*runner()).at(s.bundleId), std::vector<std::string>{"https://www.bank.test"});
}

TEST_F(ReadingTest, RememberRefusesAReadThatAForgetOvertook) {
  auto r = runner();
  Access::generation(*r) = 1;  // a forget() came after the batch began at 0
  const A::ReadResult result = Access::remember(*r, rig.notes, testing::treeRead(notesTree()), true, 1, std::nullopt,
                                                std::nullopt, std::nullopt);
  EXPECT_EQ(std::get<Failure>(result), Failure(Failure::Message{"Tovi was stopped while it read."}));
  EXPECT_TRUE(Access::latest(*r).empty());
  EXPECT_TRUE(Access::inPage(*r).empty());
}

TEST_F(ReadingTest, AppNamesAreCutInSnapshots) {
  const RunningApp longName{"com.acme.long", testing::repeat("n", 250), true};
  rig.driver->showWindow(longName, frontLook(), notesTree());
  EXPECT_EQ(snapshot(read(longName)).app.name, testing::repeat("n", 200));
}

TEST_F(ReadingTest, HomesTitlesAndUniqueApps) {
  WindowLook look = pageLook({"https://b.example/1", "https://a.example/2", "https://b.example/3", "mailto:x"});
  EXPECT_EQ(Access::homeOf(look), (A::Home{testing::elementId("win-1"), {"https://a.example", "https://b.example"}}));
  EXPECT_EQ(Access::homeOf(pageLook({})), (A::Home{testing::elementId("win-1"), {}}));
  EXPECT_EQ(Access::homeOf(frontLook()), std::nullopt);
  EXPECT_EQ(Access::homeOf(std::nullopt), std::nullopt);

  const AgentSnapshot tree = testing::treeRead(json::object(), "Tool title");
  WindowLook untitled = frontLook();
  untitled.title = "";
  EXPECT_EQ(Access::titled(tree, frontLook("Inbox")).as<AgentSnapshot::Tree>()->window, "Inbox");
  EXPECT_EQ(Access::titled(tree, untitled).as<AgentSnapshot::Tree>()->window, "Tool title");
  EXPECT_EQ(Access::titled(tree, std::nullopt).as<AgentSnapshot::Tree>()->window, "Tool title");

  const RunningApp notes{"com.apple.Notes", "Notes", true};
  const RunningApp hidden{"com.apple.Notes", "Notes Helper", false};
  const RunningApp twin{"com.acme.notes", "NOTES.exe", false};
  EXPECT_EQ(Access::uniqueApp("com.apple.Notes", {hidden, notes}), notes);
  EXPECT_EQ(Access::uniqueApp("com.apple.Notes", {hidden}), std::nullopt);
  EXPECT_EQ(Access::uniqueApp("com.apple.Notes", {notes, RunningApp{"com.apple.Notes", "Notes", false}}), std::nullopt);
  EXPECT_EQ(Access::uniqueApp("com.apple.notes", {notes}), std::nullopt);
  EXPECT_EQ(Access::uniqueApp("com.apple.Notes", {notes, twin}), std::nullopt);
  EXPECT_EQ(Access::uniqueApp("com.apple.Notes", {notes, RunningApp{"com.acme.mail", "Mail", true}}), notes);
}

TEST_F(ReadingTest, StillInFront) {
  const std::vector<RunningApp> running = {rig.notes};
  const Allowance every = Allowance::EveryApp{};
  auto still = [this](std::vector<RunningApp> apps, Allowance allowance) {
    return rig.run(runner()->stillInFront("com.apple.Notes", std::move(apps), std::move(allowance)));
  };
  rig.driver->showWindow(rig.notes, frontLook(), notesTree());
  EXPECT_FALSE(still(running, every));  // never read steadily
  EXPECT_TRUE(rig.driver->calls.empty());
  snapshot(read(rig.notes));
  EXPECT_TRUE(still(running, every));
  EXPECT_FALSE(still(running, Allowance::Ticked{}));
  EXPECT_FALSE(still({rig.notes, RunningApp{"com.acme.notes", "notes", false}}, every));

  // Another row selected: the look is the same, the window is not.
  rig.driver->showWindow(rig.notes, frontLook(), notesTree("Ideas"));
  const std::size_t before = rig.driver->calls.size();
  EXPECT_FALSE(still(running, every));
  EXPECT_GT(rig.driver->calls.size(), before);
  // The check stores nothing: the first read's window is still the known one.
  rig.driver->showWindow(rig.notes, frontLook(), notesTree());
  EXPECT_TRUE(still(running, every));
  EXPECT_EQ(Access::latest(*runner()).at("com.apple.Notes").byRef.at("@w1:e2").states,
            std::vector<std::string>{"selected"});

  // A changed look, or a forget(), ends it too.
  rig.driver->showWindow(rig.notes, frontLook("win-2"), notesTree());
  EXPECT_FALSE(still(running, every));
  rig.driver->showWindow(rig.notes, frontLook(), notesTree());
  rig.run(runner()->forget());
  EXPECT_FALSE(still(running, every));
  EXPECT_FALSE(rig.run(runner()->knowsFront("com.apple.Notes")));
}

TEST_F(ReadingTest, StillOnPage) {
  const std::vector<RunningApp> running = {rig.safari, rig.notes};
  const Allowance every = Allowance::EveryApp{};
  auto still = [this, &running, &every](const std::string& id, const std::string& ref) {
    return rig.run(runner()->stillOnPage(id, ref, running, every));
  };
  EXPECT_TRUE(still("com.apple.Notes", "@w1:e9"));  // not a browser: no read at all
  EXPECT_TRUE(rig.driver->calls.empty());

  rig.driver->showPage(rig.safari, {shop}, shopTree());
  EXPECT_FALSE(still("com.apple.Safari", "@w1:e3"));  // never read
  snapshot(read(rig.safari));
  EXPECT_TRUE(still("com.apple.Safari", "@w1:e3"));
  EXPECT_TRUE(still("com.apple.Safari", "@w1:e5"));  // the address bar belongs to the window's page too
  EXPECT_FALSE(still("com.apple.Safari", "@w1:e77"));
  EXPECT_FALSE(rig.run(runner()->stillOnPage("com.apple.Safari", "@w1:e3", running, Allowance::Ticked{})));
  EXPECT_FALSE(rig.run(runner()->stillOnPage("com.apple.Safari", "@w1:e3", {rig.notes}, every)));

  rig.driver->showPage(rig.safari, {"https://other.example/"}, shopTree());
  EXPECT_FALSE(still("com.apple.Safari", "@w1:e3"));
  rig.driver->showPage(rig.safari, {"https://www.bank.test/"}, shopTree());
  EXPECT_FALSE(still("com.apple.Safari", "@w1:e3"));
  // It records nothing.
  EXPECT_EQ(mark("com.apple.Safari"), false);
}

// Secrecy reaches the typing gate: a field is secret on its whole label, and so is everything
// inside it, even where the stored node no longer shows why.
TEST_F(ReadingTest, SecretFieldsStaySecretInTheMemory) {
  const std::string longLabel = testing::repeat("The ", 78) + "password";  // 320 characters
  json tree = Element("window").name("Sign in").children({
      Element("textfield").name(longLabel).ref("@w1:e2").value("hunter2"),
      Element("textfield").name(longLabel).ref("@w1:e3"),  // empty: no value to withhold
      Element("group").name("Password").ref("@w1:e4").children({
          Element("statictext").value("hunter2").ref("@w1:e5"),
      }),
      Element("group").name("Card number").children({
          Element("textfield").description("Digits").value("4111 1111 1111 1111").ref("@w1:e6"),
      }),
      Element("textfield").name("Title").value("Groceries").ref("@w1:e7"),
  });
  rig.driver->showWindow(rig.notes, frontLook(), tree);
  const MacSnapshot s = snapshot(read(rig.notes));
  for (const MacNode& node : s.nodes) {
    if (node.ref != "@w1:e7") {
      EXPECT_FALSE(node.value) << node.ref.value_or("-");
    }
  }
  EXPECT_EQ(s.nodes.back().value, "Groceries");
  auto r = runner();
  const MacNode cutLabel = *Access::nodeOf(*r, "com.apple.Notes", "@w1:e3");
  EXPECT_FALSE(cutLabel.name->ends_with("password"));
  EXPECT_FALSE(isSecret(cutLabel, rig.secrets));  // the stored node alone would let typing in
  for (const char* ref : {"@w1:e2", "@w1:e3", "@w1:e4", "@w1:e5", "@w1:e6"}) {
    EXPECT_TRUE(Access::isSecretField(*r, "com.apple.Notes", ref)) << ref;
  }
  EXPECT_FALSE(Access::isSecretField(*r, "com.apple.Notes", "@w1:e7"));
  EXPECT_EQ(Access::latest(*r).at("com.apple.Notes").withheld,
            (std::set<std::string>{"@w1:e2", "@w1:e3", "@w1:e4", "@w1:e5", "@w1:e6"}));

  // A search adds to the set; a whole read starts it afresh.
  rig.driver->finds.always("Notes", testing::treeRead(Element("textfield").name("PIN").ref("@w1:e8"), "m", "-"));
  search(rig.notes, "pin");
  EXPECT_TRUE(Access::isSecretField(*r, "com.apple.Notes", "@w1:e8"));
  EXPECT_TRUE(Access::isSecretField(*r, "com.apple.Notes", "@w1:e2"));
  rig.driver->showWindow(rig.notes, frontLook(), Element("window").children({Element("button").name("OK").ref("@w1:e2")}));
  snapshot(read(rig.notes));
  EXPECT_FALSE(Access::isSecretField(*r, "com.apple.Notes", "@w1:e2"));
  EXPECT_FALSE(Access::isSecretField(*r, "com.apple.Notes", "@w1:e8"));
}

TEST_F(ReadingTest, WithoutSecretLabelsALongLabelCutToNothingIsStillSecret) {
  rig.secrets = std::nullopt;
  const std::string oneWord = testing::repeat("x", 320);  // cut between words: nothing left
  // The nameless field comes first: right after a secret field it would count as its next box.
  json tree = Element("window").children({
      Element("textfield").ref("@w1:e3").value("shown"),
      Element("textfield").name(oneWord).ref("@w1:e2"),
  });
  rig.driver->showWindow(rig.notes, frontLook(), tree);
  const MacSnapshot s = snapshot(read(rig.notes));
  auto r = runner();
  const MacNode stored = *Access::nodeOf(*r, "com.apple.Notes", "@w1:e2");
  EXPECT_FALSE(stored.name);
  EXPECT_FALSE(isSecret(stored, std::nullopt));
  EXPECT_TRUE(Access::isSecretField(*r, "com.apple.Notes", "@w1:e2"));
  EXPECT_FALSE(Access::isSecretField(*r, "com.apple.Notes", "@w1:e3"));
  EXPECT_EQ(Access::nodeOf(*r, "com.apple.Notes", "@w1:e3")->value, "shown");
}

// Whole batches on the batch tests' scene: what a read shows of a secret field, and whether text
// goes into it.
class SecretFieldsTest : public ::testing::Test, protected testing::BatchScene {
 protected:
  static const MacNode* nodeAt(const MacResult& result, const std::string& ref) {
    const auto* done = result.as<MacResult::Done>();
    if (!done || !done->snapshot) return nullptr;
    auto found = std::ranges::find(done->snapshot->nodes, std::optional(ref), &MacNode::ref);
    return found == done->snapshot->nodes.end() ? nullptr : &*found;
  }
  // No text of the batch's snapshot, its title included, holds `secret`.
  static void showsNothingOf(const MacResult& result, const std::string& secret) {
    const auto* done = result.as<MacResult::Done>();
    ASSERT_TRUE(done && done->snapshot);
    EXPECT_EQ(done->snapshot->window.value_or("").find(secret), std::string::npos);
    for (const MacNode& node : done->snapshot->nodes) {
      EXPECT_EQ(toJson(node).dump().find(secret), std::string::npos) << toJson(node).dump();
    }
  }
};

const std::string notesId = "com.apple.Notes";
const std::string safariId = "com.apple.Safari";

// A field without a name is judged by the texts near before it, as forms lay them out: its value
// is left out of every read and text into it is refused. Texts farther away label nothing.
TEST_F(SecretFieldsTest, AFieldIsJudgedByTheLabelsNearBeforeIt) {
  auto field = [](const std::string& ref = "@w1:e9") { return Element("textfield").ref(ref).value("4242 4242"); };
  auto text = [](const std::string& label) { return Element("statictext").name(label); };
  auto in = [](const std::string& role, std::vector<json> children) { return Element(role).children(std::move(children)); };
  struct Layout {
    std::string what;
    std::vector<json> children;
    bool secret;
  };
  const std::vector<Layout> layouts = {
      {"a label in a sibling group", {in("group", {text("Card number")}), field()}, true},
      {"label and field in the cells of one row",
       {in("row", {in("cell", {text("Card number")}), in("cell", {field()})})}, true},
      {"label and field in separate row groups",
       {in("rowgroup", {in("row", {text("Verification code")})}), in("rowgroup", {in("row", {field()})})}, true},
      {"columns of a row, the field wrapped once more",
       {in("row", {in("column", {Element("label").name("Card number")}), in("column", {in("group", {field()})})})},
       true},
      {"a placeholder for a description", {text("Card number"), field().description("1234 1234 1234 1234")}, true},
      {"a code field described Enter code", {text("Verification code"), field().description("Enter code")}, true},
      {"boxes parted by a dash",
       {text("Verification code"), field("@w1:e2"), field("@w1:e3"), text("–"), field("@w1:e4"), field()}, true},
      {"a label, then Required", {text("Card number"), text("Required"), field()}, true},
      {"a heading that names a password", {Element("heading").name("Forgot your password?"), text("Email"), field()},
       true},
      {"a login form's field after Email", {text("Email"), field()}, false},
      {"a field after Full name", {text("Full name"), field()}, false},
      {"a note's body beside a list whose rows name a password",
       {in("list", {in("row", {in("cell", {text("Reset your password")})})}),
        Element("textarea").ref("@w1:e9").value("4242 4242")},
       false},
      {"a button is no label", {Element("button").name("Show password"), field()}, false},
  };
  for (const Layout& l : layouts) {
    testing::BatchScene scene;  // a runner of its own: nothing withheld before
    scene.rig.driver->showWindow(scene.rig.notes, frontLook(), Element("window").name("Form").children(l.children));
    const MacResult read = scene.run({testing::readNotes()});
    const MacNode* node = nodeAt(read, "@w1:e9");
    ASSERT_TRUE(node) << l.what;
    EXPECT_EQ(!node->value, l.secret) << l.what;
    scene.clearLog();
    const MacResult typed = scene.run({testing::readNotes(), MacAction::Type{notesId, "@w1:e9", "12", false}});
    if (l.secret) {
      EXPECT_EQ(typed, testing::failedWith(1, texts::secretField, scene.latest(notesId))) << l.what;
      EXPECT_TRUE(scene.rig.driver->actingCalls().empty()) << l.what;
    } else {
      EXPECT_TRUE(typed.is<MacResult::Done>()) << l.what;
      EXPECT_EQ(scene.rig.driver->actingCalls(), std::vector<std::string>{"type @w1:e9 12"}) << l.what;
    }
  }
}

const std::string phrase = "apple banana cherry dove eagle fig";

// A wallet whose recovery phrase is secret by its label, with a static text before it that
// repeats it, and a PIN too short to be remembered.
json walletTree() {
  return Element("window").name("Backup").children({
      Element("statictext").name("Write these words down: " + phrase).ref("@w1:e1"),
      Element("textarea").name("Recovery phrase").ref("@w1:e2").value(phrase),
      Element("textfield").name("PIN").ref("@w1:e3").value("48213"),
      Element("button").name("Copy").ref("@w1:e4"),
  });
}

// What a secret field holds never reaches the server by another road: a text that holds it at
// word edges, in any app's later read or elsewhere in the same read, is left out as the value is,
// for as long as the app runs, until sign-out.
TEST_F(SecretFieldsTest, AWithheldValueIsLeftOutWhereverItShowsAgain) {
  const RunningApp wallet{"com.example.Wallet", "Wallet", true};
  caller->running.push_back(wallet);
  rig.driver->showWindow(wallet, frontLook("wallet-1"), walletTree());
  const MacResult backup = run({MacAction::ReadApp{wallet.bundleId, {}}});
  showsNothingOf(backup, "banana");
  const MacNode* repeated = nodeAt(backup, "@w1:e1");
  ASSERT_TRUE(repeated);
  EXPECT_FALSE(repeated->name);  // the static text before the field, in the same read

  struct Shown {
    std::string text;
    bool shown;
  };
  const std::vector<Shown> cases = {
      {phrase, false},
      {"Today I wrote " + phrase + " on paper", false},
      {"APPLE BANANA  CHERRY DOVE EAGLE FIG", false},
      {"banana", true},                          // one word of it
      {phrase + "s", true},                      // running on into a longer word
      {"48213", true},                           // a withheld value of five characters
      {"Buy milk", true},
  };
  std::vector<json> children;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    children.push_back(Element("statictext").name(cases[i].text).ref("@w1:e" + std::to_string(10 + i)));
  }
  children.push_back(Element("textarea").name("Body").ref("@w1:e3").value("Keep: " + phrase));
  children.push_back(Element("button").description(phrase).ref("@w1:e4"));
  WindowLook look = frontLook();
  look.title = "Backup of " + phrase;
  rig.driver->showWindow(rig.notes, look, Element("window").children(children));
  auto readAll = [this, &cases] {
    const MacResult read = run({testing::readNotes()});
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const MacNode* node = nodeAt(read, "@w1:e" + std::to_string(10 + i));
      EXPECT_TRUE(node) << cases[i].text;
      if (node) {
        EXPECT_EQ(node->name == cases[i].text, cases[i].shown) << cases[i].text;
      }
    }
    return read;
  };
  const MacResult notes = readAll();
  ASSERT_TRUE(nodeAt(notes, "@w1:e3"));
  EXPECT_FALSE(nodeAt(notes, "@w1:e3")->value);
  EXPECT_EQ(nodeAt(notes, "@w1:e3")->name, "Body");
  ASSERT_TRUE(nodeAt(notes, "@w1:e4"));
  EXPECT_FALSE(nodeAt(notes, "@w1:e4")->description);
  EXPECT_FALSE(notes.as<MacResult::Done>()->snapshot->window);

  // The end of a job forgets the reads, not the values; sign-out forgets them.
  rig.run(runner()->forget());
  readAll();
  rig.run(runner()->forgetWithheld());
  const MacResult after = run({testing::readNotes()});
  ASSERT_TRUE(nodeAt(after, "@w1:e10"));
  EXPECT_EQ(nodeAt(after, "@w1:e10")->name, phrase);
  EXPECT_EQ(after.as<MacResult::Done>()->snapshot->window, "Backup of " + phrase);
}

// A search or a wait that only a text left out matched finds nothing; the search's own title,
// which quotes the server's text, is shown as always.
TEST_F(SecretFieldsTest, ASearchFoundOnlyByALeftOutTextFindsNothing) {
  const RunningApp wallet{"com.example.Wallet", "Wallet", true};
  caller->running.push_back(wallet);
  rig.driver->showWindow(wallet, frontLook("wallet-1"), walletTree());
  ASSERT_TRUE(run({MacAction::ReadApp{wallet.bundleId, {}}}).is<MacResult::Done>());

  const json echo = Element("statictext").name("Today I wrote " + phrase).ref("@w1:e7");
  const json plain = Element("statictext").name("cherry pie").ref("@w1:e8");
  rig.driver->finds.always("Notes", testing::treeRead(Element("list").children({echo, plain}),
                                                      "Matches for \"cherry\"", "-"));
  const MacResult found = run({MacAction::Find{notesId, "cherry", std::nullopt}});
  ASSERT_TRUE(found.is<MacResult::Done>());
  std::vector<std::optional<std::string>> refs;
  for (const MacNode& node : found.as<MacResult::Done>()->snapshot->nodes) refs.push_back(node.ref);
  EXPECT_EQ(refs, (std::vector<std::optional<std::string>>{"@w1:e8"}));  // the pie alone
  rig.driver->finds.clear("Notes").always("Notes", testing::treeRead(Element("list").children({echo}), "Matches", "-"));
  EXPECT_EQ(run({MacAction::WaitFor{notesId, "dove"}}), testing::failedWith(0, texts::neverShowed, latest(notesId)));

  // In a browser the page is searched here.
  WindowLook page = pageLook({testing::shopPage});
  rig.driver->showWindow(rig.safari, page, Element("window").name("Shop").children({
      Element("webarea").name("Shop").ref("@w1:e2").children({echo, plain}),
  }));
  const MacResult inPage = run({MacAction::Find{safariId, "dove", std::nullopt}});
  ASSERT_TRUE(inPage.is<MacResult::Done>());
  EXPECT_TRUE(inPage.as<MacResult::Done>()->snapshot->nodes.empty());

  // A search for the phrase itself: the title quotes it, the matches are left out.
  rig.driver->finds.clear("Notes").always(
      "Notes", testing::treeRead(Element("list").children({echo}), "Matches for \"" + phrase + "\"", "-"));
  const MacResult titled = run({MacAction::Find{notesId, phrase, std::nullopt}});
  ASSERT_TRUE(titled.is<MacResult::Done>());
  EXPECT_EQ(titled.as<MacResult::Done>()->snapshot->window, "Matches for \"" + phrase + "\"");
  const MacResult pageTitled = run({MacAction::Find{safariId, phrase, std::nullopt}});
  ASSERT_TRUE(pageTitled.is<MacResult::Done>());
  EXPECT_EQ(pageTitled.as<MacResult::Done>()->snapshot->window, texts::matchesFor(phrase));
  EXPECT_TRUE(pageTitled.as<MacResult::Done>()->snapshot->nodes.empty());

  // A search of a page no read has seen remembers the fields it passes over too.
  testing::BatchScene fresh;
  fresh.rig.driver->showWindow(fresh.rig.safari, page, Element("window").name("Shop").children({
      Element("webarea").name("Shop").ref("@w1:e2").children({
          Element("textarea").name("Recovery phrase").ref("@w1:e3").value(phrase),
          echo,
      }),
  }));
  const MacResult today = fresh.run({MacAction::Find{safariId, "today", std::nullopt}});
  ASSERT_TRUE(today.is<MacResult::Done>());
  EXPECT_TRUE(today.as<MacResult::Done>()->snapshot->nodes.empty());
}

// The runner's own text, read back, is shown: else typing a guess and reading it back would tell
// whether the guess is a secret.
TEST_F(SecretFieldsTest, TheRunnersOwnTextReadBackIsShown) {
  const RunningApp wallet{"com.example.Wallet", "Wallet", true};
  caller->running.push_back(wallet);
  rig.driver->showWindow(wallet, frontLook("wallet-1"), walletTree());
  ASSERT_TRUE(run({MacAction::ReadApp{wallet.bundleId, {}}}).is<MacResult::Done>());
  auto note = [](const std::string& body) {
    return Element("window").name("Notes").children({
        Element("textfield").name("Title").ref("@w1:e2").value("Milk"),
        Element("textarea").name("Body").ref("@w1:e3").value(body),
    });
  };
  rig.driver->showWindow(rig.notes, frontLook(), note(""));
  rig.driver->on("type", 1, [this, note](const testing::DriverCall&) {
    rig.driver->showWindow(rig.notes, frontLook(), note(phrase));
  });
  const MacResult typed = run({testing::readNotes(), MacAction::Type{notesId, "@w1:e3", phrase, false}});
  ASSERT_TRUE(nodeAt(typed, "@w1:e3"));
  EXPECT_EQ(nodeAt(typed, "@w1:e3")->value, phrase);
  // Inside a longer text too, in this job and the next.
  rig.driver->showWindow(rig.notes, frontLook(), note("Note: " + phrase));
  rig.run(runner()->forget());
  const MacResult longer = run({testing::readNotes()});
  ASSERT_TRUE(nodeAt(longer, "@w1:e3"));
  EXPECT_EQ(nodeAt(longer, "@w1:e3")->value, "Note: " + phrase);
}

// A guess typed after other text and read back never tells whether it is a secret: the match lies
// in the runner's own text, or in the field it typed into when the app changed a character of it.
// The same value elsewhere is still left out, unless that text holds what was typed too.
TEST_F(SecretFieldsTest, AGuessTypedAndReadBackTellsNothing) {
  const RunningApp wallet{"com.example.Wallet", "Wallet", true};
  caller->running.push_back(wallet);
  rig.driver->showWindow(wallet, frontLook("wallet-1"), walletTree());
  auto notes = [](const std::string& ideas, const std::string& other) {
    return Element("window").name("Notes").children({
        Element("textarea").name("Ideas").ref("@w1:e2").value(ideas),
        Element("textarea").name("Other").ref("@w1:e3").value(other),
    });
  };
  struct Case {
    std::string what;
    std::string typed;
    std::string reads;  // what the Ideas field shows once typed into
    bool otherShown;    // the other field, which holds the value alone
  };
  const std::string capitals = "APPLE BANANA CHERRY DOVE EAGLE FIG";
  const std::vector<Case> cases = {
      {"typed after other text", " " + phrase, "Ideas: " + phrase, true},
      {"in capitals", " " + capitals, "Ideas: " + capitals, true},
      {"with more words", " my guess is " + phrase, "Ideas: my guess is " + phrase, false},
      {"an apostrophe the app turned", " it's " + phrase, "Ideas: it\u2019s " + phrase, false},
  };
  int types = 0;
  for (const Case& c : cases) {
    // Each case from a sign-out: what was typed before is remembered until then.
    rig.run(runner()->forgetWithheld());
    ASSERT_TRUE(run({MacAction::ReadApp{wallet.bundleId, {}}}).is<MacResult::Done>());
    rig.driver->showWindow(rig.notes, frontLook(), notes("Ideas:", phrase));
    rig.driver->on("type", ++types, [this, c, notes](const testing::DriverCall&) {
      rig.driver->showWindow(rig.notes, frontLook(), notes(c.reads, phrase));
    });
    const MacResult typed = run({testing::readNotes(), MacAction::Type{notesId, "@w1:e2", c.typed, false}});
    for (int job = 0; job < 2; ++job) {
      const MacResult read = job == 0 ? typed : run({testing::readNotes()});
      ASSERT_TRUE(nodeAt(read, "@w1:e2")) << c.what;
      EXPECT_EQ(nodeAt(read, "@w1:e2")->value, c.reads) << c.what << " " << job;
      ASSERT_TRUE(nodeAt(read, "@w1:e3")) << c.what;
      EXPECT_EQ(nodeAt(read, "@w1:e3")->value.has_value(), c.otherShown) << c.what << " " << job;
      rig.run(runner()->forget());
    }
  }
}

// A failure's quotes are judged whole, as the tool gave them: a window title cut to 80 units for
// the several-windows failure may have lost a word of the phrase the whole title holds.
TEST_F(SecretFieldsTest, AFailuresQuotesAreJudgedWhole) {
  const std::string twelve = "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima";
  RunnerAccess::withheldValues(*runner()).add(twelve);
  const json candidates = {{{"title", "Saved copy: " + twelve}}, {{"title", "Notes"}}};
  const AgentSnapshot several = readSnapshotEnvelope(
      json{{"ok", false}, {"error", {{"code", "AMBIGUOUS_TARGET"}, {"details", {{"candidates", candidates}}}}}}.dump());
  ASSERT_TRUE(several.is<AgentSnapshot::Failed>());
  // The quote keeps eleven of the twelve words.
  EXPECT_NE(several.as<AgentSnapshot::Failed>()->text.find("Saved copy: " + twelve.substr(0, twelve.rfind(' '))),
            std::string::npos);
  EXPECT_EQ(several.as<AgentSnapshot::Failed>()->text.find(twelve), std::string::npos);
  rig.driver->snapshots.clear(rig.notes.name).always(rig.notes.name, several);
  EXPECT_EQ(run({testing::readNotes()}),
            testing::failedWith(0, "The app has several windows open. Bring the one you mean to the front."));
}

// The runner's own text is only what went in: a select the desktop refused (an option not in the
// list) leaves nothing of its option exempt, and a later read that holds it leaves it out.
TEST_F(SecretFieldsTest, OnlyATextThatWentInIsTheRunnersOwn) {
  struct Case {
    std::string what;
    DriverOutcome selected;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"chosen", DriverOutcome::Ok{}, true},
      {"maybe chosen", DriverOutcome::Unknown{}, true},
      {"no such option", DriverOutcome::Failed{"Tovi couldn't do that in the app."}, false},
      {"the list is gone", DriverOutcome::StaleRef{}, false},
      {"no permission", DriverOutcome::PermissionDenied{}, false},
  };
  for (const Case& c : cases) {
    testing::BatchScene scene;  // a runner of its own: nothing typed before
    RunnerAccess::withheldValues(*scene.runner()).add(phrase);
    scene.rig.driver->showWindow(scene.rig.notes, frontLook(), Element("window").name("Notes").children({
        Element("popupbutton").name("Folder").ref("@w1:e7").value("Inbox"),
        Element("textarea").name("Body").ref("@w1:e3").value("Keep: " + phrase),
    }));
    // The keyboard on the pop-up: its options are menu items, which act where the keyboard is.
    testing::keyboardOn(*scene.rig.driver, scene.rig.notes, "AXPopUpButton");
    scene.rig.driver->outcomes.then("select @w1:e7", c.selected);
    scene.run({testing::readNotes(), MacAction::Select{notesId, "@w1:e7", phrase}});
    EXPECT_EQ(scene.rig.driver->actingCalls(), std::vector<std::string>{"select @w1:e7 " + phrase}) << c.what;
    const MacResult read = scene.run({testing::readNotes()});
    ASSERT_TRUE(nodeAt(read, "@w1:e3")) << c.what;
    EXPECT_EQ(nodeAt(read, "@w1:e3")->value.has_value(), c.shown) << c.what;
  }
}

Task<void> signOut(std::shared_ptr<CommandRunner> runner, std::shared_ptr<bool> done) {
  auto forgetting = runner->forgetWithheld();
  co_await std::move(forgetting);
  *done = true;
}

// Sign-out during a batch empties the memories once that batch ended: until then its reads judge
// by what it remembered, and nothing it remembered after the sign-out survives it.
TEST_F(SecretFieldsTest, SignOutDuringABatchForgetsWhatThatBatchRemembered) {
  const std::string other = "golf hotel india juliet kilo lima";
  const RunningApp vault{"com.example.Vault", "Vault", true};
  caller->running.push_back(vault);
  rig.driver->showWindow(vault, frontLook("vault-1"), Element("window").name("Vault").children({
      Element("textarea").name("Recovery phrase").ref("@w1:e2").value(other),
  }));
  RunnerAccess::withheldValues(*runner()).add(phrase);
  rig.driver->showWindow(rig.notes, frontLook(), Element("window").name("Notes").children({
      Element("textarea").name("Body").ref("@w1:e3").value("Keep: " + phrase),
      Element("textarea").name("Other").ref("@w1:e4").value("Keep: " + other),
  }));
  auto forgot = std::make_shared<bool>(false);
  rig.driver->on("snapshot", rig.driver->count("snapshot") + 1, [this, forgot](const testing::DriverCall&) {
    spawnDetached(rig.io.get_executor(), signOut(runner(), forgot));
  });
  bool forgotDuringBatch = true;
  rig.driver->on("snapshot", rig.driver->count("snapshot") + 2,
                 [forgot, &forgotDuringBatch](const testing::DriverCall&) { forgotDuringBatch = *forgot; });
  const MacResult during = run({MacAction::ReadApp{vault.bundleId, {}}, testing::readNotes()});
  EXPECT_FALSE(forgotDuringBatch);
  ASSERT_TRUE(rig.clock.runUntil(rig.io, [forgot] { return *forgot; }));
  ASSERT_TRUE(nodeAt(during, "@w1:e3") && nodeAt(during, "@w1:e4"));
  EXPECT_FALSE(nodeAt(during, "@w1:e3")->value);
  EXPECT_FALSE(nodeAt(during, "@w1:e4")->value);

  const MacResult after = run({testing::readNotes()});
  ASSERT_TRUE(nodeAt(after, "@w1:e3") && nodeAt(after, "@w1:e4"));
  EXPECT_EQ(nodeAt(after, "@w1:e3")->value, "Keep: " + phrase);
  EXPECT_EQ(nodeAt(after, "@w1:e4")->value, "Keep: " + other);
}

// Every text from the desktop that the runner hands the server passes the way out, failures'
// quotes, app names and page sites too.
TEST_F(SecretFieldsTest, EveryTextFromTheDesktopPassesTheWayOut) {
  RunnerAccess::withheldValues(*runner()).add("hunter2024x");
  const std::string several = "The app has several windows open: \"wifi hunter2024x\", \"Notes\". Read one by its title.";
  const std::string untitled = "The app has several windows open. Bring the one you mean to the front.";
  rig.driver->snapshots.clear(rig.notes.name).always(rig.notes.name, AgentSnapshot::Failed{several, untitled});
  EXPECT_EQ(run({testing::readNotes()}), testing::failedWith(0, untitled));
  rig.driver->snapshots.clear(rig.notes.name).always(rig.notes.name, AgentSnapshot::Failed{"Notes: one", "Notes"});
  EXPECT_EQ(run({testing::readNotes()}), testing::failedWith(0, "Notes: one"));

  const RunningApp named{"com.example.Wifi", "hunter2024x Wifi", true};
  caller->running.push_back(named);
  rig.driver->showWindow(named, frontLook("wifi-1"), Element("window").name("Wifi").children({}));
  const MacResult read = run({MacAction::ListApps{}, MacAction::ReadApp{named.bundleId, {}}});
  ASSERT_TRUE(read.is<MacResult::Done>());
  const auto& done = *read.as<MacResult::Done>();
  EXPECT_EQ(done.snapshot->app.name, named.bundleId);
  ASSERT_TRUE(done.apps);
  const auto listed = std::ranges::find(*done.apps, named.bundleId, &MacApp::bundleId);
  ASSERT_NE(listed, done.apps->end());
  EXPECT_EQ(listed->name, named.bundleId);

  rig.driver->showPage(rig.safari, {"https://hunter2024x.example/login", testing::shopPage}, testing::shopTree());
  const MacResult page = run({testing::readSafari()});
  ASSERT_TRUE(page.is<MacResult::Done>());
  EXPECT_EQ(page.as<MacResult::Done>()->snapshot->sites, std::vector<std::string>{"https://shop.example"});
}


// A code read in a verification-code field is withheld there, and a Chinese message that holds it
// in another app, with no space around it, is left out; one with another code is shown.
TEST_F(SecretFieldsTest, ACodeInAChineseMessageIsLeftOut) {
  const RunningApp bank{"com.example.Bank", "Bank", true};
  caller->running.push_back(bank);
  rig.driver->showWindow(bank, frontLook("bank-1"), Element("window").name("Sign in").children({
      Element("textfield").name("Verification code").ref("@w1:e2").value("123456"),
  }));
  const MacResult code = run({MacAction::ReadApp{bank.bundleId, {}}});
  ASSERT_TRUE(nodeAt(code, "@w1:e2"));
  EXPECT_FALSE(nodeAt(code, "@w1:e2")->value);

  rig.driver->showWindow(rig.notes, frontLook(), Element("window").name("Messages").children({
      Element("statictext").name("您的验证码是123456，5分钟内有效").ref("@w1:e3"),
      Element("statictext").name("您的验证码是654321，5分钟内有效").ref("@w1:e4"),
  }));
  const MacResult message = run({testing::readNotes()});
  ASSERT_TRUE(nodeAt(message, "@w1:e4"));
  EXPECT_EQ(nodeAt(message, "@w1:e4")->name, "您的验证码是654321，5分钟内有效");
  showsNothingOf(message, "123456");
}

}  // namespace
}  // namespace tovi
