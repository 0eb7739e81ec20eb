#pragma once
// A keychain in memory for tests. It can be made to fail, and it records its calls in order, which
// threads made them and whether two calls ever overlapped.

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jobs/keychain.h"

namespace tovi::testing {

class MemoryKeychain final : public Keychain {
 public:
  std::optional<std::string> find(std::string_view service, std::string_view account) override;
  bool add(std::string_view service, std::string_view account, std::string_view data) override;
  void remove(std::string_view service, std::string_view account) override;

  // Puts an item in place directly (any bytes), bypassing the calls that are counted.
  void put(std::string_view service, std::string_view account, std::string_view data);
  std::size_t count() const;

  // While set, finds give nothing and adds fail, as with a keychain that cannot be reached.
  std::atomic<bool> failing{false};
  // How long each call holds on, to widen the window in which two calls could overlap.
  std::chrono::microseconds hold{0};

  int calls() const { return calls_.load(); }
  // Every counted call in the order made: "find", "add <data>", "remove".
  std::vector<std::string> log() const;
  bool overlapped() const { return overlapped_.load(); }
  std::set<std::thread::id> threads() const;

 private:
  struct Inside;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::set<std::thread::id> threads_;
  std::vector<std::string> log_;
  std::atomic<int> active_{0};
  std::atomic<int> calls_{0};
  std::atomic<bool> overlapped_{false};
};

}  // namespace tovi::testing
