#include "driver/window_look.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <set>

#include "driver/element_id.h"
#include "kit/sim_world.h"
#include "kit/virtual_clock.h"

namespace tovi {
namespace {

using nlohmann::json;
using testing::ScriptedAccessibility;
using testing::VirtualClock;

const std::string browser = "com.example.browser";

// One browser window: a native address field, a page with a user field, a secure field and an
// iframe page, and a second page beside it; a second window with a similar title.
json browserWorld() {
  return json::parse(R"({
    "front": "com.example.browser",
    "apps": [{
      "bundleId": "com.example.browser", "name": "Browser", "pids": [700], "opens": ["https"],
      "windows": [
        {"number": 11, "title": "Bank Login", "frame": {"x": 10, "y": 20, "width": 800, "height": 600},
         "tree": {"role": "window", "name": "Bank Login", "ref_id": "@w11:e1", "children": [
           {"role": "textfield", "name": "Address", "ref_id": "@w11:e2"},
           {"role": "group", "ref_id": "@w11:e9", "children": [
             {"role": "webarea", "url": "https://bank.example/login", "ref_id": "@w11:e3", "children": [
               {"role": "textfield", "name": "User", "ref_id": "@w11:e4"},
               {"role": "textfield", "name": "Password", "ref_id": "@w11:e5", "states": ["secure"]},
               {"role": "webarea", "url": "https://ads.example/frame", "ref_id": "@w11:e6", "children": [
                 {"role": "textfield", "name": "Email", "ref_id": "@w11:e7"}]}]}]},
           {"role": "webarea", "url": "https://news.example/", "ref_id": "@w11:e8"}]}},
        {"number": 12, "title": "bank statements", "frame": {"x": 0, "y": 0, "width": 300, "height": 200},
         "tree": {"role": "window", "ref_id": "@w12:e1", "children": [
           {"role": "button", "name": "OK", "ref_id": "@w12:e2"}]}},
        {"number": 13, "title": "Downloads", "frame": {"x": 0, "y": 0, "width": 300, "height": 200},
         "tree": {"role": "window", "ref_id": "@w13:e1"}}]}]})");
}

json* findRef(json& node, const std::string& ref) {
  if (node.is_object()) {
    if (node.value("ref_id", "") == ref) return &node;
    for (auto& [key, child] : node.items()) {
      if (auto* hit = findRef(child, ref)) return hit;
    }
  } else if (node.is_array()) {
    for (auto& child : node) {
      if (auto* hit = findRef(child, ref)) return hit;
    }
  }
  return nullptr;
}

json& nodeOf(json& world, const std::string& ref) {
  json* hit = findRef(world, ref);
  if (!hit) throw std::runtime_error("no node " + ref);
  return *hit;
}

struct Looker {
  std::shared_ptr<SimDesktop> sim;
  std::shared_ptr<ScriptedAccessibility> ax;
  VirtualClock clock;

  explicit Looker(const json& world)
      : sim(testing::simDesktop(world)), ax(std::make_shared<ScriptedAccessibility>(sim)) {}

  std::vector<WindowLook> look(std::optional<std::string> title = std::nullopt, bool pages = true,
                               const std::string& bundleId = browser) {
    return lookAtWindows(*ax, *sim, clock, bundleId, title, pages);
  }
  AnyElement id(const std::string& ref) { return anyElement(*sim->element(ref)); }
};

TEST(WindowLookTest, FocusFlagsFollowTheWebAreasAboveTheFocus) {
  struct Case {
    std::string name;
    std::optional<std::string> focus;          // the focused element's ref
    std::function<void(json&)> change;         // a change to the world
    bool focusedPresent, inPage, inFrame, knownInFrame, secure;
  };
  auto none = [](json&) {};
  const std::vector<Case> cases = {
      {"native field outside any page", "@w11:e2", none, true, false, false, false, false},
      {"field in a page", "@w11:e4", none, true, true, false, false, false},
      {"field in an iframe of a page", "@w11:e7", none, true, false, true, true, false},
      {"secure field in a page", "@w11:e5", none, true, true, false, false, true},
      {"secure by subrole", "@w11:e2", [](json& w) { nodeOf(w, "@w11:e2")["subrole"] = "AXSecureTextField"; },
       true, false, false, false, true},
      {"no element has the keyboard", std::nullopt, none, false, false, false, false, false},
      {"focus cannot be read", "@w11:e4",
       [](json& w) { w["apps"][0]["axStatus"] = {{"AXFocusedUIElement", -25204}}; }, false, false, true, false,
       true},
      {"focus read says no value", "@w11:e4",
       [](json& w) { w["apps"][0]["axStatus"] = {{"AXFocusedUIElement", -25212}}; }, false, false, false, false,
       false},
      // The app cannot say where typed text goes: no page, but not safe either.
      {"focus read unsupported", "@w11:e4",
       [](json& w) { w["apps"][0]["axStatus"] = {{"AXFocusedUIElement", -25205}}; }, false, false, false, false,
       true},
      {"focus of another type", "@w11:e4", [](json& w) { w["apps"][0]["axOther"] = json::array({"AXFocusedUIElement"}); },
       false, false, false, false, false},
      // A path that cannot be read may hide a secure field above the break.
      {"parent of the focus fails", "@w11:e4",
       [](json& w) { nodeOf(w, "@w11:e4")["axStatus"] = {{"AXParent", -25204}}; }, true, false, true, false,
       true},
      {"a page on the path has no parent", "@w11:e4",
       [](json& w) { nodeOf(w, "@w11:e3")["axStatus"] = {{"AXParent", -25205}}; }, true, false, true, false,
       true},
      {"a role on the path fails", "@w11:e4",
       [](json& w) { nodeOf(w, "@w11:e9")["axStatus"] = {{"AXRole", -25204}}; }, true, false, true, false,
       true},
      {"a page role of another type counts as no page", "@w11:e4",
       [](json& w) { nodeOf(w, "@w11:e3")["axOther"] = json::array({"AXRole"}); }, true, false, false, false, false},
      {"secure subrole unreadable counts as secure", "@w11:e2",
       [](json& w) { nodeOf(w, "@w11:e2")["axStatus"] = {{"AXSubrole", -25204}}; }, true, false, false, false,
       true},
      {"secure subrole unsupported is not secure", "@w11:e2",
       [](json& w) { nodeOf(w, "@w11:e2")["axStatus"] = {{"AXSubrole", -25205}}; }, true, false, false, false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json world = browserWorld();
    c.change(world);
    Looker l(world);
    if (c.focus) {
      ASSERT_TRUE(l.sim->focus(*c.focus));
    }
    auto looks = l.look();
    ASSERT_EQ(looks.size(), 1u);
    const auto& look = looks[0];
    EXPECT_EQ(look.focused.has_value(), c.focusedPresent);
    if (c.focusedPresent) {
      EXPECT_TRUE(look.focused == l.id(*c.focus));
    }
    EXPECT_EQ(look.focusInPage, c.inPage);
    EXPECT_EQ(look.focusInFrame, c.inFrame);
    EXPECT_EQ(look.focusKnownInFrame, c.knownInFrame);
    EXPECT_EQ(look.focusIsSecure, c.secure);
  }
}

TEST(WindowLookTest, FrontWindowLookHasItsTitleFrameAndPagesInBreadthFirstOrder) {
  Looker l(browserWorld());
  auto looks = l.look();
  ASSERT_EQ(looks.size(), 1u);
  EXPECT_TRUE(looks[0].window == l.id("@w11:e1"));
  EXPECT_EQ(looks[0].title, "Bank Login");
  EXPECT_EQ(looks[0].frame, (Rect{10, 20, 800, 600}));
  EXPECT_TRUE(looks[0].hasKeyboard);
  // The second page sits higher in the tree, so it comes first; the iframe is not entered.
  EXPECT_EQ(looks[0].pages, (std::vector<std::string>{"https://news.example/", "https://bank.example/login"}));
  EXPECT_EQ(l.sim->messagingTimeout(), 1.0f);

  EXPECT_EQ(l.look(std::nullopt, false)[0].pages, std::nullopt);
}

TEST(WindowLookTest, PagesAreAbsentUnlessEveryPageOfTheWholeWindowHasAnAddress) {
  struct Case {
    std::string name;
    std::function<void(json&)> change;
    std::optional<std::vector<std::string>> pages;
  };
  const std::vector<std::string> both = {"https://news.example/", "https://bank.example/login"};
  const std::vector<Case> cases = {
      {"as written", [](json&) {}, both},
      {"a page with an empty address", [](json& w) { nodeOf(w, "@w11:e8")["url"] = ""; }, std::nullopt},
      {"a page without an address", [](json& w) { nodeOf(w, "@w11:e8").erase("url"); }, std::nullopt},
      {"address read fails", [](json& w) { nodeOf(w, "@w11:e8")["axStatus"] = {{"AXURL", -25204}}; },
       std::nullopt},
      {"address unsupported", [](json& w) { nodeOf(w, "@w11:e8")["axStatus"] = {{"AXURL", -25205}}; },
       std::nullopt},
      {"a role read fails", [](json& w) { nodeOf(w, "@w11:e2")["axStatus"] = {{"AXRole", -25204}}; },
       std::nullopt},
      {"a role without value is walked into",
       [](json& w) { nodeOf(w, "@w11:e9")["axStatus"] = {{"AXRole", -25212}}; }, both},
      {"children read fails", [](json& w) { nodeOf(w, "@w11:e9")["axStatus"] = {{"AXChildren", -25204}}; },
       std::nullopt},
      {"children without value", [](json& w) { nodeOf(w, "@w11:e9")["axStatus"] = {{"AXChildren", -25212}}; },
       std::vector<std::string>{"https://news.example/"}},
      {"children of another type", [](json& w) { nodeOf(w, "@w11:e9")["axOther"] = json::array({"AXChildren"}); },
       std::nullopt},
      {"no web area at all",
       [](json& w) {
         nodeOf(w, "@w11:e1")["children"] = json::array({{{"role", "button"}}});
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json world = browserWorld();
    c.change(world);
    Looker l(world);
    auto looks = l.look();
    ASSERT_EQ(looks.size(), 1u);
    EXPECT_EQ(looks[0].pages, c.pages);
  }
}

// A window whose root holds one page and then `groups` plain elements.
json wideWindow(int groups) {
  json children = json::array({{{"role", "webarea"}, {"url", "https://a.example/"}}});
  for (int i = 0; i < groups; ++i) children.push_back({{"role", "group"}});
  json world = browserWorld();
  world["apps"][0]["windows"][0]["tree"] = {{"role", "window"}, {"children", children}};
  return world;
}

TEST(WindowLookTest, PageWalkStopsAfter4000Elements) {
  // The window, its page and 3998 groups: 4000 elements, all examined.
  Looker whole(wideWindow(3998));
  EXPECT_EQ(whole.look()[0].pages, std::vector<std::string>{"https://a.example/"});
  // One more element is left unexamined, so the pages are not fully known.
  Looker cut(wideWindow(3999));
  EXPECT_EQ(cut.look()[0].pages, std::nullopt);
}

// A window whose focus sits at the bottom of a chain of `depth` groups.
json deepFocus(int depth) {
  json node = {{"role", "textfield"}, {"ref_id", "@deep"}, {"states", json::array({"focused"})}};
  for (int i = 1; i < depth; ++i) node = {{"role", "group"}, {"children", json::array({node})}};
  json world = browserWorld();
  world["apps"][0]["windows"][0]["tree"] = {{"role", "window"}, {"children", json::array({node})}};
  return world;
}

TEST(WindowLookTest, FocusWalkGivesUpAfter200Elements) {
  // 199 elements under the window: the window is the 200th element read, so the depth is known.
  Looker known(deepFocus(199));
  auto k = known.look()[0];
  EXPECT_FALSE(k.focusInFrame);
  EXPECT_TRUE(k.focused.has_value());
  // 200 elements under it: the window is never reached.
  Looker lost(deepFocus(200));
  auto u = lost.look()[0];
  EXPECT_TRUE(u.focusInFrame);
  EXPECT_FALSE(u.focusKnownInFrame);
  EXPECT_FALSE(u.focusInPage);

  // The labels walk goes one further, to the application, which counts among the 200.
  auto labelled = Looker(deepFocus(198)).look()[0];
  EXPECT_EQ(labelled.focusLabels, std::vector<std::string>{"Bank Login"});
  EXPECT_FALSE(labelled.focusIsSecure);
  EXPECT_EQ(k.focusLabels, std::nullopt);
  EXPECT_TRUE(k.focusIsSecure);
}

TEST(WindowLookTest, FocusWalkAndPageWalksShareOneDeadline) {
  struct Case {
    std::string name;
    double parentRead, childrenRead;  // seconds each read takes
    bool depthKnown, pagesKnown;
  };
  const std::vector<Case> cases = {
      {"quick", 0, 0, true, true},
      // Four parent reads (field, page, group, window) use up 4.8 s: the depth is known, the pages are not.
      {"focus walk uses up the time", 1.2, 0, true, false},
      // The deadline passes before the window is reached.
      {"focus walk passes the deadline", 2.5, 0, false, false},
      {"page walk passes the deadline", 0, 1.5, true, false},
      {"page walk just in time", 0, 0.5, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Looker l(browserWorld());
    ASSERT_TRUE(l.sim->focus("@w11:e4"));
    l.ax->afterRead = [&](const std::string& name) {
      if (name == "AXParent") l.clock.advance(seconds(c.parentRead));
      if (name == "AXChildren") l.clock.advance(seconds(c.childrenRead));
    };
    auto look = l.look()[0];
    EXPECT_EQ(look.focusInPage, c.depthKnown);
    EXPECT_EQ(look.focusInFrame, !c.depthKnown);
    EXPECT_EQ(look.pages.has_value(), c.pagesKnown);
  }
}

TEST(WindowLookTest, FocusedSheetIsTheWindowButItsOwnerGivesTitleFrameAndPages) {
  json world = browserWorld();
  nodeOf(world, "@w11:e1")["children"].push_back(
      {{"role", "sheet"}, {"ref_id", "@w11:sheet"}, {"children", json::array({{{"role", "button"}, {"name", "Save"}}})}});
  Looker l(world);
  auto looks = l.look();
  ASSERT_EQ(looks.size(), 1u);
  EXPECT_TRUE(looks[0].window == l.id("@w11:sheet"));
  EXPECT_FALSE(looks[0].window == l.id("@w11:e1"));
  EXPECT_EQ(looks[0].title, "Bank Login");
  EXPECT_EQ(looks[0].frame, (Rect{10, 20, 800, 600}));
  EXPECT_EQ(looks[0].pages, (std::vector<std::string>{"https://news.example/", "https://bank.example/login"}));
  EXPECT_TRUE(looks[0].hasKeyboard);
}

TEST(WindowLookTest, TitleLookKeepsEveryWindowContainingTheTitleWithoutKeyboard) {
  json world = browserWorld();
  Looker l(world);
  auto looks = l.look("BANK");
  ASSERT_EQ(looks.size(), 2u);
  EXPECT_TRUE(looks[0].window == l.id("@w11:e1"));
  EXPECT_TRUE(looks[1].window == l.id("@w12:e1"));
  EXPECT_EQ(looks[1].title, "bank statements");
  EXPECT_FALSE(looks[0].hasKeyboard);
  EXPECT_FALSE(looks[1].hasKeyboard);
  EXPECT_TRUE(l.look("Nothing like it").empty());

  // A title that cannot be read counts as empty: only the empty wanted title keeps it.
  world["apps"][0]["windows"][2]["axStatus"] = {{"AXTitle", -25204}};
  Looker unread(world);
  EXPECT_TRUE(unread.look("Downloads").empty());
  auto all = unread.look("");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].title, std::nullopt);

  // The window list cannot be read: no windows.
  world["apps"][0]["axStatus"] = {{"AXWindows", -25204}};
  EXPECT_TRUE(Looker(world).look("bank").empty());
}

TEST(WindowLookTest, WithoutAFocusedWindowTheMainWindowIsLookedAtWithoutKeyboard) {
  json world = browserWorld();
  world["apps"][0]["windows"][0]["focused"] = false;
  world["apps"][0]["windows"][1]["main"] = true;
  Looker main(world);
  auto looks = main.look();
  ASSERT_EQ(looks.size(), 1u);
  EXPECT_TRUE(looks[0].window == main.id("@w12:e1"));
  EXPECT_FALSE(looks[0].hasKeyboard);

  world["apps"][0]["windows"][1]["main"] = false;
  EXPECT_TRUE(Looker(world).look().empty());

  // A focused-window read that fails falls back to the main window too.
  json failing = browserWorld();
  failing["apps"][0]["axStatus"] = {{"AXFocusedWindow", -25204}};
  Looker fallback(failing);
  auto back = fallback.look();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(back[0].window == fallback.id("@w11:e1"));
  EXPECT_FALSE(back[0].hasKeyboard);
}

TEST(WindowLookTest, AppMustRunAsExactlyOneProcess) {
  json world = browserWorld();
  world["apps"][0]["pids"] = {700, 701};
  EXPECT_TRUE(Looker(world).look().empty());
  world["apps"][0]["pids"] = json::array();
  EXPECT_TRUE(Looker(world).look().empty());
  EXPECT_TRUE(Looker(browserWorld()).look(std::nullopt, true, "com.example.none").empty());
}

TEST(WindowLookTest, LookEqualityIgnoresFrameKeyboardAndSecurity) {
  Looker l(browserWorld());
  ASSERT_TRUE(l.sim->focus("@w11:e4"));
  auto before = l.look()[0];
  l.ax->script = [](const AxRef&, const std::string& name) -> std::optional<AxRead> {
    if (name == "AXPosition") return AxRead{axSuccess, AxValue{AxPoint{400, 300}}};
    if (name == "AXSubrole") return AxRead{axSuccess, AxValue{std::string("AXSecureTextField")}};
    return std::nullopt;
  };
  auto moved = l.look()[0];
  EXPECT_NE(before.frame, moved.frame);
  EXPECT_NE(before.focusIsSecure, moved.focusIsSecure);
  EXPECT_TRUE(before == moved);

  l.ax->script = nullptr;
  auto withoutPages = l.look(std::nullopt, false)[0];
  EXPECT_FALSE(before == withoutPages);
  ASSERT_TRUE(l.sim->focus("@w11:e2"));
  EXPECT_FALSE(before == l.look()[0]);
}

// A sign-in confirmation: a nameless code field inside a group named "Security code", a field
// labelled by a placeholder and by a text beside it, a secure field whose inner element takes the
// keyboard, and a nameless field in a window nested in a group named "Password".
json confirmWorld() {
  return json::parse(R"({
    "front": "com.example.mail",
    "apps": [{
      "bundleId": "com.example.mail", "name": "Mail", "pids": [710],
      "windows": [
        {"number": 21, "title": "Confirm sign-in",
         "tree": {"role": "window", "name": "Confirm sign-in", "ref_id": "@w21:e1", "children": [
           {"role": "group", "name": "Security code", "ref_id": "@w21:e2", "children": [
             {"role": "textfield", "ref_id": "@w21:e3"}]},
           {"role": "statictext", "value": "Verification code", "ref_id": "@w21:e4"},
           {"role": "textfield", "placeholder": "6 digits", "titleElement": "@w21:e4", "description": "Code",
            "ref_id": "@w21:e5"},
           {"role": "textfield", "states": ["secure"], "ref_id": "@w21:e6", "children": [
             {"role": "group", "ref_id": "@w21:e7"}]},
           {"role": "group", "name": "Password", "ref_id": "@w21:e8", "children": [
             {"role": "window", "name": "Entry", "ref_id": "@w21:e9", "children": [
               {"role": "textfield", "ref_id": "@w21:e10"}]}]},
           {"role": "button", "name": "Copy", "description": "Copy the code", "ref_id": "@w21:e11"}]}}]}]})");
}

// The walk used to end at the first window, so a secret group holding a nested window went
// unseen; it now goes up to the application, whose own name is no field's label.
TEST(WindowLookTest, FocusLabelsAndSecurityCoverEverythingFromTheKeyboardUpToTheApplication) {
  using Labels = std::optional<std::vector<std::string>>;
  struct Case {
    std::string name;
    std::optional<std::string> focus;
    std::function<void(json&)> change;
    Labels labels;
    bool secure;
    std::optional<std::string> role = std::nullopt;  // of the element that holds the keyboard
    Labels own = std::nullopt;                       // its own labels
  };
  auto none = [](json&) {};
  const std::vector<Case> cases = {
      {"a nameless field inside a named group", "@w21:e3", none, Labels({"Security code", "Confirm sign-in"}), false,
       "AXTextField", Labels(std::vector<std::string>{})},
      {"placeholder, description and title element", "@w21:e5", none,
       Labels({"Code", "6 digits", "Verification code", "Confirm sign-in"}), false, "AXTextField",
       Labels({"Code", "6 digits", "Verification code"})},
      {"a secure field above the keyboard", "@w21:e7", none, Labels({"Confirm sign-in"}), true, "AXGroup",
       Labels(std::vector<std::string>{})},
      {"a button", "@w21:e11", none, Labels({"Copy", "Copy the code", "Confirm sign-in"}), false, "AXButton",
       Labels({"Copy", "Copy the code"})},
      {"a nested window below a group named Password", "@w21:e10", none,
       Labels({"Entry", "Password", "Confirm sign-in"}), false, "AXTextField", Labels(std::vector<std::string>{})},
      {"a subrole above the keyboard cannot be read", "@w21:e3",
       [](json& w) { nodeOf(w, "@w21:e2")["axStatus"] = {{"AXSubrole", -25204}}; },
       Labels({"Security code", "Confirm sign-in"}), true, "AXTextField", Labels(std::vector<std::string>{})},
      {"no element has the keyboard", std::nullopt, none, Labels(std::vector<std::string>{}), false, std::nullopt,
       Labels(std::vector<std::string>{})},
      {"the focus read says no value", "@w21:e3",
       [](json& w) { w["apps"][0]["axStatus"] = {{"AXFocusedUIElement", -25212}}; },
       Labels(std::vector<std::string>{}), false, std::nullopt, Labels(std::vector<std::string>{})},
      {"the app cannot say which element holds the keyboard", "@w21:e3",
       [](json& w) { w["apps"][0]["axStatus"] = {{"AXFocusedUIElement", -25205}}; }, std::nullopt, true},
      {"a label with no value", "@w21:e3", [](json& w) { nodeOf(w, "@w21:e2")["axStatus"] = {{"AXTitle", -25212}}; },
       Labels({"Confirm sign-in"}), false, "AXTextField", Labels(std::vector<std::string>{})},
      {"the focus cannot be read", "@w21:e3",
       [](json& w) { w["apps"][0]["axStatus"] = {{"AXFocusedUIElement", -25204}}; }, std::nullopt, true},
      {"a label cannot be read", "@w21:e3",
       [](json& w) { nodeOf(w, "@w21:e2")["axStatus"] = {{"AXDescription", -25204}}; }, std::nullopt, true},
      {"the title element's text cannot be read", "@w21:e5",
       [](json& w) { nodeOf(w, "@w21:e4")["axStatus"] = {{"AXValue", -25204}}; }, std::nullopt, true},
      {"the role of the element that holds the keyboard cannot be read", "@w21:e11",
       [](json& w) { nodeOf(w, "@w21:e11")["axStatus"] = {{"AXRole", -25204}}; }, std::nullopt, true},
      {"the element that holds the keyboard has no role", "@w21:e11",
       [](json& w) { nodeOf(w, "@w21:e11")["axStatus"] = {{"AXRole", -25212}}; }, std::nullopt, true},
      {"the path breaks off below the window", "@w21:e3",
       [](json& w) { nodeOf(w, "@w21:e2")["axStatus"] = {{"AXParent", -25205}}; }, std::nullopt, true},
      {"the path breaks off between the window and the application", "@w21:e3",
       [](json& w) { w["apps"][0]["windows"][0]["axStatus"] = {{"AXParent", -25212}}; }, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json world = confirmWorld();
    c.change(world);
    Looker l(world);
    if (c.focus) {
      ASSERT_TRUE(l.sim->focus(*c.focus));
    }
    auto looks = l.look(std::nullopt, false, "com.example.mail");
    ASSERT_EQ(looks.size(), 1u);
    EXPECT_EQ(looks[0].focusLabels, c.labels);
    EXPECT_EQ(looks[0].focusIsSecure, c.secure);
    EXPECT_EQ(looks[0].focusRole, c.role);
    EXPECT_EQ(looks[0].focusOwnLabels, c.own);
  }

  // Labels do not count in the looks' equality.
  Looker l(confirmWorld());
  ASSERT_TRUE(l.sim->focus("@w21:e3"));
  WindowLook before = l.look(std::nullopt, false, "com.example.mail")[0];
  WindowLook after = before;
  after.focusLabels = std::nullopt;
  EXPECT_TRUE(before == after);
}

// A focus path that runs past its window's deadline has no labels.
TEST(WindowLookTest, FocusLabelsShareTheLooksDeadline) {
  Looker l(confirmWorld());
  ASSERT_TRUE(l.sim->focus("@w21:e3"));
  l.ax->afterRead = [&l](const std::string& name) {
    if (name == "AXPlaceholderValue") l.clock.advance(lookDeadline);
  };
  auto looks = l.look(std::nullopt, false, "com.example.mail");
  ASSERT_EQ(looks.size(), 1u);
  EXPECT_EQ(looks[0].focusLabels, std::nullopt);
}

// Reader tables on a scripted platform.

AxRead status(int s) { return AxRead{s, std::nullopt}; }
AxRead value(AxValue v) { return AxRead{axSuccess, std::move(v)}; }
AxRead none() { return AxRead{axSuccess, std::nullopt}; }

struct Scripted {
  ScriptedAccessibility ax;
  AxRef element = testing::fakeElement(1);
  explicit Scripted(std::map<std::string, AxRead> answers) {
    ax.script = [answers](const AxRef&, const std::string& name) -> std::optional<AxRead> {
      auto it = answers.find(name);
      if (it == answers.end()) return status(axNoValue);
      return it->second;
    };
  }
};

// The reader's answer as text, so one table covers every reader: "throws" for Unread.
template <class F>
std::string outcome(F read) {
  try {
    return read();
  } catch (const ax::Unread&) {
    return "throws";
  }
}

TEST(AttributeReadersTest, StatusesAndValueTypes) {
  const AxRef other = testing::fakeElement(2);
  struct Case {
    std::string name;
    AxRead read;
    std::string element, elements, text, url;
  };
  const std::vector<Case> cases = {
      {"element", value(other), "element", "throws", "absent", "absent"},
      {"list", value(AxList{other, other}), "absent", "2 elements", "absent", "absent"},
      {"list with a stranger", value(AxList{other, nullptr}), "absent", "throws", "absent", "absent"},
      {"text", value(std::string("https://a.example/")), "absent", "throws", "https://a.example/",
       "https://a.example/"},
      {"empty text", value(std::string()), "absent", "throws", "", "absent"},
      {"url", value(AxUrl{"https://b.example/x"}), "absent", "throws", "absent", "https://b.example/x"},
      {"empty url", value(AxUrl{""}), "absent", "throws", "absent", "absent"},
      {"number", value(AxOther{}), "absent", "throws", "absent", "absent"},
      {"success without value", none(), "absent", "0 elements", "absent", "absent"},
      {"no value", status(axNoValue), "absent", "0 elements", "absent", "absent"},
      {"unsupported", status(axAttributeUnsupported), "absent", "0 elements", "absent", "absent"},
      {"cannot complete", status(axCannotComplete), "throws", "throws", "throws", "throws"},
      {"other failure", status(-25201), "throws", "throws", "throws", "throws"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scripted s({{"A", c.read}, {"AXURL", c.read}});
    EXPECT_EQ(outcome([&] {
                auto e = ax::element(s.ax, s.element, "A");
                return std::string(!e ? "absent" : (*e)->equals(*other) ? "element" : "stranger");
              }),
              c.element);
    EXPECT_EQ(outcome([&] { return std::to_string(ax::elements(s.ax, s.element, "A").size()) + " elements"; }),
              c.elements);
    EXPECT_EQ(outcome([&] { return ax::text(s.ax, s.element, "A").value_or("absent"); }), c.text);
    EXPECT_EQ(outcome([&] { return ax::url(s.ax, s.element).value_or("absent"); }), c.url);
  }
}

TEST(AttributeReadersTest, FrameNeedsAPointAndThenASize) {
  const AxRead point = value(AxPoint{5, 6});
  const AxRead size = value(AxSize{70, 80});
  struct Case {
    std::string name;
    AxRead position, extent;
    std::optional<Rect> frame;
  };
  const std::vector<Case> cases = {
      {"both", point, size, Rect{5, 6, 70, 80}},
      {"position fails", status(axCannotComplete), size, std::nullopt},
      {"size unsupported", point, status(axAttributeUnsupported), std::nullopt},
      {"position holds a size", size, size, std::nullopt},
      {"size holds a point", point, point, std::nullopt},
      {"size without value", point, none(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scripted s({{"AXPosition", c.position}, {"AXSize", c.extent}});
    EXPECT_EQ(ax::frame(s.ax, s.element), c.frame);
  }
}

TEST(AttributeReadersTest, SheetsWindowClimbsAtMostFiveSheets) {
  // Elements 1..7: each is a sheet whose parent is the next one, except where told.
  auto climb = [](int sheets, std::optional<int> brokenParentOf) {
    ScriptedAccessibility ax;
    ax.script = [=](const AxRef& e, const std::string& name) -> std::optional<AxRead> {
      int id = 0;
      for (int i = 1; i <= 10; ++i) {
        if (e->equals(*testing::fakeElement(i))) id = i;
      }
      if (name == "AXRole") return value(std::string(id <= sheets ? "AXSheet" : "AXWindow"));
      if (name == "AXParent") {
        if (brokenParentOf == id) return status(axCannotComplete);
        return value(testing::fakeElement(id + 1));
      }
      return std::nullopt;
    };
    AxRef reached = ax::sheetsWindow(ax, testing::fakeElement(1));
    for (int i = 1; i <= 10; ++i) {
      if (reached->equals(*testing::fakeElement(i))) return i;
    }
    return 0;
  };
  EXPECT_EQ(climb(0, std::nullopt), 1);  // not a sheet
  EXPECT_EQ(climb(1, std::nullopt), 2);
  EXPECT_EQ(climb(5, std::nullopt), 6);
  EXPECT_EQ(climb(7, std::nullopt), 6);  // five steps at most
  EXPECT_EQ(climb(3, 2), 2);             // a parent that cannot be read stops the climb
}

// The walks on plain numbers: element n has children 10n+1 .. 10n+k.

TEST(WalksTest, PageWalkIsBreadthFirstAndDoesNotEnterPages) {
  VirtualClock clock;
  auto read = [](int e) -> ax::Walked<int> {
    if (e == 2 || e == 12) return {ax::Walked<int>::Page{"page" + std::to_string(e)}};
    if (e < 10) return {ax::Walked<int>::Children{{10 * e + 1, 10 * e + 2}}};
    return {ax::Walked<int>::Children{}};
  };
  // 0 -> 1, 2(page); 1 -> 11, 12(page); the page 2 would have 21 and 22, never read.
  auto pages = ax::pageAddresses(0, clock.now() + seconds(4), clock, read);
  EXPECT_EQ(pages, (std::vector<std::string>{"page2", "page12"}));
  // Time up before the first read.
  EXPECT_EQ(ax::pageAddresses(0, clock.now(), clock, read), std::nullopt);
}

TEST(WalksTest, FocusWalkCountsPagesUpToTheWindow) {
  VirtualClock clock;
  const Instant until = clock.now() + seconds(4);
  // Element n's parent is n - 1; 0 is the window; the listed elements are pages.
  auto walker = [](std::set<int> pages, std::optional<int> window) {
    return [pages, window](int e) {
      ax::Around<int> a;
      a.isPage = pages.count(e) > 0;
      a.isWindow = window == e;
      if (e > 0) a.above = e - 1;
      return a;
    };
  };
  EXPECT_EQ(ax::pagesAround(5, until, clock, walker({1, 3}, 0)), 2);
  EXPECT_EQ(ax::pagesAround(0, until, clock, walker({0}, 0)), 1);       // the window itself is counted
  EXPECT_EQ(ax::pagesAround(5, until, clock, walker({}, std::nullopt)), std::nullopt);  // no parent left
  EXPECT_EQ(ax::pagesAround(199, until, clock, walker({}, 0)), 0);      // 200 elements
  EXPECT_EQ(ax::pagesAround(200, until, clock, walker({}, 0)), std::nullopt);
  auto failing = [](int) -> ax::Around<int> { throw ax::Unread{}; };
  EXPECT_EQ(ax::pagesAround(1, until, clock, failing), std::nullopt);
}

}  // namespace
}  // namespace tovi
