/*
 * Serves JSON request lines over a Unix socket with coroutines on one executor. start() takes the
 * lock, replaces a leftover socket file, binds and spawns the accept loop; an accepted connection
 * of the same user gets a serving coroutine and a watcher that closes it when idle. They share one
 * State through shared_ptr, so it can outlive the ControlSocket while they wind down, and its
 * `stopped` flag tells them to end. No mutex guards State, so its use, destruction included,
 * belongs on the main executor.
 */
#include "linux/control_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <list>

#include "linux/files.h"
#include "linux/instance_lock.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using Local = asio::local::stream_protocol;
// Errors come back as the first value of the awaited tuple, so a client that hangs up is an
// ordinary branch, not an exception.
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string line(const Json& value) { return dumpJson(value) + "\n"; }

}  // namespace

Json controlError(std::string_view text) { return {{"ok", false}, {"error", std::string(text)}}; }

std::optional<fs::path> controlFolder(const char* runtimeDir, const fs::path& tmp, bool create, std::string* error) {
  const uid_t uid = ::geteuid();
  fs::path folder = runtimeDir && *runtimeDir ? fs::path(runtimeDir) / "tovi-mac"
                                              : tmp / ("tovi-mac-" + std::to_string(uid));
  // mkdir makes the last level only, so the parent must exist. A folder that is already there is
  // no failure here; the checks below judge it.
  if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    setError(error, "cannot make " + folder.string() + ": " + std::strerror(errno));
    return std::nullopt;
  }
  // Opened without following a link, then judged by what was opened.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    setError(error, folder.string() + " is not a folder of its own: " + std::strerror(errno));
    return std::nullopt;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
  if (!ok) {
    setError(error, folder.string() + " belongs to someone else");
  } else if ((st.st_mode & 077) != 0) {
    // Mode 0750 leaves 050 under the mask, so it is closed to 0700 or refused; 0700 leaves 0 and
    // passes. fchmod acts on the opened folder, even if its name has come to mean another.
    ok = create && ::fchmod(fd, 0700) == 0;
    if (!ok) setError(error, folder.string() + " is open to other users");
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return folder;
}

std::optional<fs::path> controlFolder(bool create, std::string* error) {
  const auto runtime = environmentFolder("XDG_RUNTIME_DIR");
  // `runtime` must live through the call, since c_str() points into it.
  return controlFolder(runtime ? runtime->c_str() : nullptr, "/tmp", create, error);
}

fs::path controlSocketPath(const fs::path& folder) { return folder / "control.sock"; }

bool peerIsUs(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  // The kernel recorded these credentials at connect time; the client does not send them. A failed
  // or short answer counts as another user.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return false;
  return peer.uid == ::geteuid();
}

namespace {

// One connection being served.
struct Peer {
  explicit Peer(const Executor& ex) : socket(ex) {}
  Local::socket socket;
  bool idling = false;   // the idle time runs
  Instant deadline{};    // while idling: when it is closed
  TaskHandle watch;      // closes it once the deadline has passed
};

}  // namespace

struct ControlSocket::State {
  Executor main;
  std::shared_ptr<Clock> clock;
  fs::path path;
  Handler handler;
  ControlLimits limits;
  Local::acceptor acceptor;
  std::unique_ptr<InstanceLock> lock;
  bool stopped = false;
  std::list<std::shared_ptr<Peer>> open;  // the connections being served

  State(const Executor& ex) : main(ex), acceptor(ex) {}

  // Closing makes pending accepts and reads complete with an error; their coroutines then see
  // `stopped` and leave. Entries stay in `open` until each serve() erases its own.
  void stop() {
    if (stopped) return;
    stopped = true;
    boost::system::error_code ec;
    acceptor.close(ec);
    for (auto& peer : open) {
      peer->socket.close(ec);
      peer->watch.cancel();
    }
    ::unlink(path.c_str());
    lock.reset();  // only after the file is gone: the next app may take over
  }
};

namespace {

using State = ControlSocket::State;

// `reply` is taken by value so that the bytes live in the coroutine until the write ends. A
// refused peer never enters `open`, so it takes up no place.
Task<void> refuse(std::shared_ptr<Peer> peer, std::string reply) {
  auto write = asio::async_write(peer->socket, asio::buffer(reply), tuple);
  co_await std::move(write);
  boost::system::error_code ec;
  peer->socket.close(ec);
}

// Closes the connection once it has been idle longer than the limit. Ends when cancelled.
Task<void> watchIdle(std::shared_ptr<State> state, std::weak_ptr<Peer> weak) {
  for (;;) {
    // Used as it is while a request is being answered. An answer that comes during this sleep sets
    // a deadline after its end, so the next look is in time.
    Duration wait = state->limits.idle;
    {
      // The strong reference ends with this block, so a sleeping watcher does not keep the
      // connection alive.
      auto peer = weak.lock();
      if (!peer || state->stopped) co_return;
      if (peer->idling) {
        // With a limit of 30 s: an answer at 25 s moves the deadline to 55; the watcher wakes at
        // 30, finds 25 s left and sleeps again.
        wait = peer->deadline - state->clock->now();
        if (wait <= Duration::zero()) {
          boost::system::error_code ec;
          peer->socket.close(ec);  // its read ends, and so does its serving
          co_return;
        }
      }
    }
    auto pause = state->clock->sleep(wait);
    co_await std::move(pause);
    auto cancelled = isCancelled();
    if (co_await std::move(cancelled)) co_return;
  }
}

Task<void> serve(std::shared_ptr<State> state, std::shared_ptr<Peer> peer) {
  // List iterators stay valid while other connections come and go, so `self` can still be erased
  // at the end.
  auto self = state->open.insert(state->open.end(), peer);
  peer->watch = spawnCancellable(state->main, watchIdle(state, peer));
  Local::socket* socket = &peer->socket;
  // The idle time runs from the connection and from each answer, through writing the answer
  // and reading the next line; a request being answered stops it.
  auto idleFromNow = [&] {
    peer->idling = true;
    peer->deadline = state->clock->now() + state->limits.idle;
  };
  idleFromNow();
  std::string buffer;
  for (;;) {
    // One byte more for the newline. With maxLine 4, "abcd\n" fits, while "abcde" fills all five
    // bytes without a newline and gives not_found.
    auto dynamic = asio::dynamic_buffer(buffer, state->limits.maxLine + 1);
    auto read = asio::async_read_until(*socket, dynamic, '\n', tuple);
    auto [ec, n] = co_await std::move(read);
    if (state->stopped) break;
    if (ec == asio::error::not_found) {
      const std::string out = line(controlError(controlErrorTooLong));
      auto write = asio::async_write(*socket, asio::buffer(out), tuple);
      co_await std::move(write);
      break;
    }
    if (ec) break;
    // `n` counts through the newline: "{}\n" gives 3, and 2 bytes are parsed.
    auto request = parseJson(std::string_view(buffer).substr(0, n - 1), outsideDepth);
    // Bytes after the newline belong to requests sent early; they stay in the buffer for the next
    // round, which keeps replies in order.
    buffer.erase(0, n);
    Json reply;
    peer->idling = false;
    if (!request || !request->is_object()) {
      reply = controlError(controlErrorMalformed);
    } else {
      try {
        auto op = state->handler(std::move(*request));
        reply = co_await std::move(op);
      } catch (...) {
        // Covers a throw from the handler call and from the task it returned; the client sees only
        // the fixed text.
        reply = controlError(controlErrorInternal);
      }
    }
    // Set before the write, so a client that does not read its reply runs into the deadline too.
    idleFromNow();
    if (state->stopped) break;
    std::string out = line(reply);
    auto write = asio::async_write(*socket, asio::buffer(out), tuple);
    auto [wec, sent] = co_await std::move(write);
    if (wec) break;
  }
  boost::system::error_code ec;
  socket->close(ec);
  // Without this the watcher would sleep on and hold State until its next wake.
  peer->watch.cancel();
  state->open.erase(self);
}

Task<void> acceptLoop(std::shared_ptr<State> state) {
  while (!state->stopped) {
    auto peer = std::make_shared<Peer>(state->main);
    auto accept = state->acceptor.async_accept(peer->socket, tuple);
    auto [ec] = co_await std::move(accept);
    if (state->stopped) break;
    if (ec) {
      // Out of descriptors or memory: the connection waits in the backlog; try again shortly.
      auto pause = state->clock->sleep(seconds(0.1));
      co_await std::move(pause);
      continue;
    }
    if (!peerIsUs(peer->socket.native_handle())) {
      boost::system::error_code ignored;
      peer->socket.close(ignored);
      continue;
    }
    if (state->open.size() >= state->limits.maxConnections) {
      // Spawned, so a client slow to read the refusal does not hold up the accept loop.
      asio::co_spawn(state->main, refuse(peer, line(controlError(controlErrorBusy))), asio::detached);
      continue;
    }
    asio::co_spawn(state->main, serve(state, peer), asio::detached);
  }
}

}  // namespace

std::unique_ptr<InstanceLock> ControlSocket::lock(const fs::path& socket, std::string* error) {
  fs::path lockPath = socket;
  // Appends to the whole name, giving "control.sock.lock"; replace_extension would drop ".sock".
  lockPath += ".lock";
  return InstanceLock::takeFile(lockPath, error);
}

std::unique_ptr<ControlSocket> ControlSocket::start(const Executor& main, std::shared_ptr<Clock> clock,
                                                    const fs::path& socket, Handler handler, ControlLimits limits,
                                                    std::string* error, std::unique_ptr<InstanceLock> held) {
  auto state = std::make_shared<State>(main);
  state->clock = std::move(clock);
  state->path = socket;
  state->handler = std::move(handler);
  state->limits = limits;

  // The lock file tells a live app from a socket file that a dead one left behind.
  state->lock = held ? std::move(held) : lock(socket, error);
  if (!state->lock) return nullptr;
  ::unlink(socket.c_str());  // stale: its app no longer holds the lock
  boost::system::error_code ec;
  // Set once bind has made the socket file, so a later failure removes that file and an earlier
  // one removes nothing.
  bool bound = false;
  try {
    Local::endpoint endpoint(socket.string());  // throws when the path is too long for a socket
    state->acceptor.open(Local(), ec);
    if (!ec) state->acceptor.bind(endpoint, ec);
    bound = !ec;
    // The folder is ours alone; the socket is closed to others as well.
    if (!ec && ::chmod(socket.c_str(), 0600) != 0) ec.assign(errno, boost::system::system_category());
    // Comes after chmod: until listen, connects are refused, so nobody gets in under the mode bind
    // gave the file.
    if (!ec) state->acceptor.listen(Local::socket::max_listen_connections, ec);
  } catch (const boost::system::system_error& e) {
    ec = e.code();
  }
  if (ec) {
    setError(error, "cannot listen at " + socket.string() + ": " + ec.message());
    if (bound) ::unlink(socket.c_str());
    return nullptr;
  }
  asio::co_spawn(main, acceptLoop(state), asio::detached);
  return std::unique_ptr<ControlSocket>(new ControlSocket(state));
}

// Coroutines may still hold State, so stopping cannot be left to its destruction.
ControlSocket::~ControlSocket() { state_->stop(); }

const fs::path& ControlSocket::path() const { return state_->path; }

// A closed connection counts until its serve() has resumed and erased it.
std::size_t ControlSocket::connections() const { return state_->open.size(); }

}  // namespace tovi
