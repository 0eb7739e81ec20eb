#pragma once
// File facts read from a Linux file system, as the desktop there sees files:
// - an application is a folder named "*.app" or a regular file the user may run;
// - a package (a folder that counts as one document) is a folder whose extension is one of
//   `packageExtensions`;
// - an alias file is a symbolic link.
// A fact is nullopt when the file's status cannot be read (it does not exist, or a folder on its
// way may not be searched).

#include <array>
#include <string_view>

#include "runner/file_facts.h"

namespace tovi {

// Lowercase extensions of folders that count as one document or program.
inline constexpr std::array<std::string_view, 26> packageExtensions = {
    "app",      "appex",     "bundle", "component", "framework", "kext",        "plugin",        "prefpane",
    "qlgenerator", "mdimporter", "saver", "xpc",     "pkg",       "mpkg",        "rtfd",          "scptd",
    "workflow", "action",    "pages",  "numbers",   "key",       "xcodeproj",   "xcworkspace",   "playground",
    "photoslibrary", "sparsebundle"};

class LinuxFileFacts final : public FileFacts {
 public:
  std::optional<bool> isApplication(const std::filesystem::path& file) override;
  std::optional<bool> isExecutable(const std::filesystem::path& file) override;
  std::optional<bool> isDirectory(const std::filesystem::path& file) override;
  std::optional<bool> isAliasFile(const std::filesystem::path& file) override;
  std::optional<bool> isPackage(const std::filesystem::path& file) override;
  std::optional<std::filesystem::path> resolved(const std::filesystem::path& file) override;
};

}  // namespace tovi
