// A stand-in for the system's open command: "-b", a bundle id, then an address or a file path.
// It reads the world file that $TOVI_SIM_WORLD names, else world.json next to it, and appends one
// JSON line per call to open-calls.jsonl beside that world.
// Exit status 0 when the app is in the world and can take the address (its scheme is among the
// app's "opens") or the file exists; 1 otherwise. Opening launches the app when it does not run
// and brings it to the front, written back to the world. A world "open" object with "exit" and
// "delayMs" overrides all that (the world is then left as it is).

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sim/live_world.h"
#include "sim/world.h"
#include "sim/world_changes.h"
#include "sim/world_file.h"
#include "support/json.h"
#include "support/unicode.h"

namespace {

namespace fs = std::filesystem;

fs::path here() {
  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

void logCall(const fs::path& log, const std::vector<std::string>& args) {
  nlohmann::json entry = {{"args", args}};
  std::string line = tovi::dumpJson(entry) + "\n";
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

int opens(const tovi::World& world, const std::vector<std::string>& args) {
  std::vector<std::string> rest = args;
  if (rest.size() != 3 && !(rest.size() == 4 && rest[2] == "--")) return 1;
  if (rest[0] != "-b") return 1;
  const tovi::WorldApp* app = world.app(rest[1]);
  if (!app) return 1;
  const std::string& target = rest.back();
  if (!target.empty() && target[0] == '/') {
    std::error_code ec;
    return fs::exists(target, ec) ? 0 : 1;
  }
  auto colon = target.find(':');
  if (colon == std::string::npos) return 1;
  std::string scheme = tovi::toLower(target.substr(0, colon));
  for (const auto& s : app->opens) {
    if (tovi::toLower(s) == scheme) return 0;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const fs::path world = tovi::toolWorldFile(here());
    std::vector<std::string> args(argv + 1, argv + argc);
    logCall(world.parent_path() / "open-calls.jsonl", args);
    const tovi::WorldFile file(world);
    auto loaded = file.read();
    if (!loaded.world) return 1;
    if (const auto* script = tovi::getObject(loaded.world->raw, "open")) {
      if (auto delay = tovi::getInt(*script, "delayMs"); delay && *delay > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(*delay));
      }
      if (auto exit = tovi::getInt(*script, "exit")) return static_cast<int>(*exit);
    }
    int status = 1;
    auto changed = file.update([&](tovi::World& world) {
      status = opens(world, args);
      if (status == 0) tovi::launchApp(world, args[1], true);
    });
    return changed.world ? status : 1;
  } catch (...) {
    return 1;
  }
}
