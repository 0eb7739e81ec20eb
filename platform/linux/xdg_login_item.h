#pragma once
// The open-at-login item as an XDG autostart entry: "<id>.desktop" in the autostart folder of the
// user's configuration folder, whose Exec line opens this application's executable.
//
// Status: no entry, or an entry that opens another program, is not registered; an entry the user
// turned off in the desktop's settings ("Hidden" true, or "X-GNOME-Autostart-enabled" false)
// requires approval; an entry for an executable that no longer exists is not found; otherwise it
// is enabled. Registering writes the entry afresh (atomic replace); unregistering removes it.

#include <filesystem>
#include <optional>
#include <string>

#include "app/login_item.h"

namespace tovi {

class XdgLoginItem final : public LoginItem {
 public:
  // `id` names the entry's file; `name` is the entry's display name; `executable` is the absolute
  // path of the program to open.
  XdgLoginItem(std::filesystem::path autostartFolder, std::string id, std::string name,
               std::filesystem::path executable);

  // "autostart" in $XDG_CONFIG_HOME, else in ~/.config; nothing when neither is known.
  static std::optional<std::filesystem::path> standardFolder();

  std::filesystem::path entry() const { return folder_ / (id_ + ".desktop"); }

  LoginItemStatus status() override;
  bool registerItem() override;
  bool unregisterItem() override;

 private:
  std::filesystem::path folder_;
  std::string id_;
  std::string name_;
  std::filesystem::path executable_;
};

// The Exec value that runs `program` with no arguments, quoted and escaped as the desktop entry
// format asks; nothing for a path that no entry can hold (a control character in it).
std::optional<std::string> execLine(const std::string& program);
// The program an Exec value runs (its first argument, unquoted and unescaped); nothing when the
// value cannot be read.
std::optional<std::string> execProgram(const std::string& value);

}  // namespace tovi
