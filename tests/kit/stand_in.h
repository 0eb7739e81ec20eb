#pragma once
// The stand-in planning server (tools/stand_in) as a child process of a test: its script and its
// record in a fresh folder, tovictl as its way to the app, and bounded waits on what it recorded.

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/child.h"
#include "kit/temp_dir.h"

namespace tovi::testing {

class StandIn {
 public:
#ifdef TOVI_BIN_DIR
  // `env` ("NAME=value", say XDG_RUNTIME_DIR) is set for the server and the tovictl it runs.
  explicit StandIn(const nlohmann::json& script, const std::vector<std::string>& env = {})
      : StandIn(script, env, TOVI_BIN_DIR) {}
#endif
  // `tovictl`: the control client it delivers pushes with; the build's own when empty.
  StandIn(const nlohmann::json& script, const std::vector<std::string>& env, const std::filesystem::path& binDir,
          const std::filesystem::path& tovictl = {});

  int port() const { return port_; }
  // "http://127.0.0.1:<port>/": the app's server address.
  std::string base() const;
  std::filesystem::path recordFile() const { return dir_ / "record.jsonl"; }

  // Everything recorded so far, in order.
  std::vector<nlohmann::json> records() const;
  // The requests recorded so far (no pushes), without the control requests.
  std::vector<nlohmann::json> requests() const;
  // Waits (really, up to `limit`) until `done` holds for the records; whether it did.
  bool waitFor(const std::function<bool(const std::vector<nlohmann::json>&)>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // Delivers a push through the server's control route; its answer ({"ok", "payload", "reply"}).
  nlohmann::json push(const nlohmann::json& spec) const;
  // Ends the server at once (SIGKILL), as a crash would: from then on nothing answers at base().
  // Its record stays readable.
  void kill() const;

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> child_;
  int port_ = 0;
};

}  // namespace tovi::testing
