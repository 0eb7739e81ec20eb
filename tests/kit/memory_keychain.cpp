/*
 * Keeps items in a map and wraps find, add and remove in a guard object that records the call and
 * marks it as running. The guard is made before the failure check, so failing calls are counted
 * and logged too.
 */
#include "kit/memory_keychain.h"

namespace tovi::testing {

struct MemoryKeychain::Inside {
  Inside(MemoryKeychain& k, std::string call) : keychain(k) {
    // fetch_add returns how many calls were already inside: the first sees 0, a second during it
    // sees 1 and sets the flag, which stays set.
    if (keychain.active_.fetch_add(1) > 0) keychain.overlapped_ = true;
    ++keychain.calls_;
    {
      std::lock_guard lock(keychain.mutex_);
      keychain.threads_.insert(std::this_thread::get_id());
      keychain.log_.push_back(std::move(call));
    }
    // Sleeps with the mutex released, so log() or count() on another thread need not wait out the
    // hold.
    if (keychain.hold.count() > 0) std::this_thread::sleep_for(keychain.hold);
  }
  ~Inside() { --keychain.active_; }
  MemoryKeychain& keychain;
};

std::optional<std::string> MemoryKeychain::find(std::string_view service, std::string_view account) {
  Inside inside(*this, "find");
  if (failing) return std::nullopt;
  // Locked only after the guard is built: its constructor takes the same non-recursive mutex and
  // would deadlock.
  std::lock_guard lock(mutex_);
  auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

bool MemoryKeychain::add(std::string_view service, std::string_view account, std::string_view data) {
  Inside inside(*this, "add " + std::string(data));
  if (failing) return false;
  std::lock_guard lock(mutex_);
  items_[{std::string(service), std::string(account)}] = std::string(data);
  return true;
}

void MemoryKeychain::remove(std::string_view service, std::string_view account) {
  Inside inside(*this, "remove");
  if (failing) return;
  std::lock_guard lock(mutex_);
  items_.erase({std::string(service), std::string(account)});
}

void MemoryKeychain::put(std::string_view service, std::string_view account, std::string_view data) {
  std::lock_guard lock(mutex_);
  items_[{std::string(service), std::string(account)}] = std::string(data);
}

std::size_t MemoryKeychain::count() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

std::vector<std::string> MemoryKeychain::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::set<std::thread::id> MemoryKeychain::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

}  // namespace tovi::testing
