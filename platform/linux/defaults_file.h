#pragma once
// The user-defaults store as one JSON object in a file that only its owner can read. A save
// replaces the whole file atomically (temporary file, flush, rename, flush of the folder), so a
// crash leaves either the old or the new contents. The store is the file's only writer.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "jobs/defaults.h"

namespace tovi {

class DefaultsFile final : public Defaults {
 public:
  // Reads the file now; later changes by others are not seen. Removes the temporary files that
  // a write cut short left beside it. A missing file holds nothing; so does a file that cannot
  // be read or parsed, or that nests deeper than `outsideDepth`, which is kept: the first save
  // moves it aside (to "<name>.unreadable-<time>") and writes nothing when it cannot.
  explicit DefaultsFile(std::filesystem::path file);
  ~DefaultsFile() override;

  // "com.quorvel.mac/defaults.json" in the user's configuration folder ($XDG_CONFIG_HOME, else
  // ~/.config); nullopt when neither is known.
  static std::optional<std::filesystem::path> standardPath();

  std::optional<Json> value(std::string_view key) const override;
  void stage(const std::vector<Change>& changes) override;
  bool save() override;

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;      // guards values_ and version_
  std::unique_ptr<Json> values_;  // always an object
  std::uint64_t version_ = 0;     // counts the staged changes

  std::mutex saving_;             // one save at a time; guards what follows
  std::uint64_t saved_ = 0;       // the version the file holds
  bool unreadable_ = false;       // the file found at start could not be read: keep it
};

}  // namespace tovi
