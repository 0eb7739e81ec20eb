// tovi-stand-in: the scripted planning server for tests and the demo (see stand_in.h).

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "stand_in/stand_in.h"

namespace {

const char* const usage = "usage: tovi-stand-in --script FILE --record FILE [--port N] [--tovictl PATH] [--echo]\n";

int fail(const std::string& why) {
  std::cerr << "tovi-stand-in: " << why << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    tovi::standin::Options options;
    std::string scriptPath;
    long port = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& name = args[i];
      if (name == "--echo") {
        options.echo = true;
        continue;
      }
      if (i + 1 >= args.size()) return fail(usage);
      const std::string& value = args[++i];
      if (name == "--script") {
        scriptPath = value;
      } else if (name == "--record") {
        options.record = value;
      } else if (name == "--port") {
        port = std::stol(value);
        if (port < 0 || port > 65535) return fail("bad port");
      } else if (name == "--tovictl") {
        options.tovictl = value;
      } else {
        return fail(usage);
      }
    }
    if (scriptPath.empty() || options.record.empty()) return fail(usage);
    std::ifstream in(scriptPath);
    if (!in) return fail("cannot read " + scriptPath);
    auto script = tovi::parseJson(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    if (!script || !script->is_object()) return fail(scriptPath + " is not a JSON object");
    options.script = *script;

    boost::asio::io_context io;
    std::string error;
    auto standIn = tovi::standin::StandIn::make(io.get_executor(), std::move(options), &error);
    if (!standIn) return fail(error);
    auto listener = tovi::http::Listener::start(
        io.get_executor(), static_cast<std::uint16_t>(port),
        [standIn](tovi::http::Request request) { return standIn->handle(std::move(request)); }, &error);
    if (!listener) return fail(error);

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
