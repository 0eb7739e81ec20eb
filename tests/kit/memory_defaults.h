#pragma once
// A user-defaults store in memory, for tests that need no file.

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
  void setValue(std::string_view key, const Json& value) override {
    std::lock_guard lock(mutex_);
    values_[std::string(key)] = value;
  }
  void remove(std::string_view key) override {
    std::lock_guard lock(mutex_);
    values_.erase(std::string(key));
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Json> values_;
};

}  // namespace tovi::testing
