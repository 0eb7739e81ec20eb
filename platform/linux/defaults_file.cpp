#include "defaults_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "support/json.h"

namespace tovi {
namespace {

std::optional<std::string> readWhole(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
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

// Writes the new contents beside the file, flushes them and renames them over it.
bool replaceFile(const std::filesystem::path& file, const std::string& data) {
  const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  if (!makeFolder(folder)) return false;
  std::string temp = (folder / (file.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

DefaultsFile::DefaultsFile(std::filesystem::path file)
    : file_(std::move(file)), values_(std::make_unique<Json>(Json::object())) {
  auto text = readWhole(file_);
  if (!text) return;
  auto parsed = parseJson(*text);
  if (parsed && parsed->is_object()) *values_ = std::move(*parsed);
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
void DefaultsFile::save() { replaceFile(file_, dumpJson(*values_) + "\n"); }

}  // namespace tovi
