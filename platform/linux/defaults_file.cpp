#include "defaults_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <string>
#include <system_error>

#include "support/json.h"

namespace tovi {
namespace {

enum class Found { missing, unreadable, read };

// The whole file; `missing` only when there is no file of that name.
Found readWhole(const std::filesystem::path& file, std::string& out) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Found::missing : Found::unreadable;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return Found::unreadable;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return Found::read;
}

bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes the folder (owner-only when it is new) and everything above it.
bool makeFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    std::filesystem::create_directories(folder.parent_path(), ec);
  }
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
  return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

// The temporary files of a write are "<name>.XXXXXX" (mkostemp's six letters and digits).
constexpr std::string_view tempSuffix = ".XXXXXX";

bool isTempOf(const std::string& name, const std::string& file) {
  if (name.size() != file.size() + tempSuffix.size() || !name.starts_with(file + ".")) return false;
  for (std::size_t i = file.size() + 1; i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// Removes what writes cut short by a kill left behind.
void removeStaleTemps(const std::filesystem::path& file) {
  std::error_code ec;
  const std::string name = file.filename().string();
  for (std::filesystem::directory_iterator it(folderOf(file), ec), end; !ec && it != end; it.increment(ec)) {
    if (!isTempOf(it->path().filename().string(), name)) continue;
    std::error_code typeError;
    if (it->symlink_status(typeError).type() == std::filesystem::file_type::regular) {
      ::unlink(it->path().c_str());
    }
  }
}

// Moves a file that could not be read out of the way, never over another file; true when its
// name is free for the new file.
bool moveAside(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return errno == ENOENT;
  const std::string base = file.string() + ".unreadable-" + std::to_string(std::time(nullptr));
  for (int n = 0; n < 100; ++n) {
    const std::string aside = n == 0 ? base : base + "-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system that cannot refuse to replace: look first.
    if (::lstat(aside.c_str(), &st) == 0) continue;
    return ::rename(file.c_str(), aside.c_str()) == 0;
  }
  return false;
}

// Flushes the folder's entries, so a rename in it outlives a power cut.
bool syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Some file systems cannot flush a folder; the rename is then as lasting as they make it.
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

// Writes the new contents beside the file, flushes them and renames them over it.
bool replaceFile(const std::filesystem::path& file, const std::string& data) {
  const auto folder = folderOf(file);
  if (!makeFolder(folder)) return false;
  std::string temp = (folder / (file.filename().string() + std::string(tempSuffix))).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  return syncFolder(folder);
}

}  // namespace

DefaultsFile::DefaultsFile(std::filesystem::path file)
    : file_(std::move(file)), values_(std::make_unique<Json>(Json::object())) {
  removeStaleTemps(file_);
  std::string text;
  const Found found = readWhole(file_, text);
  if (found == Found::missing) return;
  auto parsed = found == Found::read ? parseJson(text) : std::nullopt;
  if (parsed && parsed->is_object()) {
    *values_ = std::move(*parsed);
  } else {
    unreadable_ = true;
  }
}

DefaultsFile::~DefaultsFile() = default;

std::optional<std::filesystem::path> DefaultsFile::standardPath() {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    config = std::filesystem::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return config / "com.quorvel.mac" / "defaults.json";
}

std::optional<Json> DefaultsFile::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_->find(key);
  if (it == values_->end()) return std::nullopt;
  return *it;
}

void DefaultsFile::stage(const std::vector<Change>& changes) {
  std::lock_guard lock(mutex_);
  for (const auto& change : changes) {
    if (change.value) {
      (*values_)[change.key] = *change.value;
    } else if (auto it = values_->find(change.key); it != values_->end()) {
      values_->erase(it);
    }
  }
  ++version_;
}

bool DefaultsFile::save() {
  try {
    std::lock_guard saving(saving_);
    std::string text;
    std::uint64_t version = 0;
    {
      std::lock_guard lock(mutex_);
      version = version_;
      if (version == saved_) return true;  // the file holds it already
      text = dumpJson(*values_) + "\n";
    }
    if (unreadable_) {
      if (!moveAside(file_)) return false;
      unreadable_ = false;
    }
    if (!replaceFile(file_, text)) return false;
    saved_ = version;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace tovi
