// tovi-open-page: the browser of the tests and the demo. Given as the desktop's `xdg-open`, it
// "opens" an address by fetching it, as a browser showing the stand-in's connect page would; it
// only fetches plain http from 127.0.0.1, and exits 0 when the page answered 2xx.

#include <iostream>
#include <string>

#include "stand_in/http_client.h"
#include "support/url.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tovi-open-page http://127.0.0.1:PORT/PATH\n";
    return 2;
  }
  auto url = tovi::parseAbsoluteUrl(argv[1]);
  if (!url || url->scheme != "http" || url->host != "127.0.0.1" || !url->port) {
    std::cerr << "tovi-open-page: only http://127.0.0.1:PORT/ addresses are opened here\n";
    return 3;
  }
  int port = 0;
  try {
    port = std::stoi(*url->port);
  } catch (const std::exception&) {
    port = 0;
  }
  if (port <= 0 || port > 65535) {
    std::cerr << "tovi-open-page: bad port\n";
    return 3;
  }
  std::string target = url->path.empty() ? "/" : url->path;
  if (url->query) target += "?" + *url->query;
  auto answer = tovi::http::call(port, "GET", target);
  if (answer.status < 200 || answer.status > 299) {
    std::cerr << "tovi-open-page: the page answered " << answer.status << "\n";
    return 1;
  }
  return 0;
}
