#include "jobs/credential_store.h"

#include "support/unicode.h"

namespace tovi {

struct CredentialStore::State {
  std::shared_ptr<Keychain> keychain;
  AsyncGate line;  // one keychain call in flight at a time, first come first served
};

CredentialStore::CredentialStore(std::shared_ptr<Keychain> keychain)
    : state_(std::make_shared<State>(State{std::move(keychain), AsyncGate()})) {}

namespace {

// Named coroutines with their state by value: a call may outlive the store object.

Task<std::optional<std::string>> readOn(std::shared_ptr<CredentialStore::State> state) {
  auto entering = state->line.enter();
  auto pass = co_await std::move(entering);
  auto keychain = state->keychain;
  auto op = offload([keychain] { return keychain->find(CredentialStore::service, CredentialStore::account); });
  std::optional<std::string> data = co_await std::move(op);
  if (data && validUtf8(*data) != *data) data.reset();
  co_return data;
}

Task<bool> saveOn(std::shared_ptr<CredentialStore::State> state, std::string credential) {
  auto entering = state->line.enter();
  auto pass = co_await std::move(entering);
  auto keychain = state->keychain;
  auto op = offload([keychain, credential = std::move(credential)] {
    keychain->remove(CredentialStore::service, CredentialStore::account);
    return keychain->add(CredentialStore::service, CredentialStore::account, credential);
  });
  bool added = co_await std::move(op);
  co_return added;
}

Task<void> removeOn(std::shared_ptr<CredentialStore::State> state) {
  auto entering = state->line.enter();
  auto pass = co_await std::move(entering);
  auto keychain = state->keychain;
  auto op = offload([keychain] { keychain->remove(CredentialStore::service, CredentialStore::account); });
  co_await std::move(op);
}

}  // namespace

Task<std::optional<std::string>> CredentialStore::read() const { return readOn(state_); }

Task<bool> CredentialStore::save(std::string credential) const { return saveOn(state_, std::move(credential)); }

Task<void> CredentialStore::remove() const { return removeOn(state_); }

}  // namespace tovi
