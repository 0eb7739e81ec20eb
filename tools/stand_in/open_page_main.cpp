// tovi-open-page: the browser of the tests and the demo. Given as the desktop's `xdg-open`, it
// "opens" an address by fetching it, as a browser showing the stand-in's connect page would; it
// only fetches plain http from 127.0.0.1, and exits 0 when the page answered 2xx.

#include <iostream>
#include <string>

#include "stand_in/http_client.h"
#include "support/url.h"

namespace {

const char* const help =
    "tovi-open-page: the browser of the tests and the demo, not part of the app. Put on PATH as\n"
    "xdg-open, it \"opens\" the app's connect page by fetching it, as a browser would, so that the\n"
    "stand-in server sends the pairing return link to the app.\n"
    "\n"
    "usage: tovi-open-page http://127.0.0.1:PORT/PATH\n"
    "       tovi-open-page --help\n"
    "\n"
    "It fetches only plain http from 127.0.0.1.\n"
    "\n"
    "exit status: 0 the page answered 2xx; 1 the page answered otherwise, or could not be reached\n"
    "(why, on standard error); 2 a wrong command line; 3 an address it does not open.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc == 2 && (first == "--help" || first == "-h")) {
    std::cout << help;
    std::cout.flush();
    return std::cout ? 0 : 2;
  }
  if (argc != 2) {
    std::cerr << "usage: tovi-open-page http://127.0.0.1:PORT/PATH (tovi-open-page --help says more)\n";
    return 2;
  }
  auto url = tovi::parseAbsoluteUrl(first);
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
  // Named without its query: the connect page's query is the pairing's, no business of a log.
  const std::string page = "http://127.0.0.1:" + std::to_string(port) + target;
  if (url->query) target += "?" + *url->query;
  auto answer = tovi::http::call(port, "GET", target);
  if (answer.status == 0) {
    std::cerr << "tovi-open-page: could not reach " << page << ": " << answer.error << "\n";
    return 1;
  }
  if (answer.status < 200 || answer.status > 299) {
    std::cerr << "tovi-open-page: " << page << " answered " << answer.status << "\n";
    return 1;
  }
  return 0;
}
