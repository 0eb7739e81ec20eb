#include "app/app_state.h"

namespace tovi {

Connection connection(Connection after, std::optional<bool> paired, std::string_view asked,
                      const std::optional<std::string>& stored) {
  if (!stored || asked != *stored || !paired) return after;
  if (*paired) return Connection::connected;
  return after == Connection::connecting ? Connection::connecting : Connection::notConnected;
}

std::optional<SetupStep> nextSetupStep(bool connected, bool accessibility, bool hasApps) {
  if (!connected) return SetupStep::connect;
  if (!accessibility) return SetupStep::accessibility;
  if (hasApps) return std::nullopt;
  return SetupStep::apps;
}

Task<PairingOutcome> keepCredential(std::string credential, std::function<void()> clearTicks,
                                    std::function<Task<bool>(std::string)> save,
                                    std::function<Task<bool>(std::string)> signOut) {
  clearTicks();
  auto saving = save(credential);
  bool saved = co_await std::move(saving);
  if (saved) co_return PairingOutcome::connected;
  auto leaving = signOut(credential);
  co_await std::move(leaving);
  co_return PairingOutcome::notSaved;
}

bool UpdateHold::holdsAlert(bool working, Action show) {
  if (!working) return false;
  alert_ = std::move(show);
  return true;
}

bool UpdateHold::holdsRelaunch(bool working, Action relaunch) {
  if (!working) return false;
  relaunch_ = std::move(relaunch);
  return true;
}

bool UpdateHold::holdsQuit(bool working, Reply reply) {
  if (!working || !installing_) return false;
  quit_ = std::move(reply);
  return true;
}

void UpdateHold::sessionEnded() {
  installing_ = false;
  alert_ = nullptr;
  relaunch_ = nullptr;
}

std::vector<UpdateHold::Action> UpdateHold::jobEnded() {
  bool installing = installing_;
  std::vector<Action> actions;
  if (alert_) actions.push_back(std::move(alert_));
  if (relaunch_) actions.push_back(std::move(relaunch_));
  if (quit_) actions.push_back([quit = std::move(quit_), installing] { quit(installing); });
  alert_ = nullptr;
  relaunch_ = nullptr;
  quit_ = nullptr;
  return actions;
}

}  // namespace tovi
