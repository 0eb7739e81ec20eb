// tovi-stand-in: the scripted planning server for tests and the demo (see stand_in.h).

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "linux/files.h"
#include "stand_in/stand_in.h"

namespace {

const char* const usage = "usage: tovi-stand-in --script FILE --record FILE [--port N] [--tovictl PATH] [--echo]";

const char* const help =
    "tovi-stand-in: a scripted planning server for tests and the demo, not part of the app. It\n"
    "answers the Mac's requests on 127.0.0.1 as a scripted job would have them answered, records\n"
    "every request, and delivers pushes to the running app through tovictl.\n"
    "\n"
    "usage: tovi-stand-in --script FILE --record FILE [--port N] [--tovictl PATH] [--echo]\n"
    "       tovi-stand-in --help\n"
    "\n"
    "  --script FILE    the script: the turn, ask and result replies (a JSON object)\n"
    "  --record FILE    where every request and push is appended, one JSON object a line\n"
    "  --port N         the port on 127.0.0.1 (0 or none: a free one)\n"
    "  --tovictl PATH   the app's tovictl, to deliver pushes and the pairing return link\n"
    "  --echo           also write one line for people per recorded event on standard error\n"
    "\n"
    "Its first line on standard output is {\"base\":\"http://127.0.0.1:N/\",\"port\":N}; the base is\n"
    "the app's ToviAppURL. It runs until SIGTERM or SIGINT. A push is delivered when asked for with\n"
    "POST /_stand-in/push. The routes, the script format and the record format are described in\n"
    "tools/stand_in/stand_in.h of the source tree.\n";

int fail(const std::string& why) {
  std::cerr << "tovi-stand-in: " << why << "\n";
  return 2;
}

// A port number, 0 to 65535, written in decimal digits only.
std::optional<std::uint16_t> portOf(const std::string& text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || at != end || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    tovi::standin::Options options;
    std::string scriptPath;
    std::uint16_t port = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& name = args[i];
      if (name == "--help" || name == "-h") {
        std::cout << help;
        std::cout.flush();
        return std::cout ? 0 : 2;
      }
      if (name == "--echo") {
        options.echo = true;
        continue;
      }
      const char* takes = name == "--script" || name == "--record" ? "FILE"
                          : name == "--port"                       ? "N"
                          : name == "--tovictl"                    ? "PATH"
                                                                   : nullptr;
      if (!takes) {
        return fail((name.starts_with("-") ? "unknown option \"" : "unexpected argument \"") + name +
                    "\" (tovi-stand-in --help lists the options).");
      }
      if (i + 1 >= args.size()) return fail(name + " takes " + takes + " (tovi-stand-in --help lists the options).");
      const std::string& value = args[++i];
      if (name == "--script") {
        scriptPath = value;
      } else if (name == "--record") {
        options.record = value;
      } else if (name == "--port") {
        auto number = portOf(value);
        if (!number) return fail("bad port \"" + value + "\": a port is a number from 0 to 65535.");
        port = *number;
      } else {
        options.tovictl = value;
      }
    }
    if (scriptPath.empty() || options.record.empty()) return fail(usage);
    auto text = tovi::readWhole(scriptPath);
    if (!text) return fail("cannot read the script " + scriptPath + ": " + tovi::unreadReason(errno) + ".");
    // The app reads what the script holds with the outside depth bound; deeper is no script.
    auto script = tovi::parseJson(*text, tovi::outsideDepth);
    if (!script || !script->is_object()) {
      return fail("the script " + scriptPath + " is not a JSON object, or nests deeper than " +
                  std::to_string(tovi::outsideDepth) + " levels.");
    }
    options.script = *script;

    boost::asio::io_context io;
    std::string error;
    // The port first: a server that cannot listen makes no record file. Nothing is served before
    // io.run(), by when the server is made.
    auto standIn = std::make_shared<std::shared_ptr<tovi::standin::StandIn>>();
    auto listener = tovi::http::Listener::start(
        io.get_executor(), port,
        [standIn](tovi::http::Request request) { return (*standIn)->handle(std::move(request)); }, &error);
    if (!listener) return fail(error);
    *standIn = tovi::standin::StandIn::make(io.get_executor(), std::move(options), &error);
    if (!*standIn) return fail(error);

    const auto chosen = listener->port();
    std::cout << tovi::dumpJson({{"port", chosen}, {"base", "http://127.0.0.1:" + std::to_string(chosen) + "/"}})
              << std::endl;

    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) {
      listener.reset();
      io.stop();
    });
    io.run();
    return 0;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
