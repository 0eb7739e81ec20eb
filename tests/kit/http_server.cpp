#include "kit/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tovi::testing {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

std::string reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

bool sendAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads one request; nullopt when the peer closes or sends something that is not a request.
std::optional<HttpRecord> readRequest(int fd) {
  std::string data;
  char buffer[4096];
  std::size_t headEnd;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || data.size() > (1 << 20)) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  HttpRecord record;
  std::string_view head(data.data(), headEnd);
  auto lineEnd = head.find("\r\n");
  std::string_view first = head.substr(0, lineEnd);
  auto space1 = first.find(' ');
  auto space2 = first.find(' ', space1 == std::string_view::npos ? 0 : space1 + 1);
  if (space1 == std::string_view::npos || space2 == std::string_view::npos) return std::nullopt;
  record.method = std::string(first.substr(0, space1));
  record.path = std::string(first.substr(space1 + 1, space2 - space1 - 1));
  std::size_t length = 0;
  while (lineEnd != std::string_view::npos) {
    head.remove_prefix(lineEnd + 2);
    lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    record.headers.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
    if (lower(line.substr(0, colon)) == "content-length") {
      length = std::strtoul(trim(line.substr(colon + 1)).c_str(), nullptr, 10);
      if (length > (1u << 24)) return std::nullopt;
    }
  }
  record.body = data.substr(headEnd + 4);
  while (record.body.size() < length) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    record.body.append(buffer, static_cast<std::size_t>(n));
  }
  record.body.resize(length);
  return record;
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

struct HttpServer::Impl {
  int listener = -1;
  int port = 0;
  std::thread acceptor;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  HttpReply fallback;
  std::map<std::pair<std::string, std::string>, HttpReply> replies;
  std::vector<HttpRecord> records;
  std::vector<std::thread> connections;

  void accept() {
    for (;;) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the listener was shut down
      }
      std::lock_guard lock(mutex);
      if (stopping) {
        ::close(fd);
        return;
      }
      connections.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    auto record = readRequest(fd);
    if (!record) {
      ::close(fd);
      return;
    }
    HttpReply reply;
    {
      std::unique_lock lock(mutex);
      std::string path = record->path.substr(0, record->path.find('?'));
      auto it = replies.find({record->method, path});
      reply = it != replies.end() ? it->second : fallback;
      records.push_back(std::move(*record));
      changed.notify_all();
      if (reply.delay.count() > 0) changed.wait_for(lock, reply.delay, [this] { return stopping; });
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    if (!reply.body.empty()) out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n" + reply.body;
    sendAll(fd, out);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("the test server has no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("the test server cannot listen");
  }
  impl_->listener = fd;
  impl_->port = ntohs(address.sin_port);
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept(); });
}

HttpServer::~HttpServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->changed.notify_all();
  }
  ::shutdown(impl_->listener, SHUT_RDWR);  // wakes the accept
  impl_->acceptor.join();
  ::close(impl_->listener);
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(impl_->mutex);
    connections.swap(impl_->connections);
  }
  for (auto& t : connections) t.join();
}

int HttpServer::port() const { return impl_->port; }

std::string HttpServer::base() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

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
  return impl_->changed.wait_for(lock, limit, [&] { return impl_->records.size() >= count; });
}

int HttpServer::closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);  // bound but never listening: a connection there is refused
  return ntohs(address.sin_port);
}

}  // namespace tovi::testing
