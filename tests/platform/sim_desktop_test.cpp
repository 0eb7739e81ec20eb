/*
 * Checks the simulated desktop against one fixed world given as JSON: a running browser, a running
 * mail app in front and an app that does not run. Each test builds its own SimDesktop from
 * world(), so typing in one test does not show in another. The checks cover workspace queries, the
 * window list, the accessibility tree and posted key events. Refs such as @name tie a node in the
 * JSON to the element or value asked for.
 */
#include "sim/sim_desktop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kit/sim_world.h"
#include "support/utf16.h"

namespace tovi {
namespace {

using nlohmann::json;

// The expected values below depend on this data. Mail is listed second but is in front, window 2
// sits on layer -1, window 5 is off screen, and the closed app has no pids, which is what makes it
// not running.
json world() {
  return json::parse(R"({
    "front": "com.example.mail",
    "apps": [
      {"bundleId": "com.example.browser", "name": "Browser", "pids": [10], "opens": ["https", "http"],
       "defaultFor": ["https", "html"],
       "windows": [
         {"number": 1, "title": "Start", "frame": {"x": 1, "y": 2, "width": 3, "height": 4},
          "tree": {"role": "window", "ref_id": "@w1", "children": [
            {"role": "webarea", "url": "https://a.example/", "ref_id": "@page", "children": [
              {"role": "textfield", "ref_id": "@name", "value": "Ann", "states": ["focused"]},
              {"role": "button", "ref_id": "@go"},
              {"role": "textfield", "ref_id": "@pass", "states": ["secure"]}]}]}},
         {"number": 2, "title": "Desk", "layer": -1, "frame": {"x": 0, "y": 0, "width": 10, "height": 10}}]},
      {"bundleId": "com.example.mail", "name": "Mail", "pids": [20], "opens": ["mailto"], "defaultFor": ["mailto"],
       "windows": [
         {"number": 5, "title": "Inbox", "onScreen": false, "frame": {"x": 0, "y": 0, "width": 9, "height": 9},
          "tree": {"role": "list", "ref_id": "@list"}}]},
      {"bundleId": "com.example.closed", "name": "Closed", "opens": ["https"]}]})");
}

AxRead read(SimDesktop& sim, const AxRef& e, const std::string& name) { return sim.attribute(e, name); }
template <class T>
T valueOf(const AxRead& r) {
  // A wrong status is recorded without ending the test. A missing value then gives T{}, while a
  // value of another type makes std::get throw.
  EXPECT_EQ(r.status, axSuccess);
  return r.value ? std::get<T>(*r.value) : T{};
}

TEST(SimDesktopTest, WorkspaceAnswersFromTheWorld) {
  auto sim = testing::simDesktop(world());
  EXPECT_EQ(sim->processes("com.example.browser"), std::vector<int>{10});
  EXPECT_TRUE(sim->processes("com.example.closed").empty());
  EXPECT_EQ(sim->frontmost(), (RunningProcess{20, "com.example.mail", "Mail"}));
  // The scheme is matched without regard to case, and an app need not run to be listed. Mail is
  // left out because it opens only mailto.
  EXPECT_EQ(sim->appsOpening("HTTPS://x.example/"), std::vector<std::string>({"com.example.browser", "com.example.closed"}));
  EXPECT_EQ(sim->defaultApp("https://x.example/"), "com.example.browser");
  // A file address is matched by its extension, again ignoring case: .HTML finds the browser's
  // html entry, while .txt below finds nothing.
  EXPECT_EQ(sim->defaultApp("file:///tmp/Page.HTML"), "com.example.browser");
  EXPECT_EQ(sim->defaultApp("mailto:a@example.com"), "com.example.mail");
  EXPECT_EQ(sim->defaultApp("file:///tmp/notes.txt"), std::nullopt);
  EXPECT_TRUE(sim->isTrusted(false));
  auto untrusted = world();
  untrusted["trusted"] = false;
  EXPECT_FALSE(testing::simDesktop(untrusted)->isTrusted(true));
}

TEST(SimDesktopTest, WindowListHonoursItsOptionsFrontAppFirst) {
  auto sim = testing::simDesktop(world());
  auto numbers = [&](std::uint32_t options) {
    std::vector<std::int64_t> out;
    auto list = sim->windowList(options, 0);
    for (const Json& e : *list) out.push_back(e["kCGWindowNumber"].get<std::int64_t>());
    return out;
  };
  // Mail's window 5 comes first because Mail is in front, then the browser's two in their listed
  // order. Excluding desktop elements drops window 2 on layer -1; asking for on-screen windows as
  // well drops 5 and leaves 1.
  EXPECT_EQ(numbers(0), (std::vector<std::int64_t>{5, 1, 2}));
  EXPECT_EQ(numbers(windowListExcludeDesktopElements), (std::vector<std::int64_t>{5, 1}));
  EXPECT_EQ(numbers(windowListOnScreenOnly | windowListExcludeDesktopElements), std::vector<std::int64_t>{1});
  auto list = sim->windowList(0, 0);
  // Index 1 is the browser's window 1, after Mail's. The whole entry is compared, so an extra key
  // such as a title would fail. The world gives this window no layer, and it comes out as 0.
  Json first = (*list)[1];
  EXPECT_EQ(first, (json{{"kCGWindowOwnerPID", 10},
                         {"kCGWindowLayer", 0},
                         {"kCGWindowNumber", 1},
                         {"kCGWindowBounds", {{"X", 1.0}, {"Y", 2.0}, {"Width", 3.0}, {"Height", 4.0}}}}));
}

TEST(SimDesktopTest, AccessibilityTreeOfAppsWindowsAndNodes) {
  auto sim = testing::simDesktop(world());
  AxRef app = sim->application(10);
  EXPECT_EQ(valueOf<std::string>(read(*sim, app, "AXRole")), "AXApplication");
  auto windows = valueOf<AxList>(read(*sim, app, "AXWindows"));
  ASSERT_EQ(windows.size(), 2u);
  // A tree whose root is a window is the window itself.
  EXPECT_TRUE(windows[0]->equals(**sim->element("@w1")));
  EXPECT_EQ(valueOf<std::string>(read(*sim, windows[0], "AXTitle")), "Start");
  EXPECT_EQ(valueOf<AxPoint>(read(*sim, windows[0], "AXPosition")), (AxPoint{1, 2}));
  EXPECT_EQ(valueOf<AxSize>(read(*sim, windows[0], "AXSize")), (AxSize{3, 4}));
  EXPECT_TRUE(valueOf<AxRef>(read(*sim, windows[0], "AXParent"))->equals(*app));
  EXPECT_TRUE(valueOf<AxRef>(read(*sim, app, "AXFocusedWindow"))->equals(*windows[0]));

  AxRef page = *sim->element("@page");
  EXPECT_EQ(valueOf<std::string>(read(*sim, page, "AXRole")), "AXWebArea");
  EXPECT_EQ(valueOf<AxUrl>(read(*sim, page, "AXURL")), AxUrl{"https://a.example/"});
  EXPECT_TRUE(valueOf<AxRef>(read(*sim, page, "AXParent"))->equals(*windows[0]));
  auto children = valueOf<AxList>(read(*sim, page, "AXChildren"));
  ASSERT_EQ(children.size(), 3u);
  EXPECT_TRUE(valueOf<AxRef>(read(*sim, children[1], "AXParent"))->equals(*page));
  EXPECT_EQ(valueOf<std::string>(read(*sim, children[0], "AXValue")), "Ann");
  EXPECT_EQ(valueOf<std::string>(read(*sim, children[2], "AXSubrole")), "AXSecureTextField");
  // The two absences have different statuses: the button lacks a value, which is axNoValue, and
  // has no frame in the world, which makes its position unsupported.
  EXPECT_EQ(read(*sim, children[1], "AXValue").status, axNoValue);
  EXPECT_EQ(read(*sim, children[1], "AXPosition").status, axAttributeUnsupported);

  // Any other root is the window's only child.
  AxRef mailWindow = valueOf<AxList>(read(*sim, sim->application(20), "AXWindows"))[0];
  auto mailChildren = valueOf<AxList>(read(*sim, mailWindow, "AXChildren"));
  ASSERT_EQ(mailChildren.size(), 1u);
  EXPECT_TRUE(mailChildren[0]->equals(**sim->element("@list")));
  EXPECT_EQ(valueOf<std::string>(read(*sim, mailChildren[0], "AXRole")), "AXList");

  // A process that does not run, and an element of another desktop.
  EXPECT_EQ(read(*sim, sim->application(99), "AXRole").status, axCannotComplete);
  auto other = testing::simDesktop(world());
  // Both desktops come from equal worlds and use pid 10, so only the desktop an element belongs to
  // tells them apart.
  EXPECT_NE(read(*sim, other->application(10), "AXRole").status, axSuccess);
  EXPECT_FALSE(other->application(10)->equals(*app));

  EXPECT_EQ(sim->setMessagingTimeout(sim->systemWide(), 1.0f), axSuccess);
  EXPECT_EQ(sim->messagingTimeout(), 1.0f);
}

TEST(SimDesktopTest, KeysTypeIntoTheFocusAndTabMovesIt) {
  auto sim = testing::simDesktop(world());
  auto press = [&](const std::string& text, bool down = true) {
    auto event = *sim->make(0, down);
    event.unicode = toUtf16(text);
    sim->post(10, event);
  };
  press("ie");
  press("ignored on key-up", false);
  EXPECT_EQ(sim->value("@name"), "Annie");
  // One event can carry several characters. The Tab leaves @name, passes over @go and reaches
  // @pass, where the x goes into an empty value.
  press("\tx");
  EXPECT_EQ(sim->focusedRef("com.example.browser"), "@pass");  // the button takes no typing
  EXPECT_EQ(sim->value("@pass"), "x");
  press("\t");
  EXPECT_EQ(sim->focusedRef("com.example.browser"), "@name");  // wraps round
  sim->post(99, *sim->make(0, true));                         // nobody's process
  // Four presses and the event for pid 99: key-up events and those for a process that does not
  // exist are recorded too.
  EXPECT_EQ(sim->posted().size(), 5u);
}

}  // namespace
}  // namespace tovi
