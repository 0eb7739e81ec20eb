#include "jobs/credential_store.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <functional>
#include <utility>

#include "support/unicode.h"

namespace tovi {

namespace {

// One call's place in the store's line. The line keeps the places in the order the calls were
// made; a call's keychain work starts once every place before it has left.
struct Slot {
  bool left = false;             // let go: the call ended, or its task was dropped unstarted
  std::function<void()> resume;  // the call waiting for its turn, when it waits
};

// The line is a queue of places, touched on the caller's executor only.
using Line = std::deque<std::shared_ptr<Slot>>;

// Drops the places that have left from the front and wakes the call now in front, if it waits.
void advance(Line& line) {
  while (!line.empty() && line.front()->left) line.pop_front();
  if (!line.empty() && line.front()->resume) std::exchange(line.front()->resume, nullptr)();
}

}  // namespace

struct CredentialStore::State {
  std::shared_ptr<Keychain> keychain;
  Line line;  // one keychain call in flight at a time, in the order the calls were made
};

namespace {

using State = CredentialStore::State;

// A place taken in the line when a call is made, before its task starts. It leaves when the call
// has done its work, or when the task is dropped without running, so no later call waits on it.
class Place {
 public:
  explicit Place(std::shared_ptr<State> state) : state_(std::move(state)), slot_(std::make_shared<Slot>()) {
    state_->line.push_back(slot_);
  }
  Place(Place&& other) noexcept = default;
  Place& operator=(Place&&) = delete;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place() { leave(); }

  // Completes when every place taken before this one has left.
  Task<void> turn() {
    if (state_->line.front() == slot_) co_return;
    auto init = [slot = slot_](auto handler) {
      auto ex = asio::get_associated_executor(handler);
      auto h = std::make_shared<decltype(handler)>(std::move(handler));
      slot->resume = [ex, h] { asio::post(ex, [h]() mutable { std::move (*h)(); }); };
    };
    auto waiting = asio::async_initiate<const asio::use_awaitable_t<>, void()>(std::move(init), asio::use_awaitable);
    co_await std::move(waiting);
  }

  void leave() {
    if (!slot_ || slot_->left) return;
    slot_->left = true;
    slot_->resume = nullptr;
    advance(state_->line);
  }

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<Slot> slot_;
};

// Named coroutines with their state and their place by value: a call may outlive the store
// object, and a task dropped unstarted gives its place up.

Task<std::optional<std::string>> readOn(std::shared_ptr<State> state, Place place) {
  auto waiting = place.turn();
  co_await std::move(waiting);
  auto keychain = state->keychain;
  auto op = offload([keychain] { return keychain->find(CredentialStore::service, CredentialStore::account); });
  std::optional<std::string> data = co_await std::move(op);
  place.leave();
  if (data && validUtf8(*data) != *data) data.reset();
  co_return data;
}

Task<bool> saveOn(std::shared_ptr<State> state, Place place, std::string credential) {
  auto waiting = place.turn();
  co_await std::move(waiting);
  auto keychain = state->keychain;
  auto op = offload([keychain, credential = std::move(credential)] {
    keychain->remove(CredentialStore::service, CredentialStore::account);
    return keychain->add(CredentialStore::service, CredentialStore::account, credential);
  });
  bool added = co_await std::move(op);
  place.leave();
  co_return added;
}

Task<void> removeOn(std::shared_ptr<State> state, Place place) {
  auto waiting = place.turn();
  co_await std::move(waiting);
  auto keychain = state->keychain;
  auto op = offload([keychain] { keychain->remove(CredentialStore::service, CredentialStore::account); });
  co_await std::move(op);
  place.leave();
}

}  // namespace

CredentialStore::CredentialStore(std::shared_ptr<Keychain> keychain)
    : state_(std::make_shared<State>(State{std::move(keychain), Line()})) {}

// Each call takes its place here, as it is made; its task may start whenever its caller likes.

Task<std::optional<std::string>> CredentialStore::read() const {
  Place place(state_);
  return readOn(state_, std::move(place));
}

Task<bool> CredentialStore::save(std::string credential) const {
  Place place(state_);
  return saveOn(state_, std::move(place), std::move(credential));
}

Task<void> CredentialStore::remove() const {
  Place place(state_);
  return removeOn(state_, std::move(place));
}

}  // namespace tovi
