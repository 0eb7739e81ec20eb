#pragma once
// A user-defaults store in memory, for tests that need no file. It keeps apart what was staged
// and what the last save that succeeded wrote (what a restart would find), counts the saves and
// can be told to fail them, as a full disk would.

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

#include "jobs/defaults.h"

namespace tovi::testing {

class MemoryDefaults final : public Defaults {
 public:
  std::optional<Json> value(std::string_view key) const override {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::string(key));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void stage(const std::vector<Change>& changes) override {
    std::lock_guard lock(mutex_);
    for (const auto& change : changes) {
      if (change.value) {
        values_[change.key] = *change.value;
      } else {
        values_.erase(change.key);
      }
    }
  }
  std::optional<std::string> unreadable() const override { return std::nullopt; }
  bool save() override {
    std::lock_guard lock(mutex_);
    ++saves_;
    if (failing_) return false;
    saved_ = values_;
    return true;
  }

  // The values the last save that succeeded wrote.
  std::map<std::string, Json> saved() const {
    std::lock_guard lock(mutex_);
    return saved_;
  }
  int saves() const {
    std::lock_guard lock(mutex_);
    return saves_;
  }
  void failSaves(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Json> values_;
  std::map<std::string, Json> saved_;
  int saves_ = 0;
  bool failing_ = false;
};

}  // namespace tovi::testing
