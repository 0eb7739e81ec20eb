#include "driver/ax_window_inspection.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "driver/agent_desktop.h"
#include "driver/element_id.h"
#include "driver/window_look.h"
#include "kit/boxed.h"
#include "kit/fake_tool.h"
#include "kit/sim_world.h"
#include "kit/virtual_clock.h"

namespace tovi {
namespace {

using nlohmann::json;
using testing::VirtualClock;
using testing::boxed;

const std::string notes = "com.apple.Notes";

// Two windows with one frame (only the on-screen order tells them apart) and a third elsewhere.
json notesWorld() {
  return json::parse(R"world({
    "front": "com.apple.Notes",
    "apps": [{
      "bundleId": "com.apple.Notes", "name": "Notes", "pids": [501], "opens": ["https"],
      "windows": [
        {"number": 1, "title": "Inbox", "frame": {"x": 100, "y": 80, "width": 800, "height": 600},
         "tree": {"role": "window", "name": "Inbox", "ref_id": "@w1:e1", "children": [
           {"role": "textfield", "name": "Title", "value": "Milk", "ref_id": "@w1:e2", "states": ["focused"]},
           {"role": "button", "name": "Add", "ref_id": "@w1:e3"}]}},
        {"number": 2, "title": "Inbox (3)", "frame": {"x": 100.5, "y": 80, "width": 800, "height": 600},
         "tree": {"role": "window", "name": "Inbox (3)", "ref_id": "@w2:e1"}},
        {"number": 3, "title": "Archive", "onScreen": false, "frame": {"x": 0, "y": 0, "width": 400, "height": 300},
         "tree": {"role": "window", "name": "Archive", "ref_id": "@w3:e1"}}]}]})world");
}

struct Desk {
  boost::asio::io_context io;
  VirtualClock clock;
  std::shared_ptr<SimDesktop> sim;
  std::shared_ptr<AxWindowInspection> inspection;

  explicit Desk(const json& world)
      : sim(testing::simDesktop(world)),
        inspection(std::make_shared<AxWindowInspection>(InspectionPlatform{sim, sim, sim, sim}, clock,
                                                         io.get_executor())) {}

  template <class T>
  T run(Task<T> task) {
    return *clock.runTask(io, boxed(std::move(task)));
  }
};

TEST(AxWindowInspectionTest, LooksOffTheCallerAndHandsBackPlacesAndTyping) {
  Desk d(notesWorld());
  auto looks = d.run(d.inspection->look(notes, std::nullopt, false));
  auto direct = lookAtWindows(*d.sim, *d.sim, d.clock, notes, std::nullopt, false);
  ASSERT_EQ(looks.size(), 1u);
  EXPECT_TRUE(looks == direct);
  EXPECT_TRUE(looks[0].focused == anyElement(*d.sim->element("@w1:e2")));

  auto places = d.run(d.inspection->places(notes));
  EXPECT_EQ(places, windowPlaces(*d.sim, *d.sim, notes));
  EXPECT_EQ(places.onScreen, (std::vector<std::string>{"w-1", "w-2"}));

  EXPECT_EQ(d.run(d.inspection->typeKeys(" and eggs", notes, false, looks[0].focused)), DriverOutcome::Ok{});
  EXPECT_EQ(d.sim->value("@w1:e2"), "Milk and eggs");
  EXPECT_TRUE(d.inspection->opensWebPages("COM.APPLE.NOTES"));
  EXPECT_FALSE(d.inspection->opensWebPages("com.example.none"));
}

// The whole road: the fake tool reads a window of the simulated world through the driver, the
// simulated Accessibility looks at it, and the window server's frames tell whether they agree.
TEST(AxWindowInspectionTest, ToolReadWindowIsMatchedToTheLookByFrame) {
  const json world = notesWorld();
  testing::FakeTool fake(world);
  Desk d(world);
  AgentDesktop desktop(fake.tool(), fake.helper(), fake.state(), 10, fake.open(), d.sim, d.inspection);

  auto front = d.run(desktop.snapshot("Notes", ReadView{}));
  ASSERT_TRUE(front.is<AgentSnapshot::Tree>());
  const auto frontId = front.as<AgentSnapshot::Tree>()->id;
  EXPECT_EQ(frontId, "w-1");
  auto looks = d.run(desktop.look(notes, std::nullopt, false));
  ASSERT_EQ(looks.size(), 1u);
  auto places = d.run(desktop.places(notes));
  EXPECT_TRUE(places.appInFront);
  // Two windows share the frame; the front one of them on screen is the one read.
  EXPECT_TRUE(isRead(looks[0], frontId, places, true));
  EXPECT_FALSE(isRead(looks[0], frontId, places, false));

  auto twin = d.run(desktop.snapshot("Notes", ReadView{std::nullopt, "Inbox (3)", std::nullopt}));
  ASSERT_TRUE(twin.is<AgentSnapshot::Tree>());
  EXPECT_EQ(twin.as<AgentSnapshot::Tree>()->id, "w-2");
  EXPECT_FALSE(isRead(looks[0], twin.as<AgentSnapshot::Tree>()->id, places, true));

  // A window off screen with a frame of its own matches alone.
  auto archive = d.run(desktop.snapshot("Notes", ReadView{std::nullopt, "Archive", std::nullopt}));
  ASSERT_TRUE(archive.is<AgentSnapshot::Tree>());
  auto archiveLooks = d.run(desktop.look(notes, "archive", false));
  ASSERT_EQ(archiveLooks.size(), 1u);
  EXPECT_TRUE(isRead(archiveLooks[0], archive.as<AgentSnapshot::Tree>()->id, places, false));
  EXPECT_FALSE(isRead(archiveLooks[0], frontId, places, true));

  // Typing through the driver lands in the field the look saw focused.
  EXPECT_EQ(d.run(desktop.typeKeys("!", notes, false, looks[0].focused)), DriverOutcome::Ok{});
  EXPECT_EQ(d.sim->value("@w1:e2"), "Milk!");
}

}  // namespace
}  // namespace tovi
