// The simulated desktop's world file, which tovi-mac, the fake desktop tool and the fake open
// program read at every call: whatever it holds, reading it and looking things up in what was
// read must only ever return. The input is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tovi::WorldLoad loaded = tovi::parseWorld(std::string(reinterpret_cast<const char*>(data), size));
  if (!loaded.world) return 0;
  const tovi::World& world = *loaded.world;
  (void)world.frontApp();
  for (const tovi::WorldApp& app : world.apps) {
    (void)world.app(app.bundleId);
    (void)world.appNamed(app.name);
    for (int pid : app.pids) (void)world.appWithPid(pid);
    for (const tovi::WorldWindow& window : app.windows) {
      (void)window.id();
      // A reference no node has: the whole tree is searched.
      (void)tovi::findNode(window.tree, "\x01");
    }
  }
  return 0;
}
