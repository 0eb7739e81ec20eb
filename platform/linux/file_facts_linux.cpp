/*
 * Answers questions about one path by asking the file system anew on each call. The checks for
 * kind and permission follow symbolic links through statusOf, while the alias check looks at the
 * link itself. A fact that cannot be read comes back as nullopt, so a caller can tell "no" from
 * "unknown".
 */
#include "file_facts_linux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "support/unicode.h"

namespace tovi {
namespace {

// The file's status, following symbolic links.
std::optional<struct stat> statusOf(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// The lowercased extension without its dot.
std::string extensionOf(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
  return toLower(extension);
}

// Whether this user may run (or, for a folder, search) the file.
std::optional<bool> mayRun(const std::filesystem::path& file) {
  if (::access(file.c_str(), X_OK) == 0) return true;
  if (errno == EACCES) return false;
  return std::nullopt;
}

}  // namespace

std::optional<bool> LinuxFileFacts::isApplication(const std::filesystem::path& file) {
  std::optional<struct stat> info = statusOf(file);
  if (!info) return std::nullopt;
  // The extension is that of the path as given, not of a link's target: a folder "Foo.APP" counts,
  // but a link "foo" to it does not.
  if (S_ISDIR(info->st_mode)) return extensionOf(file) == "app";
  if (!S_ISREG(info->st_mode)) return false;
  return mayRun(file);
}

std::optional<bool> LinuxFileFacts::isExecutable(const std::filesystem::path& file) {
  // The status comes first because access also fails with EACCES when a folder on the way may not
  // be searched; mayRun alone would turn that unknown into false.
  if (!statusOf(file)) return std::nullopt;
  return mayRun(file);
}

std::optional<bool> LinuxFileFacts::isDirectory(const std::filesystem::path& file) {
  std::optional<struct stat> info = statusOf(file);
  if (!info) return std::nullopt;
  return S_ISDIR(info->st_mode);
}

std::optional<bool> LinuxFileFacts::isAliasFile(const std::filesystem::path& file) {
  struct stat info {};
  // lstat does not follow the link, so a link whose target is gone still counts as an alias.
  if (::lstat(file.c_str(), &info) != 0) return std::nullopt;
  return S_ISLNK(info.st_mode);
}

std::optional<bool> LinuxFileFacts::isPackage(const std::filesystem::path& file) {
  std::optional<struct stat> info = statusOf(file);
  if (!info) return std::nullopt;
  if (!S_ISDIR(info->st_mode)) return false;
  return std::ranges::find(packageExtensions, extensionOf(file)) != packageExtensions.end();
}

std::optional<std::filesystem::path> LinuxFileFacts::resolved(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::path out = std::filesystem::canonical(file, error);
  if (error) return std::nullopt;
  return out;
}

}  // namespace tovi
