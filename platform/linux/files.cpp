/*
 * Reads and replaces whole files through raw descriptors, and finds the user's configuration
 * folder. readWhole checks the kind of file on the open descriptor, then hands it to readAllFrom,
 * which enforces the size limit; errno carries the cause of a failed read, which unreadReason
 * turns into words. replaceFile makes the folder, fills a temporary file there and renames it only
 * when the earlier steps worked.
 */
#include "linux/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace tovi {
namespace {

bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // write may take only part of the data, so the loop goes on from `done`; a result of 0 counts
    // as failure, or the loop might never end.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> readAllFrom(int fd, std::size_t limit) {
  std::string out;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    // `out` never grows past `limit`, so the subtraction cannot wrap. With a limit of 10 and 8
    // bytes held, 2 more pass and 3 more fail.
    if (static_cast<std::size_t>(n) > limit - out.size()) {
      errno = EFBIG;
      return std::nullopt;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> readWhole(const std::filesystem::path& file, std::size_t limit) {
  // Opened without blocking, and read only when it is a regular file: a FIFO in its place would
  // otherwise hang the reader until someone writes to it.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) != 0) {
    out = std::nullopt;
  } else if (!S_ISREG(st.st_mode)) {
    errno = notRegular;
  } else {
    out = readAllFrom(fd, limit);
  }
  // close may change errno, which the caller needs for the reason.
  const int why = errno;
  ::close(fd);
  errno = why;
  return out;
}

bool makeFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  // The recursion stops at the root, which is its own parent, and at the first part of a relative
  // path, which has none.
  if (folder.has_parent_path() && folder.parent_path() != folder && !makeFolder(folder.parent_path())) return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string unreadReason(int error) {
  if (error == EFBIG) return "it is larger than " + std::to_string(maxStoredFile >> 20) + " MiB";
  if (error == notRegular) return "it is not a regular file";
  return std::generic_category().message(error);
}

bool replaceFile(const std::filesystem::path& file, const std::string& data, mode_t mode, bool flush,
                 struct stat* written, std::size_t limit) {
  // What the readers would refuse is never written: the previous file stays.
  if (data.size() > limit) {
    errno = EFBIG;
    return false;
  }
  const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  if (!makeFolder(folder)) return false;
  std::string temp = (folder / (file.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The mode is set before any data goes in, and a requested flush comes before the rename, so the
  // name does not move to contents still unwritten.
  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data) && (!flush || ::fsync(fd) == 0);
  if (ok && written) ok = ::fstat(fd, written) == 0;
  // close stands on the left so that it runs even after an earlier failure.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::optional<std::filesystem::path> environmentFolder(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || *value != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> configHome() {
  if (auto xdg = environmentFolder("XDG_CONFIG_HOME")) return xdg;
  if (auto home = environmentFolder("HOME")) return *home / ".config";
  return std::nullopt;
}

}  // namespace tovi
