#pragma once
// The Mac's server credential, kept as one keychain item. The keychain calls run on the blocking
// pool, never on the caller's executor, one at a time and in the order the calls were made: each
// call takes its place in the store's line when read, save or remove is called, not when its task
// starts, so a task started later (or queued by its executor) still runs in its place. A task
// dropped before it ran gives its place up. Call from one executor (the main actor), and await a
// call before awaiting a later one.

#include <memory>
#include <optional>
#include <string>

#include "jobs/keychain.h"
#include "support/async.h"

namespace tovi {

class CredentialStore {
 public:
  static constexpr std::string_view service = "com.quorvel.mac";
  static constexpr std::string_view account = "credential";

  explicit CredentialStore(std::shared_ptr<Keychain> keychain);

  // The stored credential; nullopt when there is none or it cannot be read (or is not UTF-8).
  Task<std::optional<std::string>> read() const;
  // Deletes, then adds the item; true exactly when the add succeeded. A failed save leaves no
  // credential stored.
  Task<bool> save(std::string credential) const;
  // Deletes the item; nothing is reported.
  Task<void> remove() const;

  struct State;  // opaque; shared with the calls in flight

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tovi
