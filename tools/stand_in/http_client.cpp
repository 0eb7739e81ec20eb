/*
 * Makes one blocking request over a fresh loopback connection and returns once the whole response
 * is read or something fails. Failures come back in the Answer rather than as exceptions.
 */
#include "stand_in/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace tovi::http {

Answer call(int port, const std::string& method, const std::string& target, const std::string& body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  namespace http = boost::beast::http;
  using tcp = boost::asio::ip::tcp;
  Answer answer;
  try {
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect({boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
    http::request<http::string_body> request(http::string_to_verb(method), target, 11);
    request.set(http::field::host, "127.0.0.1");
    // set replaces an earlier field of the same name, so a caller can override Host, but with a
    // body the content type below overrides the caller's.
    for (const auto& [name, value] : headers) request.set(name, value);
    if (!body.empty()) {
      request.set(http::field::content_type, "application/json");
      request.body() = body;
    }
    // Derives Content-Length from the body, so it must follow the body's assignment.
    request.prepare_payload();
    http::write(socket, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    answer.status = static_cast<int>(response.result_int());
    answer.body = response.body();
  } catch (const boost::system::system_error& e) {
    // Replaces the whole Answer, which puts status back to 0 and leaves no partial body.
    answer = Answer{.error = e.code().message()};
  } catch (const std::exception& e) {
    answer = Answer{.error = e.what()};
  }
  return answer;
}

}  // namespace tovi::http
