#pragma once
// Keychain items in the Secret Service (libsecret): one item per service and account in the
// user's default collection. Every call is synchronous and talks to the session bus; without a
// reachable Secret Service, finds give nothing and adds fail (there is no clear-text fallback).

#include "jobs/keychain.h"

namespace tovi {

class SecretServiceKeychain final : public Keychain {
 public:
  std::optional<std::string> find(std::string_view service, std::string_view account) override;
  bool add(std::string_view service, std::string_view account, std::string_view data) override;
  void remove(std::string_view service, std::string_view account) override;
};

}  // namespace tovi
