/*
 * Settles which world file is used and reports trouble as text in a LiveWorld. On the app's side
 * an existing live file is parsed in full before its path is handed out, and the bundled text is
 * copied only when there is no live file. The tools' side looks at the environment alone and opens
 * nothing.
 */
#include "sim/live_world.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "linux/files.h"
#include "sim/world.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;

LiveWorld unusable(const fs::path& file, const std::string& why) {
  return {std::nullopt, "the world file " + file.string() + " cannot be used: " + why};
}

// The file's text when it holds a world.
std::optional<std::string> worldText(const fs::path& file, LiveWorld& failure) {
  auto text = readWhole(file);
  if (!text) {
    failure = unusable(file, unreadReason(errno));
    return std::nullopt;
  }
  auto loaded = parseWorld(*text);
  if (!loaded.world) {
    failure = unusable(file, loaded.error);
    return std::nullopt;
  }
  return text;
}

}  // namespace

LiveWorld prepareLiveWorld(const fs::path& bundled, const fs::path& folder) {
  const fs::path live = folder / "world.json";
  LiveWorld failure;
  struct stat st {};
  // lstat does not follow links, so a dangling link counts as an existing live world and ends in
  // an error instead of being replaced.
  if (::lstat(live.c_str(), &st) == 0) {
    if (!worldText(live, failure)) {
      // Said, never done: the live world may hold what the person made of it.
      failure.error += "; for a fresh copy of the bundle's world, remove " + live.string();
      return failure;
    }
    return {live, ""};
  }
  // Just a missing file leads on to the copy.
  if (errno != ENOENT) return unusable(live, std::strerror(errno));
  auto text = worldText(bundled, failure);
  if (!text) return failure;
  if (!makeFolder(folder) || !replaceFile(live, *text, 0600, false)) {
    return {std::nullopt, "cannot copy the world file " + bundled.string() + " to " + live.string() + ": " +
                              std::strerror(errno)};
  }
  return {live, ""};
}

fs::path toolWorldFile(const fs::path& programFolder) {
  const char* named = std::getenv(worldVariable);
  // A relative or empty value falls through to the program's folder.
  if (named && *named == '/') return fs::path(named);
  return programFolder / "world.json";
}

}  // namespace tovi
