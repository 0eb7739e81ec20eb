#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (Boost.Beast on Asio) for the programs and tests that play
// the planning server: each connection carries one request, answered by the handler, then closed.
// Requests are bounded (headers 64 KiB, body 16 MiB) and a connection that stays silent for 30 s
// is dropped.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/async.h"

namespace tovi::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string target;  // the path with the query, as sent
  Headers headers;     // as sent, in order
  std::string body;
};

struct Response {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";  // sent only with a body
  Headers headers;                                // more headers (a Location, say)
  std::function<void()> then;                     // runs once the response is written (or lost)
};

class Listener {
 public:
  using Handler = std::function<Task<Response>(Request)>;

  // Listens on 127.0.0.1:`port` (0: a free port) and serves on `ex`. nullptr with `error` set when
  // it cannot listen.
  static std::unique_ptr<Listener> start(const Executor& ex, std::uint16_t port, Handler handler,
                                         std::string* error);
  // Stops listening and closes the connections being served. On the executor.
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::uint16_t port() const;

  struct State;

 private:
  explicit Listener(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tovi::http
