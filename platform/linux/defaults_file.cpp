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

#include "linux/files.h"
#include "support/json.h"
#include "support/unicode.h"

namespace tovi {
namespace {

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

// Replaces the file with owner-only contents and flushes the folder, so the rename outlives a
// power cut.
bool replaceAndSync(const std::filesystem::path& file, const std::string& data) {
  return replaceFile(file, data, 0600, true) && syncFolder(folderOf(file));
}

// Why a text that could be read is no settings object, in words for a person.
std::string whyNotSettings(const std::string& text, const std::optional<Json>& parsed) {
  if (parsed) return "it holds no JSON object";
  // The parser would stop at a NUL and take what came before it for the whole file.
  if (holdsNul(text)) return "it holds a NUL byte";
  if (validUtf8(text) != text) return "it is not valid UTF-8";
  // The check runs without building values, so a deep text costs no stack.
  if (acceptsJson(text)) return "it nests deeper than " + std::to_string(outsideDepth) + " levels";
  return "it is not JSON";
}

}  // namespace

DefaultsFile::DefaultsFile(std::filesystem::path file, std::function<void(std::string_view)> report)
    : file_(std::move(file)), report_(std::move(report)), values_(std::make_unique<Json>(Json::object())) {
  removeStaleTemps(file_);
  struct stat st {};
  if (::stat(file_.c_str(), &st) != 0 && errno == ENOENT) return;  // no file yet
  const std::optional<std::string> text = readWhole(file_);
  std::string why;
  if (!text) {
    why = unreadReason(errno);
  } else {
    // Under the outside bound: values are copied and written back recursively, so a file nested
    // thousands deep would overflow the stack at every save instead of being moved aside.
    auto parsed = parseJson(*text, outsideDepth);
    if (parsed && parsed->is_object()) {
      *values_ = std::move(*parsed);
      return;
    }
    why = whyNotSettings(*text, parsed);
  }
  unreadable_ = "the settings file " + file_.string() + " cannot be read (" + why + ") and is moved aside at the first save";
  keepAside_ = true;
}

DefaultsFile::~DefaultsFile() = default;

std::optional<std::filesystem::path> DefaultsFile::standardPath() {
  auto config = configHome();
  if (!config) return std::nullopt;
  return *config / "com.quorvel.mac" / "defaults.json";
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
    // What the reader would refuse is never written; the unreadable file, too, stays where it is.
    if (text.size() > maxStoredFile) {
      return failed("they would take more than the " + std::to_string(maxStoredFile >> 20) + " MiB it may hold");
    }
    if (keepAside_) {
      if (!moveAside(file_)) {
        return failed("the unreadable file could not be moved aside: " + std::generic_category().message(errno));
      }
      keepAside_ = false;
    }
    if (!replaceAndSync(file_, text)) return failed(std::generic_category().message(errno));
    saved_ = version;
    if (std::exchange(failureSaid_, false) && report_) report_("the settings were saved to " + file_.string() + " again");
    return true;
  } catch (...) {
    return false;
  }
}

bool DefaultsFile::failed(const std::string& why) {
  if (!failureSaid_ && report_) {
    report_("the settings could not be saved to " + file_.string() + " (" + why +
            "); they are kept and saved again until it works");
  }
  failureSaid_ = true;
  return false;
}

}  // namespace tovi
