/*
 * Runs an HTTP listener on its own thread and lets the test's thread script replies and read
 * records. A request goes from the listener to answer(), which calls take() to record it and
 * choose a reply, then waits out any delay. Both threads meet in the replies and records, which
 * the mutex guards.
 */
#include "kit/http_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "stand_in/http_listener.h"

namespace tovi::testing {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which plain char can hold.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::optional<std::string> HttpRecord::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (lower(key) == lower(name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string> HttpRecord::headerNames() const {
  std::vector<std::string> out;
  for (const auto& header : headers) out.push_back(lower(header.first));
  std::sort(out.begin(), out.end());
  return out;
}

// The io_context is declared first and so destroyed last, after the listener that runs on its
// executor.
struct HttpServer::Impl {
  asio::io_context io;
  std::unique_ptr<http::Listener> listener;
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  HttpReply fallback;
  std::map<std::pair<std::string, std::string>, HttpReply> replies;
  std::vector<HttpRecord> records;

  // Records the request and picks its reply (on the server's thread).
  HttpReply take(HttpRecord record) {
    std::lock_guard lock(mutex);
    // The query is cut for the lookup only: "/a?x=1" finds the reply for "/a", while the record
    // keeps the full target. Without a '?', find gives npos and substr keeps the whole path.
    std::string path = record.path.substr(0, record.path.find('?'));
    auto it = replies.find({record.method, path});
    HttpReply reply = it != replies.end() ? it->second : fallback;
    records.push_back(std::move(record));
    changed.notify_all();
    return reply;
  }

  static Task<http::Response> answer(Impl* impl, http::Request request);
};

Task<http::Response> HttpServer::Impl::answer(Impl* impl, http::Request request) {
  // The request is recorded before the delay, so waitForRequests can return while the answer is
  // still pending. The reply is a copy, so scripting another one meanwhile does not change this
  // answer.
  HttpReply reply = impl->take({request.method, request.target, std::move(request.headers), std::move(request.body)});
  if (reply.delay.count() > 0) {
    asio::steady_timer timer(impl->io, reply.delay);
    auto wait = timer.async_wait(asio::as_tuple(asio::use_awaitable));
    co_await std::move(wait);
  }
  co_return http::Response{reply.status, reply.body, reply.contentType, reply.headers, {}};
}

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
  std::string error;
  Impl* impl = impl_.get();
  impl_->listener = http::Listener::start(
      impl_->io.get_executor(), 0, [impl](http::Request request) { return Impl::answer(impl, std::move(request)); }, &error);
  // Checked before the thread starts, because destroying a joinable std::thread while unwinding
  // would terminate the process.
  if (!impl_->listener) throw std::runtime_error("the test server cannot listen: " + error);
  impl_->thread = std::thread([impl] { impl->io.run(); });
}

HttpServer::~HttpServer() {
  // The listener is closed on its own thread; delayed answers are dropped with the io_context.
  asio::post(impl_->io, [impl = impl_.get()] {
    impl->listener.reset();
    impl->io.stop();
  });
  // The thread uses Impl through a raw pointer, so it must finish before impl_ is released.
  impl_->thread.join();
}

int HttpServer::port() const { return impl_->listener ? impl_->listener->port() : 0; }

std::string HttpServer::base() const { return "http://127.0.0.1:" + std::to_string(port()); }

void HttpServer::reply(HttpReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(reply);
}

void HttpServer::reply(const std::string& method, const std::string& path, HttpReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->replies[{method, path}] = std::move(reply);
}

std::vector<HttpRecord> HttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records;
}

std::size_t HttpServer::requestCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records.size();
}

bool HttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  // The predicate is tested before waiting too, so requests that have already arrived count and a
  // count of 0 returns true at once.
  return impl_->changed.wait_for(lock, limit, [&] { return impl_->records.size() >= count; });
}

int HttpServer::closedPort() {
  // Bound but never listening: a connection there is refused.
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  // Port 0 lets the system choose, so the number is known only after the bind and is read back
  // from the acceptor.
  asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (ec) throw std::runtime_error("no free port");
  return acceptor.local_endpoint().port();
}

}  // namespace tovi::testing
