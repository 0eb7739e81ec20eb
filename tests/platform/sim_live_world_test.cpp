// The simulated desktop, the fake desktop tool and the fake open program on one live world file.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/child_process.h"
#include "kit/fake_tool.h"
#include "kit/sim_world.h"
#include "sim/sim_desktop.h"
#include "sim/world_file.h"
#include "support/json.h"
#include "support/utf16.h"

namespace tovi {
namespace {

using nlohmann::json;
const std::string reminders = "com.example.reminders";
const std::string notes = "com.example.notes";

// Notes has no pids and so starts out not running. The {n} in the added row's ref is filled in at
// each press, giving @item1 and then @item2. The list must stay the window's first child, because
// rows() finds it by position.
json remindersWorld() {
  return json::parse(R"({
    "front": "com.example.reminders",
    "apps": [
      {"bundleId": "com.example.reminders", "name": "Reminders", "pids": [600],
       "windows": [{"number": 3, "title": "Groceries",
         "tree": {"role": "window", "ref_id": "@w3", "children": [
           {"role": "list", "name": "Items", "ref_id": "@list", "children": [
             {"role": "textfield", "ref_id": "@milk", "value": "Milk", "states": ["focused"]}]},
           {"role": "button", "name": "New item", "ref_id": "@new",
            "onPress": [{"add": {"role": "textfield", "ref_id": "@item{n}", "value": ""}, "to": "@list", "focus": true}]},
           {"role": "button", "name": "Open notes", "ref_id": "@open-notes", "onPress": [{"launch": "com.example.notes"}]},
           {"role": "button", "name": "Close notes", "ref_id": "@close-notes", "onPress": [{"quit": "com.example.notes"}]}
         ]}}]},
      {"bundleId": "com.example.notes", "name": "Notes", "policy": "accessory",
       "windows": [{"number": 4, "title": "Notes", "tree": {"role": "window", "ref_id": "@w4"}}]}]})");
}

// Gives each test its own FakeTool, which supplies the world file and the two programs. The
// desktops are locals of the test bodies, so they are gone before it is destroyed.
class LiveWorldTest : public ::testing::Test {
 protected:
  LiveWorldTest() : fake(remindersWorld()) {}

  // Runs the fake tool as a real child process and reads its answer.
  json tool(std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
    ChildCall call{fake.tool(), std::move(args), {}, std::move(input), std::chrono::steady_clock::now() + std::chrono::seconds(20)};
    auto out = runForOutput(call);
    // A failed run or an answer that does not parse becomes null JSON. Looking up keys in it gives
    // null again, so the caller's comparison fails instead of the test crashing.
    if (!out) return json();
    return parseJson(*out).value_or(json());
  }
  std::optional<int> open(std::vector<std::string> args) {
    return runForStatus(fake.open(), args, std::chrono::steady_clock::now() + std::chrono::seconds(20));
  }
  void type(SimDesktop& sim, int pid, const std::string& text) {
    // Built as a key-down event, since the simulated desktop ignores text on key-up.
    auto event = *sim.make(0, true);
    event.unicode = toUtf16(text);
    sim.post(pid, event);
  }
  // The values of the list's rows as the tool's snapshot shows them.
  std::vector<std::string> rows() {
    // A row reads as ref=value, followed by a space and its states if it has any, as in
    // @item1=Bread ["focused"]. A snapshot that failed gives no rows.
    json answer = tool({"snapshot", "--app", "Reminders"});
    std::vector<std::string> out;
    for (const auto& row : answer["data"]["tree"]["children"][0]["children"]) {
      out.push_back(row.value("ref_id", "") + "=" + row.value("value", "") +
                    (row.contains("states") ? " " + row["states"].dump() : ""));
    }
    return out;
  }

  testing::FakeTool fake;
};

TEST_F(LiveWorldTest, TypingPressesAndLaunchesThroughOneAreSeenByTheOthers) {
  // Neither desktop calls refresh() in this test: their reads have to pick up what the other
  // desktop or the tool's process wrote to the shared file.
  SimDesktop a(fake.worldFile()), b(fake.worldFile());

  // Text typed through one desktop reaches the other and the tool.
  type(a, 600, " and eggs");
  EXPECT_EQ(b.value("@milk"), "Milk and eggs");
  EXPECT_EQ(tool({"get", "@milk", "--property", "value"})["data"]["value"], "Milk and eggs");

  // The tool's click adds an empty row that takes the focus; typing then lands in it.
  EXPECT_EQ(tool({"click", "@new"})["ok"], true);
  EXPECT_EQ(a.focusedRef(reminders), "@item1");
  type(b, 600, "Bread");
  EXPECT_EQ(rows(), (std::vector<std::string>{"@milk=Milk and eggs", R"(@item1=Bread ["focused"])"}));
  EXPECT_EQ(tool({"is", "@item1", "--property", "focused"})["data"]["result"], true);
  EXPECT_EQ(tool({"is", "@milk", "--property", "focused"})["data"]["result"], false);

  // Pressed again through a desktop, the button adds a second row with a fresh ref.
  ASSERT_TRUE(a.press("@new"));
  EXPECT_EQ(b.focusedRef(reminders), "@item2");
  EXPECT_EQ(tool({"type", "@item2", "--stdin"}, "Jam")["ok"], true);
  EXPECT_EQ(rows(), (std::vector<std::string>{"@milk=Milk and eggs", "@item1=Bread", R"(@item2=Jam ["focused"])"}));
  EXPECT_EQ(a.value("@item2"), "Jam");
  // set-value replaces where typing appends: the row ends as Rye bread, not BreadRye bread.
  EXPECT_EQ(tool({"set-value", "@item1", "--stdin"}, "Rye bread")["ok"], true);
  EXPECT_EQ(b.value("@item1"), "Rye bread");

  // A not running app is not found by the tool until a press launches it.
  EXPECT_EQ(tool({"snapshot", "--app", "Notes"})["error"]["code"], "APP_NOT_FOUND");
  // A ref in an app that does not run counts as stale, even though the world file holds its node.
  EXPECT_EQ(tool({"get", "@w4"})["error"]["code"], "STALE_REF");
  ASSERT_TRUE(b.press("@open-notes"));
  ASSERT_EQ(a.processes(notes).size(), 1u);
  EXPECT_EQ(a.frontmost()->bundleId, notes);
  EXPECT_EQ(tool({"snapshot", "--app", "Notes"})["ok"], true);
  EXPECT_EQ(tool({"click", "@close-notes"})["ok"], true);
  EXPECT_TRUE(b.processes(notes).empty());
  // Reminders still runs, but quitting the front app puts no other in its place. The front stays
  // empty until setFront below.
  EXPECT_EQ(b.frontmost(), std::nullopt);
  EXPECT_EQ(tool({"snapshot", "--app", "Notes"})["error"]["code"], "APP_NOT_FOUND");

  // Trust and the front app set through one desktop hold for the other.
  ASSERT_TRUE(a.setTrusted(false));
  EXPECT_FALSE(b.isTrusted(false));
  ASSERT_TRUE(b.setFront(reminders));
  EXPECT_EQ(a.frontmost()->bundleId, reminders);
  EXPECT_FALSE(a.setFront(notes));  // it does not run
  EXPECT_FALSE(a.press("@nothing"));
}

TEST_F(LiveWorldTest, LaunchAndQuitEventsReachTheObservers) {
  SimDesktop sim(fake.worldFile());
  // Guards seen, which both the callback and taken() use, so the callback may come on another
  // thread.
  std::mutex lock;
  std::vector<WorkspaceEvent> seen;
  auto subscription = sim.observe([&](const WorkspaceEvent& e) {
    std::lock_guard hold(lock);
    seen.push_back(e);
  });
  auto taken = [&] {
    std::lock_guard hold(lock);
    // Leaves seen empty, so each check covers only the events since the one before.
    return std::exchange(seen, {});
  };
  using Kind = WorkspaceEvent::Kind;
  // The world names no policy for Reminders; regular is what it gets by default.
  const RunningApplication remindersApp{600, reminders, "Reminders", ActivationPolicy::regular};

  EXPECT_EQ(sim.runningApplications(), std::vector<RunningApplication>{remindersApp});
  // Passing false leaves the front app alone. A change made through this desktop is reported by
  // the time the call returns, with no refresh() needed.
  ASSERT_TRUE(sim.launch(notes, false));
  auto events = taken();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::launched);
  EXPECT_EQ(events[0].app.bundleId, notes);
  EXPECT_EQ(events[0].app.activationPolicy, ActivationPolicy::accessory);
  EXPECT_FALSE(events[0].app.inDock());
  const int notesPid = events[0].app.pid;
  EXPECT_EQ(sim.frontmost()->bundleId, reminders);  // not activated
  EXPECT_EQ(sim.runningApplications().size(), 2u);

  // Changes made by other programs arrive when the desktop next looks.
  EXPECT_EQ(tool({"launch", notes, "--activate"})["ok"], true);  // already runs: only brought forward
  EXPECT_TRUE(sim.refresh());
  // Bringing a running app forward changes the front but is neither a launch nor a quit, so there
  // is no event.
  EXPECT_TRUE(taken().empty());
  EXPECT_EQ(sim.frontmost()->bundleId, notes);
  ASSERT_TRUE(sim.quit(reminders));
  EXPECT_EQ(taken(), (std::vector<WorkspaceEvent>{{Kind::terminated, remindersApp}}));
  EXPECT_EQ(open({"-b", reminders, "https://example.com/"}), 1);  // Reminders opens no web address
  // A file path is accepted where the web address was not, and opening it starts Reminders again
  // after the quit above.
  EXPECT_EQ(open({"-b", reminders, fake.worldFile().string()}), 0);
  EXPECT_TRUE(sim.refresh());
  events = taken();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::launched);
  EXPECT_EQ(events[0].app.bundleId, reminders);
  EXPECT_GT(events[0].app.pid, notesPid);  // process ids are not handed out twice
  EXPECT_EQ(sim.frontmost()->bundleId, reminders);

  // A world file that breaks leaves the last world read; a cancelled subscription hears nothing.
  subscription.cancel();
  ASSERT_TRUE(sim.quit(notes));
  EXPECT_TRUE(taken().empty());
  {
    // The inner scope closes the stream, so the broken text is in the file before refresh() reads
    // it.
    std::ofstream out(fake.worldFile(), std::ios::trunc);
    out << "{ not json";
  }
  EXPECT_FALSE(sim.refresh());
  EXPECT_EQ(sim.processes(reminders).size(), 1u);
}

TEST(SimDesktopWorkspaceTest, AddressesOpenInTheDefaultAppOrThroughTheOpener) {
  auto sim = testing::simDesktop(json::parse(R"({"apps": [
      {"bundleId": "com.example.browser", "name": "Browser", "defaultFor": ["https"]}]})"));
  std::vector<WorkspaceEvent> seen;
  auto subscription = sim->observe([&](const WorkspaceEvent& e) { seen.push_back(e); });
  // The browser does not run yet; opening the address launches it and brings it forward.
  EXPECT_TRUE(sim->openAddress("https://example.com/pair?x=1"));
  EXPECT_EQ(sim->frontmost()->bundleId, "com.example.browser");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, WorkspaceEvent::Kind::launched);
  EXPECT_FALSE(sim->openAddress("mailto:ann@example.com"));  // nothing opens it
  EXPECT_FALSE(sim->openAddress("not an address"));

  struct Opener final : AddressOpener {
    std::vector<std::string> asked;
    bool open(const std::string& address) override {
      asked.push_back(address);
      return true;
    }
  };
  auto opener = std::make_shared<Opener>();
  // From here an address without a default app goes to the opener instead of being refused. The
  // mailto address refused earlier is not passed on afterwards, so asked holds one entry.
  sim->openAddressesWith(opener);
  EXPECT_TRUE(sim->openAddress("mailto:ann@example.com"));
  EXPECT_EQ(opener->asked, std::vector<std::string>{"mailto:ann@example.com"});
  // Addresses are listed in the order they were asked for, repeats and refused ones included: the
  // first mailto and the text that is no address both returned false.
  EXPECT_EQ(sim->openedAddresses(), (std::vector<std::string>{"https://example.com/pair?x=1", "mailto:ann@example.com",
                                                              "not an address", "mailto:ann@example.com"}));
}

TEST(SimWorldTest, PressEffectsOfTheWrongFormAreRefused) {
  // Builds one app with one window and one button, whose only onPress entry is the effect under
  // test, so the cases differ in nothing else.
  auto withEffect = [](json effect) {
    json world = {{"apps", {{{"bundleId", "a"}, {"windows", {{{"number", 1}, {"tree", {{"role", "window"},
                 {"children", {{{"role", "button"}, {"onPress", {effect}}}}}}}}}}}}}};
    return parseWorld(world).world.has_value();
  };
  // Only the form is checked: this world has no @list, and no com.example.a for the next line, yet
  // both are accepted.
  EXPECT_TRUE(withEffect({{"add", {{"role", "row"}}}, {"to", "@list"}, {"focus", true}}));
  EXPECT_TRUE(withEffect({{"launch", "com.example.a"}}));
  EXPECT_FALSE(withEffect({{"add", {{"role", "row"}}}}));                 // where to?
  EXPECT_FALSE(withEffect({{"launch", "a"}, {"quit", "b"}}));           // two at once
  EXPECT_FALSE(withEffect({{"open", "a"}}));                            // no such effect
  EXPECT_FALSE(withEffect({{"focus", 3}}));
  // An unknown policy name refuses the whole world, as a bad effect does.
  EXPECT_FALSE(parseWorld(json{{"apps", {{{"bundleId", "a"}, {"policy", "hidden"}}}}}).world.has_value());
}

}  // namespace
}  // namespace tovi
