#pragma once
// One plain HTTP/1.1 request to a server on 127.0.0.1 (Boost.Beast), for the programs and tests
// that play a browser or drive the stand-in's control routes.

#include <string>
#include <utility>
#include <vector>

namespace tovi::http {

struct Answer {
  int status = 0;  // 0: no answer
  std::string body;
  std::string error;  // with no answer: why, as the system says it
};

Answer call(int port, const std::string& method, const std::string& target, const std::string& body = "",
            const std::vector<std::pair<std::string, std::string>>& headers = {});

}  // namespace tovi::http
