#pragma once
// Small file helpers the Linux counterparts share: whole-file reads, folders made owner-only,
// atomic replacement, and the user's configuration folder.

#include <sys/stat.h>
#include <cerrno>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tovi {

// How large a stored file may be (settings, the job journal, a world): as large as the desktop
// tool's whole output may be, and far beyond any real one.
inline constexpr std::size_t maxStoredFile = std::size_t{32} << 20;

// errno of a read refused because the path is not a regular file (a FIFO, a device, a folder).
inline constexpr int notRegular = EINVAL;

// What is left to read from `fd`; nothing when a read fails or there is more than `limit` bytes.
// errno then says why (EFBIG: too large). Does not close `fd`.
std::optional<std::string> readAllFrom(int fd, std::size_t limit = maxStoredFile);
// The whole file, as readAllFrom reads it; nothing when it cannot be opened, is not a regular
// file (errno notRegular; it is opened without blocking, so a FIFO never hangs), cannot be read or
// is too large, with errno saying why.
std::optional<std::string> readWhole(const std::filesystem::path& file, std::size_t limit = maxStoredFile);
// Words for a person for why a stored file could not be read, from the errno the readers leave.
std::string unreadReason(int error);

// Makes the folder (owner-only when it is new) and everything above it.
bool makeFolder(const std::filesystem::path& folder);

// Writes `data` to a new file beside `file` with this mode, flushes it to disk when `flush`, and
// renames it over `file`, so a reader sees either the old or the new contents. `written`, when
// given, receives the new file's status (its identity stays the same after the rename). Data over
// `limit` is not written (errno EFBIG) and the previous file stays.
bool replaceFile(const std::filesystem::path& file, const std::string& data, mode_t mode, bool flush = true,
                 struct stat* written = nullptr, std::size_t limit = maxStoredFile);

// The folder an environment variable names: its value when that is an absolute path; nothing when
// it is unset, empty or relative. Every XDG folder variable and HOME are read by this one rule (a
// relative XDG path is invalid and ignored, as if unset).
std::optional<std::filesystem::path> environmentFolder(const char* variable);

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; nothing when neither is known.
std::optional<std::filesystem::path> configHome();

}  // namespace tovi
