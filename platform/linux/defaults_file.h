#pragma once
// The user-defaults store as one JSON object in a file that only its owner can read. Every change
// replaces the whole file atomically (temporary file, flush, rename), so a crash leaves either the
// old or the new contents. A file that is missing or cannot be read holds nothing.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "jobs/defaults.h"

namespace tovi {

class DefaultsFile final : public Defaults {
 public:
  // Reads the file now; later changes by others are not seen.
  explicit DefaultsFile(std::filesystem::path file);
  ~DefaultsFile() override;

  // "com.quorvel.mac/defaults.json" in the user's configuration folder ($XDG_CONFIG_HOME, else
  // ~/.config); nullopt when neither is known.
  static std::optional<std::filesystem::path> standardPath();

  std::optional<Json> value(std::string_view key) const override;
  void setValue(std::string_view key, const Json& value) override;
  void remove(std::string_view key) override;

 private:
  void save();

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::unique_ptr<Json> values_;  // always an object
};

}  // namespace tovi
