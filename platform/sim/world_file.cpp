#include "sim/world_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

#include "linux/files.h"
#include "support/json.h"

namespace tovi {
namespace {

WorldStamp stampOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Holds an exclusive lock on the sibling lock file while it lives.
class Lock {
 public:
  explicit Lock(const std::filesystem::path& file) {
    auto path = file;
    path += ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~Lock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The file's contents and the version they belong to, read through one descriptor. Opened
// without blocking and read only when it is a regular file: a FIFO put in its place would hang
// the reader (the app's main thread among them) until someone wrote to it.
WorldRead readFile(const std::filesystem::path& file, std::size_t limit) {
  WorldRead out;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    out.error = "cannot open " + file.string() + ": " + std::strerror(errno);
    return out;
  }
  struct stat st{};
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0) {
    if (S_ISREG(st.st_mode)) {
      text = readAllFrom(fd, limit);
    } else {
      errno = notRegular;
    }
  }
  const int failure = errno;
  ::close(fd);
  if (!text) {
    out.error = "cannot read " + file.string() + ": " + unreadReason(failure);
    return out;
  }
  out.stamp = stampOf(st);
  auto loaded = parseWorld(*text);
  out.world = std::move(loaded.world);
  out.error = std::move(loaded.error);
  return out;
}

// Replaces the file; the version written, or nothing.
std::optional<WorldStamp> replace(const std::filesystem::path& file, const nlohmann::json& world, std::size_t limit) {
  struct stat st{};
  mode_t mode = 0600;
  if (::stat(file.c_str(), &st) == 0) mode = st.st_mode & 0777;
  struct stat written{};
  // A simulated world needs no flush to disk; the rename alone keeps readers whole. Indented, a
  // world grows: what the readers' bound would refuse is not written, and the previous file stays.
  if (!replaceFile(file, world.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", mode, false,
                   &written, limit)) {
    return std::nullopt;
  }
  return stampOf(written);
}

}  // namespace

WorldFile::WorldFile(std::filesystem::path file, std::size_t limit) : file_(std::move(file)), limit_(limit) {}

std::optional<WorldStamp> WorldFile::stamp() const {
  struct stat st{};
  if (::stat(file_.c_str(), &st) != 0) return std::nullopt;
  return stampOf(st);
}

WorldRead WorldFile::read() const { return readFile(file_, limit_); }

WorldRead WorldFile::update(const std::function<void(World&)>& change) const {
  Lock lock(file_);
  if (!lock.held()) return {std::nullopt, "cannot lock " + file_.string(), std::nullopt};
  WorldRead now = readFile(file_, limit_);
  if (!now.world) return now;
  const nlohmann::json before = now.world->raw;
  change(*now.world);
  if (now.world->raw == before) return now;
  auto written = replace(file_, now.world->raw, limit_);
  if (!written) return {std::nullopt, "cannot write " + file_.string() + ": " + unreadReason(errno), std::nullopt};
  now.stamp = written;
  return now;
}

bool WorldFile::write(const nlohmann::json& world) const {
  Lock lock(file_);
  return lock.held() && replace(file_, world, limit_).has_value();
}

}  // namespace tovi
