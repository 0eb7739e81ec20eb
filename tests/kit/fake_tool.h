#pragma once
// The fake desktop tool and fake open program, copied into a fresh folder with a world file
// beside them, and the record of the calls they received.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/temp_dir.h"

namespace tovi::testing {

class FakeTool {
 public:
#ifdef TOVI_BIN_DIR
  explicit FakeTool(const nlohmann::json& world = nlohmann::json::object(),
                    const std::filesystem::path& binDir = TOVI_BIN_DIR)
      : FakeTool(world, binDir, 0) {}
#endif
  FakeTool(const nlohmann::json& world, const std::filesystem::path& binDir, int);

  // Replaces the world whole, as the tools and the simulated desktop do (under the world's lock).
  void setWorld(const nlohmann::json& world) const;
  // The world as it is now, changes made through the tools included.
  nlohmann::json world() const;

  const std::filesystem::path& dir() const { return temp_.path(); }
  std::filesystem::path worldFile() const { return dir() / "world.json"; }
  std::string tool() const { return (dir() / "agent-desktop").string(); }
  std::string open() const { return (dir() / "open").string(); }
  // Not made here: the driver makes it.
  std::string state() const { return (dir() / "support" / "com.quorvel.mac" / "agent-desktop").string(); }
  // Only a path; the tool is told it, nothing runs it.
  std::string helper() const { return (dir() / "agent-desktop-macos-helper").string(); }

  // The tool's calls so far, in order: {"args", "env", "stdin" (only with --stdin), "stdinId", "pid", "pgid"}.
  std::vector<nlohmann::json> calls() const;
  // The arguments of each call, "--session <id>" included.
  std::vector<std::vector<std::string>> commandLines() const;
  // Forgets the calls so far (scripted answers with "nth" count from here again).
  void clearCalls() const;
  // The open program's calls: {"args"}.
  std::vector<nlohmann::json> openCalls() const;

  // Writes an executable /bin/sh script beside the world and returns its path.
  std::string script(const std::string& name, const std::string& body) const;

 private:
  TempDir temp_;
};

}  // namespace tovi::testing
