/*
 * Starts the server process, learns its port from the first line it prints, and from then on
 * follows it through the record file it writes. Pushes go in over HTTP; what happened comes back
 * by reading that file afresh each time.
 */
#include "kit/stand_in.h"

#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "kit/json_lines.h"
#include "stand_in/http_client.h"
#include "support/json.h"

namespace tovi::testing {

StandIn::StandIn(const nlohmann::json& script, const std::vector<std::string>& env, const std::filesystem::path& binDir,
                 const std::filesystem::path& tovictl) {
  { std::ofstream(dir_ / "script.json") << dumpJson(script); }
  std::ofstream(recordFile()).flush();  // exists before the server starts, for waitFor's watch
  child_ = std::make_unique<ChildProcess>(
      (binDir / "tools" / "stand_in" / "tovi-stand-in").string(),
      std::vector<std::string>{"--script", (dir_ / "script.json").string(), "--record", recordFile().string(),
                               "--tovictl", (tovictl.empty() ? binDir / "platform" / "tovictl" : tovictl).string()},
      env);
  auto first = child_->readLine(std::chrono::seconds(20));
  // Each step passes an empty result on, so the one check below covers no line within 20 seconds,
  // a line that is not JSON, and a missing port.
  auto hello = first ? parseJson(*first) : std::nullopt;
  auto port = hello ? getInt(*hello, "port") : std::nullopt;
  if (!port) throw std::runtime_error("the stand-in did not start");
  port_ = static_cast<int>(*port);
}

std::string StandIn::base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::vector<nlohmann::json> StandIn::records() const { return readJsonLines(recordFile()); }

std::vector<nlohmann::json> StandIn::requests() const {
  std::vector<nlohmann::json> out;
  for (auto& r : records()) {
    auto path = getString(r, "path");
    if (path && path->rfind("/_stand-in/", 0) != 0) out.push_back(std::move(r));
  }
  return out;
}

bool StandIn::waitFor(const std::function<bool(const std::vector<nlohmann::json>&)>& done,
                      std::chrono::milliseconds limit) const {
  // Woken by every write to the record file, so no time is spent sleeping.
  int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch >= 0) ::inotify_add_watch(watch, recordFile().c_str(), IN_MODIFY);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool held = false;
  for (;;) {
    // The watch is in place before this first look, so a write after the look still wakes the
    // poll. Looking before checking the time means even a limit of zero gets one look.
    if ((held = done(records()))) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Waits a second at most per round: with 3500 ms left it polls for 1000, with 300 left for
    // 300. A round without an event still reads the records again.
    pollfd fd{watch, POLLIN, 0};
    // Without inotify, look again every 50 ms.
    if (watch < 0 || ::poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 1000))) > 0) {
      char events[4096];
      // Empties the queue, so many writes cost one new look; the watch is non-blocking, so the
      // read fails once nothing is left.
      while (watch >= 0 && ::read(watch, events, sizeof events) > 0) {
      }
    }
    if (watch < 0) ::poll(nullptr, 0, 50);
  }
  if (watch >= 0) ::close(watch);
  return held;
}

nlohmann::json StandIn::push(const nlohmann::json& spec) const {
  auto answer = http::call(port_, "POST", "/_stand-in/push", dumpJson(spec));
  auto body = parseJson(answer.body);
  // An answer that is not JSON becomes a null value, not an exception.
  return body ? *body : nlohmann::json();
}

void StandIn::kill() const { child_->kill(); }

}  // namespace tovi::testing
