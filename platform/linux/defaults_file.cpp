#include "defaults_file.h"

#include <nlohmann/json.hpp>

#include <string>

#include "linux/files.h"
#include "support/json.h"

namespace tovi {

DefaultsFile::DefaultsFile(std::filesystem::path file)
    : file_(std::move(file)), values_(std::make_unique<Json>(Json::object())) {
  auto text = readWhole(file_);
  if (!text) return;
  auto parsed = parseJson(*text);
  if (parsed && parsed->is_object()) *values_ = std::move(*parsed);
}

DefaultsFile::~DefaultsFile() = default;

std::optional<std::filesystem::path> DefaultsFile::standardPath() {
  auto config = configHome();
  if (!config) return std::nullopt;
  return *config / "com.quorvel.mac" / "defaults.json";
}

std::optional<Json> DefaultsFile::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_->find(key);
  if (it == values_->end()) return std::nullopt;
  return *it;
}

void DefaultsFile::setValue(std::string_view key, const Json& value) {
  std::lock_guard lock(mutex_);
  (*values_)[std::string(key)] = value;
  save();
}

void DefaultsFile::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = values_->find(key);
  if (it == values_->end()) return;
  values_->erase(it);
  save();
}

// A write that fails keeps the value in memory for this run, as the store has no way to report it.
void DefaultsFile::save() { replaceFile(file_, dumpJson(*values_) + "\n", 0600); }

}  // namespace tovi
