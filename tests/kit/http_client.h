#pragma once
// One plain HTTP/1.1 request to a server on 127.0.0.1 (Boost.Beast), for tests that play a
// browser or drive a server's control routes.

#include <string>
#include <utility>
#include <vector>

namespace tovi::testing {

struct HttpAnswer {
  int status = 0;  // 0: no answer
  std::string body;
};

HttpAnswer httpCall(int port, const std::string& method, const std::string& target, const std::string& body = "",
                    const std::vector<std::pair<std::string, std::string>>& headers = {});

}  // namespace tovi::testing
