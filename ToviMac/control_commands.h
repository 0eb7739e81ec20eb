#pragma once
// What the running application does with each request of its control socket, and the desktop
// entry that sends "tovi-mac:" links to it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_delegate.h"
#include "linux/control_socket.h"

namespace tovi {

// The handler of the control socket: every op of control_socket.h, reaching the delegate and
// the model. `quit` ends the program; it is called after the quit reply has gone out.
ControlSocket::Handler controlHandler(std::shared_ptr<AppDelegate> delegate, std::function<void()> quit);

// The modifier flags of a hot-key request's names; nullopt for a name it does not know.
std::optional<std::uint64_t> modifierFlags(const Json& names);

// The desktop entry for the x-scheme-handler/tovi-mac type, whose Exec runs
// `tovictl open-url %u`.
std::string urlHandlerEntry(const std::filesystem::path& tovictl);
// Writes it as "tovi-mac-url.desktop" in the user's applications folder
// ($XDG_DATA_HOME/applications, else ~/.local/share/applications); whether it was written.
bool installUrlHandler(const std::filesystem::path& tovictl, std::string* error);

}  // namespace tovi
