// tovictl: the control client of the running application (see linux/control_socket.h). It sends
// one request over the control socket and prints the reply on standard output: the text of the
// view for "menu", "setup", "picker" and "press", the reply line as JSON otherwise. An error reply
// and every failure of its own go to standard error as one line. Exit status: 0 for an ok reply,
// 1 for an error reply (the app refused or ignored the request), 2 for everything else (see the
// help). The desktop runs "tovictl open-url URL" for "tovi-mac:" links.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linux/control_socket.h"
#include "support/json.h"

namespace {

namespace asio = boost::asio;
using Local = asio::local::stream_protocol;
using tovi::Json;

// Bounds the memory a reply can take: 8 << 20 is 8388608 bytes. When no newline comes within that
// many bytes, the read in talk ends with not_found instead of growing the buffer further.
constexpr std::size_t maxReply = 8 << 20;
// exitRefused is for a reply that was read but is not ok. exitNoAnswer is the default status of
// fail, so a new failure path ends in 2 unless it passes another status.
constexpr int exitOk = 0, exitRefused = 1, exitNoAnswer = 2;
// The request wraps the payload in one more level, and the app reads requests with the outside bound.
constexpr int maxPayloadDepth = tovi::outsideDepth - 1;

// The modifier names of hot-key, as the app knows them.
constexpr std::array<std::string_view, 8> modifierNames = {"control", "option", "command", "shift",
                                                           "capsLock", "function", "help", "numericPad"};

// The default of 10 seconds and the modifier names are written out here as text. The code holds
// them a second time, in main and in modifierNames, so a change to one has to be made in both
// places.
const char* const help =
    "tovictl: the control client of the running Tovi app (tovi-mac). It sends one command to the app\n"
    "over the app's control socket and prints the answer.\n"
    "\n"
    "usage: tovictl [--timeout SECONDS] [--json] COMMAND [ARGUMENTS]\n"
    "       tovictl --help\n"
    "\n"
    "commands:\n"
    "  menu | setup | picker         print a view as text\n"
    "  press VIEW ROW [on|off]       press a row of a view (a switch turns over without on|off;\n"
    "                                a button takes neither), then print the view\n"
    "  status                        print the app's state (JSON)\n"
    "  push FILE|-                   hand a notification payload (a JSON object, from a file or\n"
    "                                standard input) to the app, as a remote notification\n"
    "  open-url URL                  open an address in the app (the pairing return link; the\n"
    "                                app ignores, and tovictl reports, any other address)\n"
    "  device-token HEX              hand the app its remote-notification device token\n"
    "  hot-key [MODIFIER...] CHARS   a key-down seen by the app's global key monitor: the\n"
    "                                modifiers held and the key's characters (a key-down\n"
    "                                without CHARS is refused)\n"
    "  quit                          ask the app to quit\n"
    "\n"
    "views:\n"
    "  menu     the menu-bar menu\n"
    "  setup    the setup window, while it is open\n"
    "  picker   the apps picker, shown while the Mac is connected\n"
    "Each row of a view is one line. A row you can press ends in its id in parentheses:\n"
    "  [Quit Tovi] (quit)\n"
    "  [ ] Allow every app (every-app)\n"
    "  [x] Reminders (app:com.apple.reminders)     an app's switch: \"app:\" and its bundle id\n"
    "Press a row by its id, or by its label when no other row has that label. A name that is one\n"
    "row's id and another row's label presses neither.\n"
    "\n"
    "hot-key modifiers: control option command shift capsLock function help numericPad\n"
    "The pause hot key (control-option-command-period): tovictl hot-key control option command .\n"
    "\n"
    "options:\n"
    "  --timeout SECONDS   how long to wait for the answer (default 10)\n"
    "  --json              print the app's reply line as it stands, also a refusal (for programs)\n"
    "\n"
    "exit status:\n"
    "  0  the app did it\n"
    "  1  the app refused or ignored it (why, on standard error)\n"
    "  2  no readable answer from the app (not running, too slow, a reply tovictl cannot read), a\n"
    "     wrong command line, a payload that cannot be read (too long, nested too deeply, not a\n"
    "     JSON object), or output that cannot be written (why, on standard error)\n";

// What each command takes, for the error of a wrong command line.
const char* usageOf(const std::string& command) {
  if (command == "menu" || command == "setup" || command == "picker" || command == "status" || command == "quit") {
    return "takes no arguments";
  }
  if (command == "press") return "takes VIEW ROW [on|off]";
  if (command == "push") return "takes FILE or - (standard input)";
  if (command == "open-url") return "takes URL";
  if (command == "device-token") return "takes HEX";
  if (command == "hot-key") return "takes [MODIFIER...] CHARS";
  // A null result is how requestOf tells an unknown word from a known command with the wrong
  // number of arguments.
  return nullptr;
}

// Hands the status back so that main can print and leave in one statement, "return fail(...)".
int fail(const std::string& why, int status = exitNoAnswer) {
  std::cerr << "tovictl: " << why << "\n";
  return status;
}

// `status`, unless standard output could not take what was written to it.
int flushed(int status) {
  // Output may still sit in the stream's buffer, where a full disk or a closed pipe does not show
  // yet. Flushing first makes such an error visible in the stream's state while the exit status
  // can still be changed.
  std::cout.flush();
  if (std::cout) return status;
  return fail("cannot write to standard output.");
}

// The state that ask and the coroutine talk share. It is held by shared_ptr because talk may still
// be suspended when the time runs out: its own reference keeps the socket and the request bytes
// alive until the io_context destroys the coroutine.
struct Exchange {
  explicit Exchange(asio::io_context& io) : socket(io) {}
  Local::socket socket;
  std::string request;
  std::optional<std::string> reply;
  // Stands until a later step replaces it. A failed connect returns without setting anything, so
  // it is reported with this text.
  std::string error = "Tovi is not running.";
};

// Connects, checks the peer, writes the request and reads one line. Both parameters are taken by
// value because the coroutine outlives the call that creates it. The outcome is left in the
// exchange: `reply` is set as the last step, and when it is unset `error` says why.
asio::awaitable<void> talk(std::shared_ptr<Exchange> exchange, std::string path) {
  Exchange& x = *exchange;
  Local::socket& socket = x.socket;
  // With as_tuple an operation's error code comes back as the first value of its result instead of
  // being thrown, so the steps below can each choose their own message.
  constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
  const Local::endpoint endpoint(path);
  auto connect = socket.async_connect(endpoint, tuple);
  auto [ec] = co_await std::move(connect);
  if (ec) co_return;
  // Checked before the first byte is written: a request may carry a device token or a notification
  // payload, and a peer that fails the check gets none of it.
  if (!tovi::peerIsUs(socket.native_handle())) {
    x.error = "the control socket belongs to another user.";
    co_return;
  }
  auto write = asio::async_write(socket, asio::buffer(x.request), tuple);
  auto [wec, sent] = co_await std::move(write);
  if (wec) {
    x.error = "Tovi closed the connection.";
    co_return;
  }
  std::string buffer;
  auto read = asio::async_read_until(socket, asio::dynamic_buffer(buffer, maxReply), '\n', tuple);
  auto [rec, n] = co_await std::move(read);
  if (rec) {
    // not_found means the buffer reached maxReply without a newline. Other errors, such as end of
    // file before the newline, mean that the connection ended first.
    x.error = rec == asio::error::not_found ? "the reply is too long." : "Tovi closed the connection.";
    co_return;
  }
  // n counts the bytes up to and including the newline, and the buffer may hold more after it. For
  // {"ok":true} and a newline, n is 12 and the reply is the first 11 characters.
  x.reply = buffer.substr(0, n - 1);
}

// Sends one request and waits for its reply, at most `timeout`.
std::optional<Json> ask(const Json& request, std::chrono::milliseconds timeout, std::string& error) {
  std::string folderError;
  auto folder = tovi::controlFolder(false, &folderError);
  // Having no control folder is told in the same words as a failed connect, since for the person
  // at the terminal both mean that there is no app to talk to.
  if (!folder) {
    error = "Tovi is not running.";
    return std::nullopt;
  }
  asio::io_context io;
  auto exchange = std::make_shared<Exchange>(io);
  Exchange& x = *exchange;
  x.request = tovi::dumpJson(request) + "\n";
  // The extra 1 is the newline, so maxLine bounds the JSON text alone. A payload that readBounded
  // let through can still be refused here, because the "op" and "payload" wrapper is counted too.
  if (x.request.size() > tovi::ControlLimits{}.maxLine + 1) {
    error = "the request is too long.";
    return std::nullopt;
  }
  std::string path = tovi::controlSocketPath(*folder).string();
  // run_for returns both when the work is finished and when the time is up. This flag tells the
  // two apart, and it is set on success and failure alike.
  bool done = false;
  // talk reports socket errors through the exchange itself. An exception arrives here from
  // elsewhere, for example from the endpoint's constructor, which throws when the path is too long
  // for a Unix socket address.
  asio::co_spawn(io, talk(exchange, path), [&done, exchange](std::exception_ptr e) {
    if (e) exchange->error = "Tovi is not running.";
    done = true;
  });
  // One time budget covers connecting, writing and waiting for the reply together; it does not
  // start again at each step.
  io.run_for(timeout);
  if (!done) {
    error = "Tovi did not answer in time.";
    return std::nullopt;
  }
  if (!x.reply) {
    error = x.error;
    return std::nullopt;
  }
  auto reply = tovi::parseJson(*x.reply);
  if (!reply || !reply->is_object()) {
    error = "the reply is not a JSON object.";
    return std::nullopt;
  }
  return reply;
}

// Reads at most one byte more than a request line may hold.
std::optional<std::string> readBounded(std::istream& in) {
  // The one byte above the cap tells a full input from one that is too long. With a cap of 4,
  // "abcd" reads 4 bytes and passes, while "abcde" reads 5 and is refused. An endless input is
  // also left after that byte.
  const std::size_t cap = tovi::ControlLimits{}.maxLine;
  std::string text(cap + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A short input sets the stream's fail state, which is the normal case here, so the result goes
  // by gcount and not by the stream's state.
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > cap) return std::nullopt;
  return text;
}

// Reads the payload of "push" from a file or standard input and requires a JSON object. The checks
// run from the cheapest on: the source opens, the size fits, the nesting fits, and the value is an
// object.
std::optional<Json> readPayload(const std::string& source, std::string& error) {
  std::optional<std::string> text;
  if (source == "-") {
    text = readBounded(std::cin);
  } else {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      error = "cannot read " + source;
      return std::nullopt;
    }
    text = readBounded(in);
  }
  if (!text) {
    error = "the payload is too long.";
    return std::nullopt;
  }
  // Read with a depth bound: copying or writing a value nested hundreds of thousands deep would
  // run out of stack.
  auto payload = tovi::parseJson(*text, maxPayloadDepth);
  // The bounded parse fails for deep and for malformed text alike. This second look chooses the
  // message: text that acceptsJson takes must have failed on its depth, and the rest falls through
  // to the next error.
  if (!payload && tovi::acceptsJson(*text)) {
    error = "the payload nests deeper than " + std::to_string(maxPayloadDepth) + " levels.";
    return std::nullopt;
  }
  if (!payload || !payload->is_object()) {
    error = "the payload is not a JSON object.";
    return std::nullopt;
  }
  return payload;
}

// The request of a command line, or nullopt with `error`.
std::optional<Json> requestOf(const std::vector<std::string>& a, std::string& error) {
  // Matches the command's name together with its number of arguments. A branch that does not fit
  // falls through to the end, where the usage error is made, so a new command needs both a branch
  // here and a line in usageOf.
  if (a.empty()) {
    error = "no command (tovictl --help lists them).";
    return std::nullopt;
  }
  const std::string& command = a[0];
  const std::size_t n = a.size();
  if (command == "push" && n == 2) {
    auto payload = readPayload(a[1], error);
    if (!payload) return std::nullopt;
    return Json{{"op", "push"}, {"payload", *payload}};
  }
  if (command == "open-url" && n == 2) return Json{{"op", "open-url"}, {"url", a[1]}};
  if (command == "device-token" && n == 2) return Json{{"op", "device-token"}, {"token", a[1]}};
  if (command == "hot-key" && n >= 2) {
    // A last word that is a modifier's name is no key: the app refuses a key-down without one.
    const bool keyless = std::find(modifierNames.begin(), modifierNames.end(), a.back()) != modifierNames.end();
    // "control shift p" gives the modifiers control and shift and the characters "p"; "control
    // shift" gives both modifiers and no characters. With a single word such as "." the list is
    // empty, and n >= 2 keeps the range from running backwards. Modifier names are not checked
    // here.
    std::vector<std::string> modifiers(a.begin() + 1, keyless ? a.end() : a.end() - 1);
    Json request = {{"op", "hot-key"}, {"modifiers", modifiers}};
    if (!keyless) request["characters"] = a.back();
    return request;
  }
  if ((command == "menu" || command == "setup" || command == "picker") && n == 1) {
    return Json{{"op", "render"}, {"view", command}};
  }
  if (command == "press" && (n == 3 || n == 4)) {
    Json request = {{"op", "press"}, {"view", a[1]}, {"row", a[2]}};
    if (n == 4) {
      if (a[3] != "on" && a[3] != "off") {
        error = "press: the value is on or off, not \"" + a[3] + "\".";
        return std::nullopt;
      }
      // Sent only when the fourth word is given. A missing "value" is not the same as false: it
      // asks for the switch to be turned over.
      request["value"] = a[3] == "on";
    }
    return request;
  }
  if ((command == "status" || command == "quit") && n == 1) return Json{{"op", command}};
  // "menu extra" ends here with "menu takes no arguments.", and a misspelt command with the hint
  // to the help.
  if (const char* usage = usageOf(command)) {
    error = command + " " + usage + ".";
  } else {
    error = "unknown command \"" + command + "\" (tovictl --help lists the commands).";
  }
  return std::nullopt;
}

// The seconds of a --timeout; nullopt unless above 0 and at most an hour.
std::optional<std::chrono::milliseconds> timeoutOf(const std::string& text) {
  double s = -1;
  try {
    std::size_t used = 0;
    s = std::stod(text, &used);
    // stod stops at the first character it cannot use: for "10s" it uses 2 of 3 characters, and
    // without this check that would pass as 10.
    if (used != text.size()) return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  // Written as a negated range so that "nan", which stod accepts, is refused too: comparisons with
  // it are false. The upper bound also refuses "inf" and keeps the conversion below in range, as
  // 3600 seconds are 3600000 ms.
  if (!(s > 0 && s <= 3600)) return std::nullopt;
  return std::chrono::milliseconds(static_cast<long>(s * 1000));
}

}  // namespace

// Reads the options, builds the request, asks the app and prints the answer. The try block turns
// an exception into status 2 and one line on standard error, where an uncaught one would abort the
// program.
int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::chrono::milliseconds timeout(10000);
    bool json = false;
    // Options come before the command.
    while (!args.empty() && args[0].starts_with("-")) {
      // A copy, because the erase below shifts the vector and a reference to args[0] would then
      // show the next word. The loop ends at the first word without a leading "-", so the "-" of
      // "push -" is not taken for an option.
      const std::string option = args[0];
      args.erase(args.begin());
      if (option == "--help" || option == "-h") {
        std::cout << help;
        return flushed(exitOk);
      }
      if (option == "--json") {
        json = true;
      } else if (option == "--timeout") {
        auto seconds = args.empty() ? std::nullopt : timeoutOf(args[0]);
        // The value is erased from args only after it was accepted, so the message can still quote
        // it. A missing value leaves args empty and gets the shorter message.
        if (!seconds) {
          return fail("--timeout takes seconds, above 0 and at most 3600" +
                      (args.empty() ? std::string(".") : ", not \"" + args[0] + "\"."));
        }
        timeout = *seconds;
        args.erase(args.begin());
      } else {
        return fail("unknown option \"" + option + "\" (tovictl --help lists the options).");
      }
    }
    std::string error;
    auto request = requestOf(args, error);
    if (!request) return fail(error);

    auto reply = ask(*request, timeout, error);
    if (!reply) return fail(error);
    // A reply without a true "ok" takes the refusal path, whatever else it holds.
    const bool ok = tovi::getBool(*reply, "ok") == true;
    if (json) {
      std::cout << tovi::dumpJson(*reply) << "\n";
      // With --json a refusal goes to standard output as well, and the exit status alone sets it
      // apart.
      return flushed(ok ? exitOk : exitRefused);
    }
    if (!ok) {
      auto why = tovi::getString(*reply, "error");
      return fail(why ? *why : "the app refused without saying why.", exitRefused);
    }
    const auto text = tovi::getString(*reply, "text");
    const auto op = tovi::getString(*request, "op");
    // The commands menu, setup and picker were sent as "render", so the request's op is tested
    // here and not the word typed. A reply without text is printed as JSON instead.
    if ((op == "render" || op == "press") && text) {
      std::cout << *text;
      // The emptiness test has to come first, since back() on an empty string is undefined.
      if (text->empty() || text->back() != '\n') std::cout << "\n";
    } else {
      std::cout << tovi::dumpJson(*reply) << "\n";
    }
    return flushed(exitOk);
  } catch (const std::exception& e) {
    return fail(std::string("failed: ") + e.what());
  } catch (...) {
    return fail("failed.");
  }
}
