/*
 * Checks how an app's windows are located, compared and matched to a window that was read, and how
 * web addresses and browsers are recognised. windowPlaces combines a workspace with a window
 * server's list into frames by window id, an on-screen order and a front flag. isRead takes such a
 * result together with a WindowLook and decides whether a given id is the window that was looked
 * at. siteOf and opensWebPages are tested apart from that: the first as a plain table of
 * addresses, the second through a counting workspace and a cache the caller passes in.
 */
#include "driver/window_places.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "driver/element_id.h"
#include "kit/sim_world.h"

namespace tovi {
namespace {

using nlohmann::json;

// The writer has two processes, and its windows cover the special cases: 22 sits on layer 3, 23 is
// off screen, 21 is listed twice with different frames, and 24 belongs to the second process.
// Changing any of these entries changes what the first test proves.
json officeWorld() {
  return json::parse(R"({
    "front": "com.example.writer",
    "apps": [
      {"bundleId": "com.example.writer", "name": "Writer", "pids": [600, 601], "windows": [
        {"number": 21, "title": "Letter", "frame": {"x": 0, "y": 0, "width": 500, "height": 400}},
        {"number": 22, "title": "Palette", "layer": 3, "frame": {"x": 5, "y": 5, "width": 50, "height": 50}},
        {"number": 23, "title": "Hidden", "onScreen": false, "frame": {"x": 9, "y": 9, "width": 90, "height": 90}},
        {"number": 21, "title": "Letter again", "frame": {"x": 1, "y": 1, "width": 1, "height": 1}},
        {"number": 24, "title": "Second", "pid": 601, "frame": {"x": 0, "y": 0, "width": 500, "height": 400}}]},
      {"bundleId": "com.example.reader", "name": "Reader", "pids": [700], "windows": [
        {"number": 31, "title": "Book", "frame": {"x": 0, "y": 0, "width": 500, "height": 400}}]}]})");
}

TEST(WindowPlacesTest, FramesOfLayerZeroWindowsAndTheOnScreenOrder) {
  auto sim = testing::simDesktop(officeWorld());
  // The simulated desktop is passed twice because it plays both roles, workspace and window
  // server.
  auto writer = windowPlaces(*sim, *sim, "com.example.writer");
  // The first entry for a number wins: w-21 keeps 500 by 400, not the 1 by 1 of its repeat. Window
  // 22 is left out for its layer, while the off-screen 23 still has a frame.
  EXPECT_EQ(writer.frames, (std::map<std::string, Rect>{{"w-21", {0, 0, 500, 400}},
                                                          {"w-23", {9, 9, 90, 90}},
                                                          {"w-24", {0, 0, 500, 400}}}));
  // Repeats are kept in the order, so w-21 stands twice, while w-23 is missing because it is not
  // on screen.
  EXPECT_EQ(writer.onScreen, (std::vector<std::string>{"w-21", "w-21", "w-24"}));
  EXPECT_TRUE(writer.appInFront);

  auto reader = windowPlaces(*sim, *sim, "com.example.reader");
  EXPECT_EQ(reader.onScreen, std::vector<std::string>{"w-31"});
  EXPECT_FALSE(reader.appInFront);

  // An app that is not in the world gives empty places, not an error.
  auto none = windowPlaces(*sim, *sim, "com.example.none");
  EXPECT_EQ(none, (WindowPlaces{{}, {}, false}));
}

// A window server that answers with a fixed list.
class ListedWindows final : public WindowServer {
 public:
  // An empty optional stands for a server that gives no list at all, which differs from an empty
  // list.
  std::optional<std::vector<Json>> list;
  // Records the options of each request in order, so a test can check both how many requests were
  // made and with what.
  std::vector<std::uint32_t> asked;
  std::optional<std::vector<Json>> windowList(std::uint32_t options, std::uint32_t window) override {
    asked.push_back(options);
    EXPECT_EQ(window, 0u);
    return list;
  }
};

TEST(WindowPlacesTest, EntriesMissingAnyKeyAreDropped) {
  auto sim = testing::simDesktop(officeWorld());
  const json bounds = {{"X", 1}, {"Y", 2}, {"Width", 3.5}, {"Height", 4}};
  // The valid entry from which each case is copied with one key removed or replaced, so a dropped
  // entry can be blamed on that key alone. The broken cases keep number 5 (or 5.5) and the good
  // one gets 6, so an entry let in by mistake would show up as an extra id.
  const json good = {{"kCGWindowOwnerPID", 600}, {"kCGWindowLayer", 0}, {"kCGWindowNumber", 5},
                     {"kCGWindowBounds", bounds}};
  auto without = [&](const std::string& key) {
    json e = good;
    e.erase(key);
    return e;
  };
  auto with = [&](const std::string& key, json value) {
    json e = good;
    e[key] = std::move(value);
    return e;
  };
  json partialBounds = bounds;
  partialBounds.erase("Height");
  ListedWindows server;
  // The 64-bit process id is 600 + 4294967296 = 4294967896. Cut down to 32 bits it would become
  // 600, the writer's own process, and the entry would wrongly be accepted. Process 700 is well
  // formed but belongs to the reader.
  server.list = std::vector<Json>{
      without("kCGWindowOwnerPID"),
      with("kCGWindowOwnerPID", "600"),
      with("kCGWindowOwnerPID", 600 + (std::int64_t{1} << 32)),  // only fits 64 bits
      with("kCGWindowOwnerPID", 700),
      without("kCGWindowLayer"),
      with("kCGWindowLayer", -1),
      without("kCGWindowNumber"),
      with("kCGWindowNumber", 5.5),
      without("kCGWindowBounds"),
      with("kCGWindowBounds", "1,2,3,4"),
      with("kCGWindowBounds", partialBounds),
      with("kCGWindowNumber", 6),
  };
  auto places = windowPlaces(*sim, server, "com.example.writer");
  EXPECT_EQ(places.frames, (std::map<std::string, Rect>{{"w-6", {1, 2, 3.5, 4}}}));
  EXPECT_EQ(places.onScreen, std::vector<std::string>{"w-6"});
  // One call makes two requests, 16 and then 17. This server gives both the same list, which is
  // why w-6 appears in the frames and in the on-screen order.
  EXPECT_EQ(server.asked, (std::vector<std::uint32_t>{16, 17}));

  // Without a list the places are empty, yet the app still counts as in front, since that answer
  // does not depend on the window server.
  server.list.reset();
  EXPECT_EQ(windowPlaces(*sim, server, "com.example.writer"), (WindowPlaces{{}, {}, true}));
}

TEST(IsSameTest, WithinOnePointOnEachSide) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    Rect a, b;
    bool same;
  };
  // The tolerance is inclusive and applies to x, y, width and height, not to the far edges: 11 +
  // 301 = 312 against 10 + 300 = 310 is two points apart on the right, yet the frames are the
  // same. A width of -100 from x 110 covers 10 to 110, hence equals width 100 from x 10.
  // Not-a-number never matches, even itself.
  const std::vector<Case> cases = {
      {"equal", {10, 20, 300, 400}, {10, 20, 300, 400}, true},
      {"half a point in x", {10, 20, 300, 400}, {10.5, 20, 300, 400}, true},
      {"one point in every field", {10, 20, 300, 400}, {11, 19, 301, 399}, true},
      {"one and a half points in x", {10, 20, 300, 400}, {11.5, 20, 300, 400}, false},
      {"two points in height", {10, 20, 300, 400}, {10, 20, 300, 402}, false},
      {"negative width counts from the other corner", {110, 20, -100, 400}, {10, 20, 100, 400}, true},
      {"not a number", {nan, 20, 300, 400}, {nan, 20, 300, 400}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isSame(c.a, c.b), c.same);
    // The answer must not depend on which frame comes first.
    EXPECT_EQ(isSame(c.b, c.a), c.same);
  }
}

TEST(IsReadTest, MatchesTheReadWindowByFrame) {
  const Rect frame{0, 0, 500, 400};
  WindowLook look{.window = anyElement(testing::fakeElement(1)), .frame = frame};
  WindowLook noFrame{.window = anyElement(testing::fakeElement(1))};
  // Both w-1 and w-2 lie within a point of the look's frame, so the frame alone cannot tell them
  // apart. The on-screen order decides: w-3 comes first but has another frame, so w-2 is the
  // foremost match.
  const WindowPlaces twins{{{"w-1", frame}, {"w-2", {0.5, 0, 500, 400}}, {"w-3", {50, 50, 100, 100}}},
                           {"w-3", "w-2", "w-1"}, true};
  WindowPlaces twinsBehind = twins;
  twinsBehind.appInFront = false;
  // With neither twin in the order, nothing says which one is in front, so no match may be
  // claimed.
  WindowPlaces twinsOffScreen = twins;
  twinsOffScreen.onScreen = {"w-3"};
  // Just one window has the look's frame, so it is recognised even though the app is not in front
  // and w-1 is not on screen.
  const WindowPlaces single{{{"w-1", frame}, {"w-3", {50, 50, 100, 100}}}, {"w-3"}, false};

  struct Case {
    std::string name;
    // The cases point at the looks and places declared above, which must therefore outlive the
    // table.
    const WindowLook* look;
    std::optional<std::string> id;
    const WindowPlaces* places;
    bool inFront;
    bool read;
  };
  // The refusals on the single places pass inFront as true, so the id or the frame must be what
  // refuses them, not the flag.
  const std::vector<Case> cases = {
      {"single match, not in front", &look, "w-1", &single, false, true},
      {"frame of another window", &look, "w-3", &single, true, false},
      {"no id", &look, std::nullopt, &single, true, false},
      {"unknown id", &look, "w-9", &single, true, false},
      {"look without frame", &noFrame, "w-1", &single, true, false},
      {"twins: the front one", &look, "w-2", &twins, true, true},
      {"twins: the one behind", &look, "w-1", &twins, true, false},
      {"twins, look not of the front window", &look, "w-2", &twins, false, false},
      {"twins, app not in front", &look, "w-2", &twinsBehind, true, false},
      {"twins, neither on screen", &look, "w-2", &twinsOffScreen, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isRead(*c.look, c.id, *c.places, c.inFront), c.read);
  }
}

TEST(SiteOfTest, SitesOfAddresses) {
  struct Case {
    std::string address;
    std::optional<std::string> site;
  };
  // The scheme is lowercased but the host keeps its letter case, and port 08080 becomes 8080.
  // Wrapping prefixes such as blob: are peeled off up to three deep; a fourth gives no site.
  // Schemes such as file: and chrome: yield the bare scheme, while about:config gives nothing,
  // unlike the other about: pages here.
  const std::vector<Case> cases = {
      {"https://Mail.Example.com/inbox?x=1", "https://Mail.Example.com"},
      {"HTTPS://example.com/", "https://example.com"},
      {"http://example.com:8080/a", "http://example.com:8080"},
      {"http://example.com:08080/a", "http://example.com:8080"},
      {"view-source:https://example.com:8443/x", "https://example.com:8443"},
      {"blob:https://example.com/1234-5678", "https://example.com"},
      {"BLOB:https://example.com/1234", "https://example.com"},
      {"blob:blob:blob:https://example.com/1", "https://example.com"},
      {"blob:blob:blob:blob:https://example.com/1", std::nullopt},
      {"filesystem:https://example.com/temporary/a", "https://example.com"},
      {"view-source:blob:https://example.com/1", "https://example.com"},
      {"https:///nohost", std::nullopt},
      {"http:relative", std::nullopt},
      {"https://[::1]:8000/", "https://[::1]:8000"},
      {"about:blank", "about:"},
      {"about:blank#top", "about:"},
      {"About:Blank?x", "about:"},
      {"about:newtab", "about:"},
      {"about:privatebrowsing", "about:"},
      {"about:config", std::nullopt},
      {"file:///Users/me/a.html", "file:"},
      {"chrome://settings", "chrome:"},
      {"safari-resource:/x", "safari-resource:"},
      {"mailto:a@example.com", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"example.com/path", std::nullopt},
      {"", std::nullopt},
      {"not a url at all", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(siteOf(c.address), c.site);
  }
}

// Counts how often the platform is asked which apps open an address.
class CountingWorkspace final : public Workspace {
 public:
  // Forwards to the wrapped workspace, so answers are those of the simulated desktop and the count
  // is the sole addition.
  explicit CountingWorkspace(std::shared_ptr<Workspace> inner) : inner_(std::move(inner)) {}
  int asked = 0;
  std::vector<int> processes(const std::string& id) override { return inner_->processes(id); }
  std::optional<RunningProcess> frontmost() override { return inner_->frontmost(); }
  std::vector<std::string> appsOpening(const std::string& url) override {
    ++asked;
    // rfind with position 0 can match only at the start, so a result of 0 means the address begins
    // with https:.
    EXPECT_EQ(url.rfind("https:", 0), 0u);
    return inner_->appsOpening(url);
  }
  std::optional<std::string> defaultApp(const std::string& url) override { return inner_->defaultApp(url); }
  std::vector<RunningApplication> runningApplications() override { return inner_->runningApplications(); }
  WorkspaceSubscription observe(std::function<void(const WorkspaceEvent&)> handler) override {
    return inner_->observe(std::move(handler));
  }
  bool openAddress(const std::string& url) override { return inner_->openAddress(url); }

 private:
  std::shared_ptr<Workspace> inner_;
};

TEST(OpensWebPagesTest, BrowsersAreFoundIgnoringCaseAndRemembered) {
  // The browser's id is spelled with capitals here and asked for below in all lower and all upper
  // case, so neither question matches it letter for letter.
  auto sim = testing::simDesktop(json::parse(R"({"apps": [
      {"bundleId": "com.Example.Browser", "pids": [1], "opens": ["https", "http"]},
      {"bundleId": "com.example.mail", "pids": [2], "opens": ["mailto"]}]})"));
  CountingWorkspace workspace(sim);
  // The cache belongs to the caller and carries what was learned from one call to the next.
  Browsers browsers;
  EXPECT_TRUE(opensWebPages("com.example.browser", workspace, browsers));
  EXPECT_EQ(workspace.asked, 1);
  EXPECT_TRUE(opensWebPages("COM.EXAMPLE.BROWSER", workspace, browsers));
  EXPECT_EQ(workspace.asked, 1);  // remembered, across letter case
  EXPECT_FALSE(opensWebPages("com.example.mail", workspace, browsers));
  EXPECT_FALSE(opensWebPages("com.example.mail", workspace, browsers));
  EXPECT_EQ(workspace.asked, 3);  // a no is asked again

  // Each cache is its own.
  Browsers fresh;
  EXPECT_TRUE(opensWebPages("com.example.browser", workspace, fresh));
  EXPECT_EQ(workspace.asked, 4);
}

}  // namespace
}  // namespace tovi
