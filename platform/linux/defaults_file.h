#pragma once
// The user-defaults store as one JSON object in a file that only its owner can read. A save
// replaces the whole file atomically (temporary file, flush, rename, flush of the folder), so a
// crash leaves either the old or the new contents. The store is the file's only writer.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "jobs/defaults.h"

namespace tovi {

class DefaultsFile final : public Defaults {
 public:
  // Reads the file now; later changes by others are not seen. Removes the temporary files that
  // a write cut short left beside it. A missing file holds nothing; so does one that cannot be
  // read (not a regular file, over `maxStoredFile`, not JSON in UTF-8, nested deeper than
  // `outsideDepth`, not an object), which is kept: the first save moves it aside (to
  // "<name>.unreadable-<time>") and writes nothing when it cannot. `report` hears of a save that
  // fails, in one line for a person, once until a save works again, and then of that save.
  explicit DefaultsFile(std::filesystem::path file, std::function<void(std::string_view line)> report = {});
  ~DefaultsFile() override;

  // "com.quorvel.mac/defaults.json" in the user's configuration folder ($XDG_CONFIG_HOME, else
  // ~/.config); nullopt when neither is known.
  static std::optional<std::filesystem::path> standardPath();

  std::optional<Json> value(std::string_view key) const override;
  void stage(const std::vector<Change>& changes) override;
  // Never writes more than `maxStoredFile` bytes, what the reader takes: larger values fail the
  // save and the previous file stays.
  bool save() override;
  std::optional<std::string> unreadable() const override { return unreadable_; }

 private:
  // Says why a save failed, unless a failure was said since the last save that worked.
  bool failed(const std::string& why);

  std::filesystem::path file_;
  std::function<void(std::string_view)> report_;
  std::optional<std::string> unreadable_;  // set at start only
  mutable std::mutex mutex_;      // guards values_ and version_
  std::unique_ptr<Json> values_;  // always an object
  std::uint64_t version_ = 0;     // counts the staged changes

  std::mutex saving_;             // one save at a time; guards what follows
  std::uint64_t saved_ = 0;       // the version the file holds
  bool keepAside_ = false;        // the file found at start could not be read: move it aside first
  bool failureSaid_ = false;      // a failed save was reported and none has worked since
};

}  // namespace tovi
