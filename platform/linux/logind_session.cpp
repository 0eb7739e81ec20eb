/*
 * Talks to logind over D-Bus with blocking calls kept off the caller's thread. screenLocked hands
 * its query to offload, while beginActivity and endActivity post to a pool of one thread, whose
 * order lets an end find what its beginning stored. They share one State, which holds the
 * connection and the inhibitor descriptors under a mutex; each task has its own shared pointer to
 * it, so the State outlives the tasks that use it.
 */
#include "linux/logind_session.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include <map>
#include <mutex>

namespace tovi {
namespace {

constexpr const char* logind = "org.freedesktop.login1";
constexpr int callMillis = 2000;

struct ErrorFree {
  GError* error = nullptr;
  ~ErrorFree() {
    if (error) g_error_free(error);
  }
};

}  // namespace

struct LogindSession::State {
  std::optional<std::string> address;
  std::mutex mutex;
  GDBusConnection* bus = nullptr;  // made on first use, again after it closed
  std::map<ActivityToken, int> inhibitors;

  ~State() {
    // Activities that were never ended are released here, when the last owner of the state lets
    // go.
    for (const auto& [token, fd] : inhibitors) ::close(fd);
    if (bus) g_object_unref(bus);
  }

  // A referenced connection, or null when there is no bus.
  GDBusConnection* connection() {
    // The mutex is held while connecting, so two threads cannot each make a connection. The caller
    // gets a reference of its own, which it must release, and makes its bus call without the
    // mutex, so a slow call does not hold up other users of the state.
    std::lock_guard lock(mutex);
    if (bus && g_dbus_connection_is_closed(bus)) {
      g_object_unref(bus);
      bus = nullptr;
    }
    if (!bus) {
      ErrorFree e;
      if (address) {
        bus = g_dbus_connection_new_for_address_sync(
            address->c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &e.error);
      } else {
        bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &e.error);
      }
      // A bus that goes away must not take the application with it.
      if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
    }
    return bus ? static_cast<GDBusConnection*>(g_object_ref(bus)) : nullptr;
  }

  bool lockedHint() {
    GDBusConnection* c = connection();
    if (!c) return false;
    ErrorFree e;
    GVariant* reply = g_dbus_connection_call_sync(
        c, logind, "/org/freedesktop/login1/session/auto", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, callMillis, nullptr, &e.error);
    g_object_unref(c);
    if (!reply) return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The variant's type is checked first because g_variant_get_boolean may only be used on a
    // boolean.
    bool locked = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return locked;
  }

  // The inhibitor's descriptor, or -1 when logind would not give one.
  int inhibit(const std::string& reason) {
    GDBusConnection* c = connection();
    if (!c) return -1;
    ErrorFree e;
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        c, logind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", "Tovi", reason.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, callMillis, nullptr, &fds, nullptr, &e.error);
    g_object_unref(c);
    int fd = -1;
    if (reply && fds) {
      gint32 index = -1;
      // The reply holds only an index into the descriptor list. The list closes its own
      // descriptors when it is freed, so the duplicate is what keeps the inhibitor held.
      g_variant_get(reply, "(h)", &index);
      ErrorFree e2;
      fd = g_unix_fd_list_get(fds, index, &e2.error);  // a duplicate, closed on exec
    }
    if (fds) g_object_unref(fds);
    if (reply) g_variant_unref(reply);
    return fd;
  }
};

LogindSession::LogindSession(std::optional<std::string> busAddress) : state_(std::make_shared<State>()) {
  state_->address = std::move(busAddress);
}

// Waits for the begins and ends already posted; inhibitors still held after that are closed with
// the State.
LogindSession::~LogindSession() { activities_.join(); }

Task<bool> LogindSession::screenLocked() {
  auto state = state_;
  auto op = offload([state] { return state->lockedHint(); });
  bool locked = co_await std::move(op);
  co_return locked;
}

ActivityToken LogindSession::beginActivity(std::uint64_t, std::string reason) {
  // Tokens start at 1, which leaves 0 to mean no activity. The token is returned before logind has
  // answered, and is handed out even if logind then refuses.
  ActivityToken token = ++next_;
  boost::asio::post(activities_, [state = state_, token, reason = std::move(reason)] {
    int fd = state->inhibit(reason);
    if (fd < 0) return;
    // Locked only after inhibit() returns: it takes the same mutex in connection(), and one thread
    // cannot lock a std::mutex twice.
    std::lock_guard lock(state->mutex);
    state->inhibitors[token] = fd;
  });
  return token;
}

void LogindSession::endActivity(ActivityToken token) {
  if (token == 0) return;
  boost::asio::post(activities_, [state = state_, token] {
    std::lock_guard lock(state->mutex);
    auto it = state->inhibitors.find(token);
    // There is no entry when logind gave no inhibitor or the activity has already ended.
    if (it == state->inhibitors.end()) return;
    ::close(it->second);  // closing the descriptor releases the lock
    state->inhibitors.erase(it);
  });
}

}  // namespace tovi
