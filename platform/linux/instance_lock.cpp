/*
 * Takes an exclusive lock on a file without waiting and ties it to an object's life: takeFile
 * opens and locks the file, and the destructor lets go.
 */
#include "linux/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tovi {

std::unique_ptr<InstanceLock> InstanceLock::take(const std::filesystem::path& folder, std::string* error) {
  return takeFile(folder / "tovi-mac.lock", error);
}

std::unique_ptr<InstanceLock> InstanceLock::takeFile(const std::filesystem::path& file, std::string* error) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = "cannot open " + file.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  int taken = 0;
  // The lock belongs to this opening of the file, so a second take is refused even within one
  // process.
  while ((taken = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (taken != 0) {
    if (error) {
      *error = errno == EWOULDBLOCK ? alreadyRunning : "cannot lock " + file.string() + ": " + std::strerror(errno);
    }
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

// Closing releases the lock; the file stays behind, and its presence alone does not count as a
// held lock.
InstanceLock::~InstanceLock() { ::close(fd_); }

}  // namespace tovi
