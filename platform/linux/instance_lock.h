#pragma once
// One application per settings folder: an exclusive lock on "<folder>/tovi-mac.lock", held while
// the object lives (and let go by the system when the process ends, however it ends). The
// application takes it in its settings folder before it touches any other file, folder, keychain
// entry or tool state, so a second start changes nothing, whatever its runtime folder. Programs
// the application starts do not inherit it. The control socket holds a lock of the same kind on a
// file beside its socket, which tells a live app from a stale socket file.

#include <filesystem>
#include <memory>
#include <string>

namespace tovi {

// The refusal of a second start.
inline constexpr const char* alreadyRunning = "Tovi is already running.";

class InstanceLock {
 public:
  // Takes the lock in `folder`, which must exist. nullptr with `error` set when it cannot be
  // taken: `alreadyRunning` when another process holds it.
  static std::unique_ptr<InstanceLock> take(const std::filesystem::path& folder, std::string* error);
  // The same on the lock file `file` (made owner-only when missing; never through a link).
  static std::unique_ptr<InstanceLock> takeFile(const std::filesystem::path& file, std::string* error);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace tovi
