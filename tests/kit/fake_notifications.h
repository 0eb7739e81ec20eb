#pragma once
// Remote notifications for tests: counts registrations and hands out the tokens a test gives.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "app/notifications.h"

namespace tovi::testing {

class FakeNotifications final : public Notifications {
 public:
  // Every later registration hands out this token at once; nothing: registrations give none.
  void answerWith(std::optional<std::vector<std::uint8_t>> token) {
    std::lock_guard hold(lock_);
    token_ = std::move(token);
  }
  // Hands a token to the handler, as the platform does after a registration.
  void deliver(std::vector<std::uint8_t> token) {
    TokenHandler handler;
    {
      std::lock_guard hold(lock_);
      handler = handler_;
    }
    if (handler) handler(std::move(token));
  }
  int registrations() const {
    std::lock_guard hold(lock_);
    return registrations_;
  }

  void registerForRemoteNotifications() override {
    std::optional<std::vector<std::uint8_t>> token;
    {
      std::lock_guard hold(lock_);
      ++registrations_;
      token = token_;
    }
    if (token) deliver(std::move(*token));
  }
  void setTokenHandler(TokenHandler handler) override {
    std::lock_guard hold(lock_);
    handler_ = std::move(handler);
  }

 private:
  mutable std::mutex lock_;
  TokenHandler handler_;
  std::optional<std::vector<std::uint8_t>> token_;
  int registrations_ = 0;
};

}  // namespace tovi::testing
