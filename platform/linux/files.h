#pragma once
// Small file helpers the Linux counterparts share: whole-file reads, folders made owner-only,
// atomic replacement, and the user's configuration folder.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tovi {

// The whole file; nothing when it cannot be opened or read.
std::optional<std::string> readWhole(const std::filesystem::path& file);

// Makes the folder (owner-only when it is new) and everything above it.
bool makeFolder(const std::filesystem::path& folder);

// Writes `data` to a new file beside `file` with this mode, flushes it to disk when `flush`, and
// renames it over `file`, so a reader sees either the old or the new contents. `written`, when
// given, receives the new file's status (its identity stays the same after the rename).
bool replaceFile(const std::filesystem::path& file, const std::string& data, mode_t mode, bool flush = true,
                 struct stat* written = nullptr);

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; nothing when neither is known.
std::optional<std::filesystem::path> configHome();

}  // namespace tovi
