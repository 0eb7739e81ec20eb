#pragma once
// Keychain items in the Secret Service (libsecret): one item per service and account in the
// user's default collection. Every call is synchronous and talks to the session bus; without a
// reachable Secret Service, finds give nothing and adds fail (there is no clear-text fallback).

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "jobs/keychain.h"

namespace tovi {

class SecretServiceKeychain final : public Keychain {
 public:
  // Told one line for a person when a call fails because the Secret Service could not be used (no
  // session bus, no service, an error from it), once until a call succeeds again: a save that
  // fails in both its steps, or a service that stays away, is one failure. Never the item's data.
  using Report = std::function<void(std::string_view line)>;

  explicit SecretServiceKeychain(Report report = nullptr) : report_(std::move(report)) {}

  std::optional<std::string> find(std::string_view service, std::string_view account) override;
  bool add(std::string_view service, std::string_view account, std::string_view data) override;
  void remove(std::string_view service, std::string_view account) override;

 private:
  Report report_;
  std::atomic<bool> unavailable_{false};  // the last call failed: its failure was told
};

}  // namespace tovi
