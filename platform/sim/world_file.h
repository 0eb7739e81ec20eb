#pragma once
// A world file shared live by the simulated desktop, the fake desktop tool and the fake open
// program. Readers take the file as it stands, and only a regular file (opened without blocking,
// so a FIFO in its place reads as unreadable at once); a change reads the file afresh and writes
// it back under an exclusive lock on a sibling lock file ("<file>.lock"), replacing the file whole
// (temporary file and rename), so no change made through one of them is lost and nobody reads a
// half-written world. Nothing larger than the readers' bound is written: such a change fails and
// the previous file stays.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "linux/files.h"
#include "sim/world.h"

namespace tovi {

// Tells one version of the file from another: a change always replaces the file.
struct WorldStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds
  bool operator==(const WorldStamp&) const = default;
};

struct WorldRead {
  std::optional<World> world;  // set when the file was read
  std::string error;           // why it was not, otherwise
  std::optional<WorldStamp> stamp;  // of the version read (or written)
};

class WorldFile {
 public:
  // `limit`: the most bytes a world file may hold, for its readers and its writers alike.
  explicit WorldFile(std::filesystem::path file, std::size_t limit = maxStoredFile);

  const std::filesystem::path& path() const { return file_; }
  // The version on disk now; nothing when there is no file.
  std::optional<WorldStamp> stamp() const;
  WorldRead read() const;
  // Reads the world afresh under the lock and lets `change` edit it; when the world's JSON then
  // differs, writes it back. Gives the world after the change. `change` runs under the lock, so
  // it stays short and starts no other program.
  WorldRead update(const std::function<void(World&)>& change) const;
  // Replaces the whole world under the lock; false when it could not be written.
  bool write(const nlohmann::json& world) const;

 private:
  std::filesystem::path file_;
  std::size_t limit_;
};

}  // namespace tovi
