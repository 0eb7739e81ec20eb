/*
 * Checks LogindSession against a fake logind that runs on its own thread and its own test bus. The
 * test sets the lock state through an atomic flag, which the fake reads whenever the property is
 * asked for. Inhibit calls go the other way: the fake records each under a mutex, wakes the
 * waiting test and keeps the read end of a pipe. A hang-up there tells the test that the session
 * let go of its lock.
 */
#include "linux/logind_session.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "kit/virtual_clock.h"

namespace tovi {
namespace {

using testing::VirtualClock;

constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="h" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="LockedHint" type="b" access="read"/>
  </interface>
</node>)";

// logind on a private bus: the caller's session with its LockedHint, and inhibitor locks handed
// out as the write end of a pipe whose read end shows when the lock is let go.
class FakeLogind {
 public:
  // Returns only once the service thread has asked for its bus name, so a session made right after
  // can find logind. address_ must be set before the thread starts, because serve() reads it.
  FakeLogind() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    address_ = g_test_dbus_get_bus_address(bus_);
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] { serve(ready); });
    ready.get_future().wait();
  }

  // The order matters: after the join the thread has closed its connection and adds nothing more
  // to held_, so the descriptors can be closed without the mutex and the bus stopped last.
  ~FakeLogind() {
    g_main_loop_quit(loop_);
    thread_.join();
    for (int fd : held_) ::close(fd);
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  const std::string& address() const { return address_; }
  std::atomic<bool> locked{false};

  struct Inhibit {
    std::string what, who, why, mode;
    // Owned by held_ and closed in the destructor, so a copy of Inhibit is usable only while the
    // FakeLogind lives.
    int readEnd = -1;
  };
  // Waits for the nth inhibitor asked for (from 0).
  std::optional<Inhibit> inhibit(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The predicate also covers a call that came before the wait: for n = 1 two entries are
    // enough. After ten seconds the answer is nullopt, so a missing call fails the test instead of
    // hanging it.
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return inhibits_.size() > n; })) return std::nullopt;
    return inhibits_[n];
  }

 private:
  void serve(std::promise<void>& ready) {
    GMainContext* context = g_main_context_new();
    // GDBus delivers calls to the context that is thread-default when an object is registered, so
    // this push has to come before the registrations for the loop below to serve them.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, nullptr);
    static const GDBusInterfaceVTable manager = {&FakeLogind::call, nullptr, nullptr, {}};
    static const GDBusInterfaceVTable session = {nullptr, &FakeLogind::property, nullptr, {}};
    g_dbus_connection_register_object(c, "/org/freedesktop/login1", info->interfaces[0], &manager, this, nullptr,
                                      nullptr);
    g_dbus_connection_register_object(c, "/org/freedesktop/login1/session/auto", info->interfaces[1], &session,
                                      this, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.login1", 0u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    ready.set_value();
    g_main_loop_run(loop_);
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                   GDBusMethodInvocation* invocation, gpointer self) {
    auto* fake = static_cast<FakeLogind*>(self);
    const gchar *what, *who, *why, *mode;
    g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
    // A pipe reports hang-up only when its last write descriptor closes. A write end left open
    // here would make released() time out although the session had let go.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    GUnixFDList* fds = g_unix_fd_list_new();
    g_unix_fd_list_append(fds, ends[1], nullptr);  // a copy goes out; ours is closed
    ::close(ends[1]);
    {
      std::lock_guard lock(fake->mutex_);
      fake->inhibits_.push_back({what, who, why, mode, ends[0]});
      fake->held_.push_back(ends[0]);
      fake->changed_.notify_all();
    }
    // The 0 is an index into fds, not a descriptor.
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), fds);
    g_object_unref(fds);
  }

  static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                            gpointer self) {
    return g_variant_new_boolean(static_cast<FakeLogind*>(self)->locked.load());
  }

  GTestDBus* bus_ = nullptr;
  std::string address_;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Inhibit> inhibits_;
  std::vector<int> held_;
};

// Whether the other end of the pipe was let go, waiting for it at most 10 s.
bool released(int readEnd) {
  pollfd fd{readEnd, POLLIN, 0};
  // POLLHUP is reported without being requested. Nothing is ever written to the pipe, so a timeout
  // means the other end is still held.
  return ::poll(&fd, 1, 10000) == 1 && (fd.revents & POLLHUP);
}

bool lockedNow(LogindSession& session) {
  asio::io_context io;
  VirtualClock clock;
  return clock.runTask(io, session.screenLocked());
}

TEST(LogindSessionTest, ReadsTheScreenLockAndHoldsAnInhibitorForEachActivity) {
  // Declared before the session so that it is destroyed after it, with the bus still up.
  FakeLogind logind;
  LogindSession session(logind.address());
  EXPECT_FALSE(lockedNow(session));
  // The fake sends no change signal, so the session can learn of this only by asking again.
  logind.locked = true;
  EXPECT_TRUE(lockedNow(session));

  ActivityToken first = session.beginActivity(userInitiatedActivity, "Tovi is doing a job on this Mac");
  ActivityToken second = session.beginActivity(userInitiatedActivity, "another");
  EXPECT_NE(first, second);
  auto a = logind.inhibit(0);
  auto b = logind.inhibit(1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->what, "sleep:idle");
  EXPECT_EQ(a->who, "Tovi");
  EXPECT_EQ(a->why, "Tovi is doing a job on this Mac");
  EXPECT_EQ(a->mode, "block");

  session.endActivity(first);
  EXPECT_TRUE(released(a->readEnd));
  pollfd stillHeld{b->readEnd, POLLIN, 0};
  // With a zero timeout, 0 ready descriptors means that ending the first activity left the second
  // one's lock alone.
  EXPECT_EQ(::poll(&stillHeld, 1, 0), 0);
  session.endActivity(first);  // again: nothing
  session.endActivity(0);
  session.endActivity(second);
  EXPECT_TRUE(released(b->readEnd));
}

// An unknown lock reads as false, the same as an unlocked screen. beginActivity still gives a
// token that endActivity takes, so a caller needs no special case.
TEST(LogindSessionTest, WithoutLogindTheLockIsUnknownAndAnActivityDoesNothing) {
  LogindSession session("unix:path=/nonexistent/bus");
  EXPECT_FALSE(lockedNow(session));
  ActivityToken token = session.beginActivity(userInitiatedActivity, "Tovi is doing a job on this Mac");
  session.endActivity(token);
}

}  // namespace
}  // namespace tovi
