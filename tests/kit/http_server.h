#pragma once
// A real HTTP/1.1 server on 127.0.0.1 for tests (Boost.Beast, on a thread of its own): it records
// every request (method, target, headers, body) and answers with a scripted status, body and
// delay, then closes the connection. A delayed answer is dropped when the server stops, so no
// test waits for it.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovi::testing {

struct HttpReply {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // more headers (a Location, say)
};

struct HttpRecord {
  std::string method;
  std::string path;  // with the query, if any
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;

  // The first header of this name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  // Every header name, lower-cased and sorted.
  std::vector<std::string> headerNames() const;
};

class HttpServer {
 public:
  // Listens on 127.0.0.1 on a free port; answers 200 with an empty body until told otherwise.
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>"
  std::string base() const;

  // The reply to every request without a reply of its own.
  void reply(HttpReply reply);
  // The reply to requests with this method and path (without the query).
  void reply(const std::string& method, const std::string& path, HttpReply reply);

  std::vector<HttpRecord> requests() const;
  std::size_t requestCount() const;
  // Waits (really) until `count` requests have arrived, at most `limit`; whether they did.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds limit) const;

  // A port on 127.0.0.1 on which nothing listens.
  static int closedPort();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovi::testing
