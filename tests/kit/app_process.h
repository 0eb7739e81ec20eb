#pragma once
// A running copy of the application for tests: its own copy of the bundle, its own runtime, data,
// config and home folders (the live world and the fake desktop tool's calls are in the data
// folder), a browser that fetches the connect page (bin/xdg-open), and the stand-in planning
// server as its server. What the app writes to standard error is kept (app.err), over restarts.
//
// The credential goes to the Secret Service of the session bus, one item for every copy: run it
// inside scripts/with-secret-service (the constructor throws elsewhere), and never two copies at
// once. A new copy starts with no credential there (it removes the item, as on a fresh install).

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/child.h"
#include "kit/stand_in.h"
#include "kit/temp_dir.h"

namespace tovi::testing {

class AppProcess {
 public:
#ifdef TOVI_BIN_DIR
  // `world`: the simulated desktop instead of the bundle's demo world.
  explicit AppProcess(const nlohmann::json& script, const std::optional<nlohmann::json>& world = std::nullopt)
      : AppProcess(script, world, TOVI_BIN_DIR) {}
#endif
  AppProcess(const nlohmann::json& script, const std::optional<nlohmann::json>& world,
             const std::filesystem::path& binDir);
  // Ends the app (SIGTERM) and the stand-in when they still run.
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  const StandIn& server() const { return *server_; }
  std::filesystem::path bundle() const { return dir_ / "Tovi.app"; }
  // The folder holding bundle(), and run/, data/, config/, home/ and bin/.
  const std::filesystem::path& root() const { return dir_.path(); }
  // The bundle's world (the starting desktop) and the live world the app copies it to.
  std::filesystem::path bundleWorld() const;
  std::filesystem::path liveWorld() const;
  // Takes the browser away: no xdg-open on the app's PATH. Call before start().
  void removeBrowser();
  // "NAME=value" for the app and tovictl: the copy's own XDG folders and HOME, bin/ first on PATH.
  const std::vector<std::string>& environment() const { return env_; }

  // Starts tovi-mac and waits until it answers `tovictl status`; whether it did.
  bool start();
  bool running() const { return child_ != nullptr; }
  // Ends it with SIGKILL, as a crash would.
  void kill();
  // Asks it to quit with SIGTERM; its exit status (0 for a clean quit; a leak under ASan or a
  // crash is not).
  int stop();
  // Waits for it to end by itself (after `tovictl quit`); its exit status, nullopt when it still
  // runs after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Runs the copy's tovictl with these arguments.
  ChildResult ctl(const std::vector<std::string>& args) const;
  // Runs another tovi-mac of the copy to its end (a second start, or one that cannot start);
  // `env` ("NAME=value") is set on top of environment(), e.g. another XDG_RUNTIME_DIR.
  ChildResult runApp(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {}) const;
  // The lines the started app wrote to standard error so far.
  std::vector<std::string> errorLines() const;
  // `tovictl status` as JSON; null when the app does not answer.
  nlohmann::json status() const;
  // Presses the setup window's connect and waits until the app is connected; whether it did.
  bool pair() const;

  // The app's user defaults as its file holds them now (an object; empty before the first write).
  nlohmann::json defaults() const;
  // Whether the keyring holds a credential for the app, and which.
  bool credentialStored() const;
  std::optional<std::string> storedCredential() const;

  // The fake desktop tool's calls so far: {"args", ...}.
  std::vector<nlohmann::json> toolCalls() const;

  // Polls `done` with short waits until it holds or `limit` passes; whether it held.
  static bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  // Runs the credential store's probe program with one call ("read", "remove").
  ChildResult keyring(const std::string& call) const;

  TempDir dir_;
  std::filesystem::path binDir_;
  std::vector<std::string> env_;
  std::unique_ptr<StandIn> server_;
  std::unique_ptr<ChildProcess> child_;
};

}  // namespace tovi::testing
