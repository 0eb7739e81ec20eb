/*
 * Serves HTTP on loopback with coroutines: acceptLoop takes connections and starts one serve for
 * each, which reads a single request, awaits the handler, writes the response and closes. Listener
 * and coroutines share one State through shared_ptr, so it outlives the Listener until the last
 * coroutine ends. Nothing is accepted until the executor runs.
 */
#include "stand_in/http_listener.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <list>

namespace tovi::http {
namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
// Makes awaited operations return their error code as a value instead of throwing it.
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);

bhttp::response<bhttp::string_body> message(const Response& r) {
  bhttp::response<bhttp::string_body> out;
  out.version(11);
  out.result(static_cast<unsigned>(r.status));
  out.body() = r.body;
  if (!r.body.empty() && !r.contentType.empty()) out.set(bhttp::field::content_type, r.contentType);
  // insert keeps repeated names, so a response can carry several Set-Cookie fields.
  for (const auto& [name, value] : r.headers) out.insert(name, value);
  out.keep_alive(false);
  out.prepare_payload();  // throws for a body where the status allows none
  return out;
}

}  // namespace

// No lock guards these fields, so the coroutines and stop must not run at the same time on
// different threads.
struct Listener::State {
  explicit State(const Executor& ex) : executor(ex), acceptor(ex) {}
  Executor executor;
  tcp::acceptor acceptor;
  Handler handler;
  std::uint16_t port = 0;
  bool stopped = false;
  // Points at streams living in serve's coroutine frames; serve removes its own entry when it
  // finishes.
  std::list<beast::tcp_stream*> open;

  void stop() {
    if (stopped) return;
    stopped = true;
    boost::system::error_code ec;
    acceptor.close(ec);
    // Closing makes a pending read or write complete with an error, which lets serve resume and
    // remove itself. Entries are not erased here.
    for (auto* s : open) s->socket().close(ec);
  }
};

namespace {

using State = Listener::State;

Task<void> serve(std::shared_ptr<State> state, tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  // List iterators stay valid while other connections come and go, so self can be erased at the
  // end.
  auto self = state->open.insert(state->open.end(), &stream);
  beast::flat_buffer buffer;
  bhttp::request_parser<bhttp::string_body> parser;
  parser.header_limit(64 * 1024);
  // A request over either limit ends the read with an error, and the connection closes without a
  // response.
  parser.body_limit(16 * 1024 * 1024);
  stream.expires_after(std::chrono::seconds(30));
  auto read = bhttp::async_read(stream, buffer, parser, tuple);
  auto [ec, n] = co_await std::move(read);
  if (!ec && !state->stopped) {
    const auto& m = parser.get();
    Request request{std::string(m.method_string()), std::string(m.target()), {}, m.body()};
    for (const auto& field : m) request.headers.emplace_back(field.name_string(), field.value());
    Response response;
    try {
      auto op = state->handler(std::move(request));
      response = co_await std::move(op);
    } catch (...) {
      response = Response{500, "", "", {}, {}};
    }
    // Checked again because the listener may have been stopped while the handler was awaited.
    if (!state->stopped) {
      bhttp::response<bhttp::string_body> out;
      try {
        out = message(response);
      } catch (...) {
        out = message(Response{500, "", "", {}, {}});
      }
      // Sets a new deadline, since the one for reading may have passed while the handler worked.
      stream.expires_after(std::chrono::seconds(30));
      auto write = bhttp::async_write(stream, out, tuple);
      co_await std::move(write);
      boost::system::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
    // Runs after the write attempt, even if that failed, was skipped by a stop or sent the
    // fallback 500.
    if (response.then) response.then();
  }
  state->open.erase(self);
}

Task<void> acceptLoop(std::shared_ptr<State> state) {
  while (!state->stopped) {
    auto accept = state->acceptor.async_accept(tuple);
    auto [ec, socket] = co_await std::move(accept);
    // Comes before the error checks because stop closes the acceptor, which ends the pending
    // accept with an error.
    if (state->stopped) break;
    if (ec == asio::error::connection_aborted) continue;
    if (ec) break;  // out of descriptors or memory: a test server gives up rather than spin
    asio::co_spawn(state->executor, serve(state, std::move(socket)), asio::detached);
  }
}

}  // namespace

std::unique_ptr<Listener> Listener::start(const Executor& ex, std::uint16_t port, Handler handler,
                                          std::string* error) {
  auto state = std::make_shared<State>(ex);
  state->handler = std::move(handler);
  boost::system::error_code ec;
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  state->acceptor.open(endpoint.protocol(), ec);
  if (!ec) state->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) state->acceptor.bind(endpoint, ec);
  if (!ec) state->acceptor.listen(tcp::socket::max_listen_connections, ec);
  if (ec) {
    if (error) *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message();
    return nullptr;
  }
  // With port 0 the system chooses a free port, so the real number is read back from the socket.
  state->port = state->acceptor.local_endpoint(ec).port();
  asio::co_spawn(ex, acceptLoop(state), asio::detached);
  return std::unique_ptr<Listener>(new Listener(state));
}

// Only stops the state; coroutines still under way hold their own reference and finish later.
Listener::~Listener() { state_->stop(); }

std::uint16_t Listener::port() const { return state_->port; }

}  // namespace tovi::http
