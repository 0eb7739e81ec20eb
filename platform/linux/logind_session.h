#pragma once
// The session through systemd-logind on the system bus: the screen lock is the session's
// LockedHint, and an activity is a "sleep:idle" inhibitor lock held while the activity lasts.
// Without logind (no bus, no session, no permission) the lock reads false and an activity does
// nothing. Bus calls never run on the caller's thread. Begin and end activities from one thread
// (the main actor).

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/thread_pool.hpp>

#include "app/session.h"

namespace tovi {

class LogindSession final : public Session {
 public:
  // `busAddress`: a bus to use instead of the system bus (tests run a private one).
  explicit LogindSession(std::optional<std::string> busAddress = std::nullopt);
  ~LogindSession() override;
  LogindSession(const LogindSession&) = delete;
  LogindSession& operator=(const LogindSession&) = delete;

  Task<bool> screenLocked() override;
  ActivityToken beginActivity(std::uint64_t options, std::string reason) override;
  void endActivity(ActivityToken token) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
  ActivityToken next_ = 0;
  // One thread, so an activity's end always follows its beginning.
  boost::asio::thread_pool activities_{1};
};

}  // namespace tovi
