// Runs the credential store over the Secret Service in a process of its own, so a test can give
// it a session bus of its choosing. Each argument is one call: "save:<text>", "read" or "remove";
// each prints one line ("saved true", "read <text>", "read none", "removed"). What the keychain
// tells a person goes to standard error, one line each.

#include <boost/asio.hpp>

#include <iostream>
#include <memory>
#include <string>

#include "jobs/credential_store.h"
#include "linux/secret_service_keychain.h"

namespace {

tovi::Task<void> runCalls(tovi::CredentialStore store, std::vector<std::string> calls) {
  for (const auto& call : calls) {
    if (call.rfind("save:", 0) == 0) {
      auto op = store.save(call.substr(5));
      bool saved = co_await std::move(op);
      std::cout << "saved " << (saved ? "true" : "false") << "\n";
    } else if (call == "read") {
      auto op = store.read();
      auto value = co_await std::move(op);
      std::cout << "read " << (value ? *value : std::string("none")) << "\n";
    } else if (call == "remove") {
      auto op = store.remove();
      co_await std::move(op);
      std::cout << "removed\n";
    } else {
      std::cout << "unknown call\n";
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  boost::asio::io_context io;
  tovi::CredentialStore store(std::make_shared<tovi::SecretServiceKeychain>(
      [](std::string_view line) { std::cerr << "keychain-probe: " << line << std::endl; }));
  std::vector<std::string> calls(argv + 1, argv + argc);
  tovi::spawnDetached(io.get_executor(), runCalls(store, calls));
  io.run();
  return 0;
}
