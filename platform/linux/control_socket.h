#pragma once
// The running application's control socket: an owner-only Unix stream socket in the user's
// runtime folder, "$XDG_RUNTIME_DIR/tovi-mac/control.sock" (folder 0700, socket 0600), or
// "/tmp/tovi-mac-<uid>/control.sock" when XDG_RUNTIME_DIR is unset or relative. Pushes, the
// pairing return link, the device token, the hot key and the menu, setup and picker actions reach
// the app here; `tovictl` is its client.
//
// Protocol: one JSON object per line (UTF-8, "\n"-terminated) each way; each request gets one
// reply line, in order. A connection whose peer is another user is closed at once. A line longer
// than the cap gets an error reply and the connection is closed; a line that is not a JSON object
// gets an error reply and the connection stays open. At most `maxConnections` connections are
// served at a time; more get an error reply and are closed. A connection that sends no complete
// line for `idle` (counted from its start and from each reply, not while a request is being
// answered) is closed, so silent clients cannot hold every place.
//
// Requests the application serves ("op" names the request):
//   {"op":"push","payload":{...}}             a remote notification's user info; an error reply
//                                             when the app did not read it as a push for this
//                                             Mac (it drops it, as it drops any such push)
//   {"op":"open-url","url":"tovi-mac://paired?code=..."}   an address the desktop asks the app
//                                             to open (the pairing return link); an error reply
//                                             when the app ignored it (no pairing code)
//   {"op":"device-token","token":"<hex>"}     the remote-notification device token, as
//                                             lowercase hexadecimal of its bytes
//   {"op":"hot-key","modifiers":["control","option","command"],"characters":"."}
//                                             a key-down seen by the global key monitor; modifier
//                                             names: "control", "option", "command", "shift",
//                                             "capsLock", "function", "help", "numericPad"; no
//                                             "characters" (no key) is refused
//   {"op":"render","view":"menu"|"setup"|"picker"}   reply {"ok":true,"text":"..."}: the view's
//                                             text rendering (and may add its rows as "rows")
//   {"op":"press","view":"menu"|"setup"|"picker","row":"<row id or label>","value":true|false}
//                                             presses a row ("value" only for switches: a button
//                                             given one is refused); reply {"ok":true,"text":"..."}:
//                                             the view's text after it. A label more than one row
//                                             has is refused, and so is one row's id that is
//                                             another row's label.
//                                             The picker answers only while the Mac is connected.
//   {"op":"status"}                           reply {"ok":true,...}: the model's state in brief
//   {"op":"quit"}                             a quit request (answered before the app ends)
// Replies: {"ok":true,...} or {"ok":false,"error":"<why>"}. The socket itself answers
// {"ok":false,"error":...} with one of the texts below.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "linux/instance_lock.h"
#include "support/async.h"
#include "support/json.h"

namespace tovi {

inline constexpr const char* controlErrorMalformed = "The request is not a JSON object.";
inline constexpr const char* controlErrorTooLong = "The request is too long.";
inline constexpr const char* controlErrorBusy = "Too many connections.";
inline constexpr const char* controlErrorInternal = "The request failed.";

struct ControlLimits {
  std::size_t maxLine = 1 << 20;  // bytes of one request line, without its newline
  std::size_t maxConnections = 8;
  Duration idle = seconds(30);  // waiting for a request line, on the socket's clock
};

// {"ok":false,"error":text}
Json controlError(std::string_view text);

// The folder that holds the socket: "<runtimeDir>/tovi-mac" when `runtimeDir` is set and not
// empty, else "<tmp>/tovi-mac-<uid>". With `create` it is made (0700) when missing. It must be a
// folder (not a symlink) owned by this user; one that others may enter is closed to 0700 when
// `create`, refused otherwise. nullopt with `error` set when it cannot be used.
std::optional<std::filesystem::path> controlFolder(const char* runtimeDir, const std::filesystem::path& tmp,
                                                   bool create, std::string* error);
// The same for this process: $XDG_RUNTIME_DIR when it is an absolute path (a relative one is
// ignored, as if unset), and /tmp.
std::optional<std::filesystem::path> controlFolder(bool create, std::string* error);
// "<folder>/control.sock"
std::filesystem::path controlSocketPath(const std::filesystem::path& folder);

// Whether the peer of a connected Unix socket runs as this user.
bool peerIsUs(int fd);

class ControlSocket {
 public:
  // Gets each request (an object) on the main executor; its reply goes back as one line. An
  // exception from it is answered with controlErrorInternal. Reply quickly: the connection's next
  // request waits for the reply.
  using Handler = std::function<Task<Json>(Json request)>;

  // Takes the lock file beside `socket` ("<socket>.lock"), as start() does, so that an app can
  // hold it before it touches anything else. nullptr with `error` set (`alreadyRunning` when
  // another app holds it).
  static std::unique_ptr<InstanceLock> lock(const std::filesystem::path& socket, std::string* error);

  // Starts serving at `socket` inside an existing folder that belongs to this user. A stale
  // socket file left by a dead app is replaced; while another app serves there (it holds the lock
  // file beside the socket), start fails. `held`: that lock, when the caller took it already with
  // lock(). nullptr with `error` set when it cannot start. `clock` times idle connections and
  // spaces retries after a failed accept.
  static std::unique_ptr<ControlSocket> start(const Executor& main, std::shared_ptr<Clock> clock,
                                              const std::filesystem::path& socket, Handler handler,
                                              ControlLimits limits, std::string* error,
                                              std::unique_ptr<InstanceLock> held = nullptr);

  // Stops: no new connections, open ones are closed, the socket file is removed. On the main
  // executor.
  ~ControlSocket();
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;

  const std::filesystem::path& path() const;
  // Connections served now.
  std::size_t connections() const;

  struct State;

 private:
  explicit ControlSocket(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tovi
