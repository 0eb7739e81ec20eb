#include "linux/control_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "kit/child.h"
#include "kit/temp_dir.h"
#include "kit/virtual_clock.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::runChild;
using testing::TempDir;
using Local = asio::local::stream_protocol;

unsigned mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

const std::string tovictl = TOVI_BIN_DIR "/platform/tovictl";

// An object `levels` deep: {"a":[[...]]}.
std::string nested(int levels) {
  return "{\"a\":" + std::string(static_cast<std::size_t>(levels - 1), '[') +
         std::string(static_cast<std::size_t>(levels - 1), ']') + "}";
}

// A client connection from the test thread: one line out, one line back.
struct Client {
  asio::io_context io;
  Local::socket socket{io};
  std::string buffer;
  explicit Client(const fs::path& path) { socket.connect(Local::endpoint(path.string())); }
  void send(const std::string& text) { asio::write(socket, asio::buffer(text)); }
  // The next line, or nullopt at the end of the connection.
  std::optional<json> line() {
    boost::system::error_code ec;
    std::size_t n = asio::read_until(socket, asio::dynamic_buffer(buffer), '\n', ec);
    if (ec) return std::nullopt;
    auto out = json::parse(buffer.substr(0, n - 1), nullptr, false);
    buffer.erase(0, n);
    return out;
  }
  // Whether a line or the end is there to read now.
  bool readable() {
    pollfd p{socket.native_handle(), POLLIN, 0};
    return !buffer.empty() || ::poll(&p, 1, 0) > 0;
  }
};

// A control socket in a runtime folder of its own, served on a thread, answering from a script.
class ControlSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }

  // `held`: the socket's lock, taken ahead with ControlSocket::lock().
  void start(ControlLimits limits, std::unique_ptr<InstanceLock> held = nullptr) {
    std::string error;
    auto folder = controlFolder(runtime_.path().c_str(), "/nonexistent", true, &error);
    ASSERT_TRUE(folder) << error;
    folder_ = *folder;
    socket_ = ControlSocket::start(io_.get_executor(), std::make_shared<RealClock>(), controlSocketPath(folder_),
                                   [this](Json request) { return answer(this, std::move(request)); }, limits, &error,
                                   std::move(held));
    ASSERT_TRUE(socket_) << error;
    thread_ = std::thread([this] { io_.run(); });
  }

  void TearDown() override {
    asio::post(io_, [this] {
      socket_.reset();
      io_.stop();
    });
    if (thread_.joinable()) thread_.join();
  }

  static Task<Json> answer(ControlSocketTest* self, Json request) {
    {
      std::lock_guard lock(self->mutex_);
      self->requests_.push_back(request);
    }
    auto op = getString(request, "op").value_or("");
    if (op == "throw") throw std::runtime_error("broken");
    if (op == "render") co_return Json{{"ok", true}, {"text", "Tovi\n  Pause Tovi"}};
    if (op == "press" && request.value("row", "") == "missing") co_return controlError("There is no such row.");
    if (op == "press" && request.value("row", "") == "hang") {
      auto ex = co_await asio::this_coro::executor;
      asio::steady_timer never(ex, std::chrono::hours(1));
      auto wait = never.async_wait(asio::as_tuple(asio::use_awaitable));
      co_await std::move(wait);
    }
    if (op == "press") co_return Json{{"ok", true}, {"text", "pressed " + request.value("row", "") + "\n"}};
    co_return Json{{"ok", true}, {"echo", request}};
  }

  std::vector<json> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  std::vector<std::string> env() const { return {"XDG_RUNTIME_DIR=" + runtime_.path().string()}; }

  TempDir runtime_;
  fs::path folder_;
  asio::io_context io_;
  std::unique_ptr<ControlSocket> socket_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<json> requests_;
};

TEST_F(ControlSocketTest, TheFolderAndTheSocketAreForTheOwnerOnly) {
  EXPECT_EQ(folder_, runtime_.path() / "tovi-mac");
  EXPECT_EQ(mode(folder_), 0700u);
  struct stat st {};
  ASSERT_EQ(::lstat(controlSocketPath(folder_).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Views and presses print the view's text; other replies print as a JSON line; a refusal and
// every mistake of the command line are one line on standard error.
TEST_F(ControlSocketTest, TovictlSendsEachCommandAndPrintsTheReply) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    json request;  // null: nothing reaches the app
    int status;
    std::string out;  // the exact output; "reply": the reply line, a JSON object
    std::string err;
  };
  const json payload = {{"command", {{"id", "x"}, {"type", "job"}}}, {"receipt", "r"}};
  const std::string reply = "reply";
  // The request adds a level to the payload; the socket reads requests with the outside bound.
  const int deepest = outsideDepth - 1;
  const std::string tooDeep = "tovictl: the payload nests deeper than " + std::to_string(deepest) + " levels.\n";
  const std::vector<Case> cases = {
      {{"status"}, "", {{"op", "status"}}, 0, reply, ""},
      {{"quit"}, "", {{"op", "quit"}}, 0, reply, ""},
      {{"menu"}, "", {{"op", "render"}, {"view", "menu"}}, 0, "Tovi\n  Pause Tovi\n", ""},
      {{"picker"}, "", {{"op", "render"}, {"view", "picker"}}, 0, "Tovi\n  Pause Tovi\n", ""},
      {{"press", "menu", "Pause Tovi"}, "", {{"op", "press"}, {"view", "menu"}, {"row", "Pause Tovi"}}, 0,
       "pressed Pause Tovi\n", ""},
      {{"press", "picker", "com.apple.Notes", "off"}, "",
       {{"op", "press"}, {"view", "picker"}, {"row", "com.apple.Notes"}, {"value", false}}, 0,
       "pressed com.apple.Notes\n", ""},
      {{"press", "setup", "missing", "on"}, "",
       {{"op", "press"}, {"view", "setup"}, {"row", "missing"}, {"value", true}}, 1, "",
       "tovictl: There is no such row.\n"},
      {{"--json", "press", "setup", "missing"}, "", {{"op", "press"}, {"view", "setup"}, {"row", "missing"}}, 1,
       controlError("There is no such row.").dump() + "\n", ""},
      {{"hot-key", "control", "option", "command", "."}, "",
       {{"op", "hot-key"}, {"modifiers", {"control", "option", "command"}}, {"characters", "."}}, 0, reply, ""},
      {{"hot-key", "."}, "", {{"op", "hot-key"}, {"modifiers", json::array()}, {"characters", "."}}, 0, reply, ""},
      // A last word that names a modifier is no key: the app is asked without one (and refuses).
      {{"hot-key", "control", "option", "command"}, "",
       {{"op", "hot-key"}, {"modifiers", {"control", "option", "command"}}}, 0, reply, ""},
      {{"open-url", "tovi-mac://paired?code=abc"}, "", {{"op", "open-url"}, {"url", "tovi-mac://paired?code=abc"}}, 0,
       reply, ""},
      {{"device-token", "00ff"}, "", {{"op", "device-token"}, {"token", "00ff"}}, 0, reply, ""},
      {{"push", "-"}, payload.dump(), {{"op", "push"}, {"payload", payload}}, 0, reply, ""},
      {{"push", "-"}, nested(deepest), {{"op", "push"}, {"payload", json::parse(nested(deepest))}}, 0, reply, ""},
      {{"--timeout", "5", "status"}, "", {{"op", "status"}}, 0, reply, ""},
      {{"--json", "--timeout", "5", "status"}, "", {{"op", "status"}}, 0, reply, ""},
      // Wrong command lines reach nothing.
      {{}, "", nullptr, 2, "", "tovictl: no command (tovictl --help lists them).\n"},
      {{"frobnicate", "menu"}, "", nullptr, 2, "",
       "tovictl: unknown command \"frobnicate\" (tovictl --help lists the commands).\n"},
      {{"--verbose", "status"}, "", nullptr, 2, "",
       "tovictl: unknown option \"--verbose\" (tovictl --help lists the options).\n"},
      {{"press", "menu"}, "", nullptr, 2, "", "tovictl: press takes VIEW ROW [on|off].\n"},
      {{"press", "menu", "Pause", "maybe"}, "", nullptr, 2, "",
       "tovictl: press: the value is on or off, not \"maybe\".\n"},
      {{"push", "-"}, "not json", nullptr, 2, "", "tovictl: the payload is not a JSON object.\n"},
      {{"push", "-"}, "[1]", nullptr, 2, "", "tovictl: the payload is not a JSON object.\n"},
      {{"push", "-"}, "{}" + std::string(1, '\0') + "x", nullptr, 2, "", "tovictl: the payload is not a JSON object.\n"},
      {{"push", "-"}, nested(deepest + 1), nullptr, 2, "", tooDeep},
      {{"push", "-"}, nested(400000), nullptr, 2, "", tooDeep},
      {{"push", "-"}, "{\"a\":\"" + std::string(ControlLimits{}.maxLine, 'x') + "\"}", nullptr, 2, "",
       "tovictl: the payload is too long.\n"},
      {{"push", "/nonexistent/payload.json"}, "", nullptr, 2, "", "tovictl: cannot read /nonexistent/payload.json\n"},
      {{"push"}, "", nullptr, 2, "", "tovictl: push takes FILE or - (standard input).\n"},
      {{"menu", "extra"}, "", nullptr, 2, "", "tovictl: menu takes no arguments.\n"},
      {{"--timeout", "x", "status"}, "", nullptr, 2, "",
       "tovictl: --timeout takes seconds, above 0 and at most 3600, not \"x\".\n"},
      {{"--timeout"}, "", nullptr, 2, "", "tovictl: --timeout takes seconds, above 0 and at most 3600.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::size_t before = requests().size();
    auto run = runChild(tovictl, c.args, env(), c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    if (c.out == reply) {
      auto line = json::parse(run.out, nullptr, false);
      EXPECT_TRUE(line.is_object() && line.value("ok", false)) << run.out;
    } else {
      EXPECT_EQ(run.out, c.out);
    }
    auto now = requests();
    if (c.request.is_null()) {
      EXPECT_EQ(now.size(), before);
      continue;
    }
    ASSERT_EQ(now.size(), before + 1);
    EXPECT_EQ(now.back(), c.request);
  }
}

TEST_F(ControlSocketTest, TovictlHelpSaysWhatItIsAndHowToUseIt) {
  auto run = runChild(tovictl, {"--help"}, env());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with("tovictl: the control client of the running Tovi app")) << run.out;
  for (const char* part : {"usage: tovictl", "menu", "setup", "picker", "press VIEW ROW [on|off]", "status", "push",
                           "open-url", "device-token", "hot-key", "quit", "(quit)", "(every-app)", "app:",
                           "Press a row by its id", "--timeout", "--json", "exit status"}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
  }
  // Every modifier name the app knows (control_socket.h), in one line.
  EXPECT_NE(run.out.find("hot-key modifiers: control option command shift capsLock function help numericPad\n"),
            std::string::npos);
  EXPECT_EQ(runChild(tovictl, {"-h"}, env()).out, run.out);
  EXPECT_EQ(runChild(tovictl, {"--timeout", "5", "--help", "status"}, env()).out, run.out);
  // Output that cannot be written is no success, for the help as for an answer.
  for (const char* command : {"--help", "status"}) {
    SCOPED_TRACE(command);
    auto full = runChild("/bin/sh", {"-c", "exec \"$0\" \"$1\" >/dev/full", tovictl, command}, env());
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "tovictl: cannot write to standard output.\n");
  }
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(ControlSocketTest, TovictlSaysTheAppIsNotRunningWhenNothingListens) {
  TempDir elsewhere;
  const std::vector<std::string> there = {"XDG_RUNTIME_DIR=" + elsewhere.path().string()};
  auto expectNotRunning = [&](const char* why) {
    SCOPED_TRACE(why);
    for (const auto& args : std::vector<std::vector<std::string>>{{"status"}, {"menu"}, {"press", "menu", "quit"}}) {
      auto run = runChild(tovictl, args, there);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, "tovictl: Tovi is not running.\n");
      EXPECT_EQ(run.out, "");
    }
  };
  expectNotRunning("no folder");
  std::string error;
  auto folder = controlFolder(elsewhere.path().c_str(), "/nonexistent", true, &error);
  ASSERT_TRUE(folder) << error;
  expectNotRunning("no socket");
  // A socket file a dead app left behind: the connection is refused.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = controlSocketPath(*folder).string();
  std::copy(path.begin(), path.end(), address.sun_path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  expectNotRunning("a stale socket");
}

TEST_F(ControlSocketTest, TovictlGivesUpOnAnAppThatDoesNotAnswer) {
  auto run = runChild(tovictl, {"--timeout", "0.3", "press", "menu", "hang"}, env());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "tovictl: Tovi did not answer in time.\n");
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(ControlSocketTest, AMalformedLineIsRefusedAndTheConnectionGoesOn) {
  Client client(controlSocketPath(folder_));
  // A good request with a NUL after it is as malformed as the rest.
  const std::string nul(1, '\0');
  for (const std::string& bad : std::vector<std::string>{"not json", "[1,2]", "\"text\"", "", "{\"op\":",
                                                          "{\"op\":\"status\"}" + nul, nul + "{\"op\":\"status\"}"}) {
    client.send(bad + "\n");
    EXPECT_EQ(client.line(), controlError(controlErrorMalformed)) << bad;
  }
  client.send("{\"op\":\"throw\"}\n");
  EXPECT_EQ(client.line(), controlError(controlErrorInternal));
  // Two requests in one write are answered in order.
  client.send("{\"op\":\"status\",\"n\":1}\n{\"op\":\"status\",\"n\":2}\n");
  EXPECT_EQ(client.line()->at("echo").at("n"), 1);
  EXPECT_EQ(client.line()->at("echo").at("n"), 2);
}

// A request line of exactly `size` bytes.
std::string lineOf(std::size_t size) {
  std::string head = R"({"op":"status","pad":")";
  std::string tail = "\"}";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST_F(ControlSocketTest, ALineOverTheCapIsRefusedAndClosesTheConnection) {
  const std::size_t cap = ControlLimits{}.maxLine;
  {
    Client client(controlSocketPath(folder_));
    client.send(lineOf(cap) + "\n");
    auto reply = client.line();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value("ok", false), true);
  }
  Client client(controlSocketPath(folder_));
  client.send(lineOf(cap + 1) + "\n{\"op\":\"status\"}\n");
  EXPECT_EQ(client.line(), controlError(controlErrorTooLong));
  EXPECT_EQ(client.line(), std::nullopt);
}

TEST_F(ControlSocketTest, ConnectionsOverTheBoundAreTurnedAway) {
  TearDown();
  io_.restart();
  start({.maxConnections = 2});
  Client first(controlSocketPath(folder_));
  Client second(controlSocketPath(folder_));
  for (Client* c : {&first, &second}) {
    c->send("{\"op\":\"status\"}\n");
    ASSERT_TRUE(c->line());  // both are being served
  }
  {
    Client third(controlSocketPath(folder_));
    EXPECT_EQ(third.line(), controlError(controlErrorBusy));
    EXPECT_EQ(third.line(), std::nullopt);
  }
  first.socket.close();
  // Once the server has seen the close, a new connection is served again.
  for (int tries = 0;; ++tries) {
    Client again(controlSocketPath(folder_));
    again.send("{\"op\":\"status\"}\n");
    auto reply = again.line();
    if (reply && reply->value("ok", false)) break;
    ASSERT_LT(tries, 1000) << "a freed place was never given again";
  }
}

TEST_F(ControlSocketTest, AStaleSocketIsReplacedAndALiveAppKeepsItsPlace) {
  // A second app on the same socket fails while this one serves.
  std::string error;
  auto second = ControlSocket::start(io_.get_executor(), std::make_shared<RealClock>(), controlSocketPath(folder_),
                                     [](Json) -> Task<Json> { co_return Json(); }, {}, &error);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(error, "Tovi is already running.");
  error.clear();
  EXPECT_EQ(ControlSocket::lock(controlSocketPath(folder_), &error), nullptr);  // nor taken ahead of a start
  EXPECT_EQ(error, "Tovi is already running.");
  EXPECT_EQ(runChild(tovictl, {"status"}, env()).status, 0);

  // A socket file left by a dead app: bound, never served.
  TearDown();
  EXPECT_FALSE(fs::exists(controlSocketPath(folder_)));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = controlSocketPath(folder_).string();
  std::copy(path.begin(), path.end(), address.sun_path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(fs::exists(controlSocketPath(folder_)));
  io_.restart();
  // The lock taken ahead (as the app takes it before anything else) serves the start.
  auto held = ControlSocket::lock(controlSocketPath(folder_), &error);
  ASSERT_TRUE(held) << error;
  start({}, std::move(held));
  EXPECT_EQ(runChild(tovictl, {"status"}, env()).status, 0);
}

// Silent clients cannot hold every place: a connection that sends no complete line for 30 s is
// closed (on the socket's clock); answering a line starts its time again.
TEST(ControlSocketIdleTest, AConnectionWithoutALineFor30SecondsIsClosed) {
  TempDir runtime;
  std::string error;
  auto folder = controlFolder(runtime.path().c_str(), "/nonexistent", true, &error);
  ASSERT_TRUE(folder) << error;
  asio::io_context io;
  auto clock = std::make_shared<testing::VirtualClock>();
  auto server = ControlSocket::start(
      io.get_executor(), clock, controlSocketPath(*folder),
      [](Json request) -> Task<Json> { co_return Json{{"ok", true}, {"echo", request}}; }, {}, &error);
  ASSERT_TRUE(server) << error;
  // Serves what has come in (real time), without moving the virtual clock.
  auto pump = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      io.restart();
      io.run_one_for(std::chrono::milliseconds(5));
    }
    return done();
  };

  const std::size_t places = ControlLimits{}.maxConnections;
  std::vector<std::unique_ptr<Client>> silent;
  for (std::size_t i = 0; i < places; ++i) silent.push_back(std::make_unique<Client>(controlSocketPath(*folder)));
  ASSERT_TRUE(pump([&] { return server->connections() == places; }));
  {
    Client turnedAway(controlSocketPath(*folder));
    ASSERT_TRUE(pump([&] { return turnedAway.readable(); }));
    EXPECT_EQ(turnedAway.line(), controlError(controlErrorBusy));
  }
  // One sends half a line; another, 20 s on, a whole one, which is answered.
  silent[0]->send("{\"op\":");
  clock->advance(seconds(20));
  Client& talker = *silent[1];
  talker.send("{\"op\":\"status\"}\n");
  ASSERT_TRUE(pump([&] { return talker.readable(); }));
  EXPECT_EQ(talker.line()->value("ok", false), true);

  // 30 s after they came, all but the one that talked are closed.
  ASSERT_TRUE(clock->runUntil(io, [&] { return server->connections() == 1; }));
  EXPECT_EQ(clock->elapsed(), seconds(30));
  for (std::size_t i = 0; i < places; ++i) {
    if (i == 1) continue;
    EXPECT_EQ(silent[i]->line(), std::nullopt) << i;
  }
  // A new client has a place again.
  Client next(controlSocketPath(*folder));
  next.send("{\"op\":\"push\",\"payload\":{}}\n");
  ASSERT_TRUE(pump([&] { return next.readable(); }));
  EXPECT_EQ(next.line()->value("ok", false), true);

  // The one that talked goes 30 s after its answer.
  ASSERT_TRUE(clock->runUntil(io, [&] { return server->connections() == 1; }));
  EXPECT_EQ(clock->elapsed(), seconds(50));
  EXPECT_EQ(talker.line(), std::nullopt);

  server.reset();
  clock->run(io);
}

TEST(ControlFolderTest, IsMadeForTheOwnerAndRefusedWhenSomeoneCouldHaveTamperedWithIt) {
  TempDir dir;
  const fs::path tmp = dir.path();
  const std::string uid = std::to_string(::geteuid());
  std::string error;

  // The runtime folder, else a folder of the user's own under the temporary folder.
  EXPECT_EQ(controlFolder((tmp / "run").c_str(), tmp, true, &error), std::nullopt) << "no runtime folder to make it in";
  fs::create_directories(tmp / "run");
  EXPECT_EQ(controlFolder((tmp / "run").c_str(), tmp, true, &error), tmp / "run" / "tovi-mac");
  EXPECT_EQ(mode(tmp / "run" / "tovi-mac"), 0700u);
  EXPECT_EQ(controlFolder(nullptr, tmp, false, &error), std::nullopt) << "not made without create";
  EXPECT_EQ(controlFolder(nullptr, tmp, true, &error), tmp / ("tovi-mac-" + uid));
  EXPECT_EQ(controlFolder("", tmp, false, &error), tmp / ("tovi-mac-" + uid));
  EXPECT_EQ(mode(tmp / ("tovi-mac-" + uid)), 0700u);

  // Open to others: closed again by the server, refused by a client.
  fs::permissions(tmp / ("tovi-mac-" + uid), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec);
  EXPECT_EQ(controlFolder(nullptr, tmp, false, &error), std::nullopt);
  EXPECT_EQ(controlFolder(nullptr, tmp, true, &error), tmp / ("tovi-mac-" + uid));
  EXPECT_EQ(mode(tmp / ("tovi-mac-" + uid)), 0700u);

  // A link or a file in its place is never used, made or not.
  TempDir other;
  fs::permissions(other.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  fs::create_directories(tmp / "link");
  fs::create_directory_symlink(other.path(), tmp / "link" / ("tovi-mac-" + uid));
  fs::create_directories(tmp / "file-run");
  std::ofstream(tmp / "file-run" / "tovi-mac") << "x";
  for (bool create : {false, true}) {
    EXPECT_EQ(controlFolder(nullptr, tmp / "link", create, &error), std::nullopt);
    EXPECT_EQ(controlFolder((tmp / "file-run").c_str(), tmp, create, &error), std::nullopt);
  }
  EXPECT_EQ(mode(other.path()), 0744u);  // the link's target was not touched
}

}  // namespace
}  // namespace tovi
