// Addresses from outside: page addresses the desktop tool reports, addresses the server asks to
// open, and "tovi-mac:" links, which any web page can open. Every helper must only ever return,
// and what they promise is checked: a pairing code is 43 base64url characters, a percent-encoded
// component decodes back whole, a connect address carries exactly its two query items, a wrapped
// page address is judged and placed as the address inside it, and a resolver's answer can only
// add reasons to block. The input is the address up to its first NUL byte; the bytes after it are
// a second text (a path to join, a computer name). The resolver answers the host itself, so no
// real name is looked up and the address rules judge the host as a resolved address too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/window_places.h"
#include "jobs/pairing.h"
#include "runner/blocked_sites.h"
#include "runner/private_network.h"
#include "support/url.h"

namespace {

const tovi::BlockedSites& shippedRule() {
  static const std::optional<tovi::BlockedSites> rule = [] {
    std::ifstream in(std::string(TOVI_RESOURCES_DIR) + "/blocked-sites.json", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return tovi::BlockedSites::init(text);
  }();
  if (!rule) std::abort();  // without the shipped rule the address checks would go untried
  return *rule;
}

bool isBase64Url(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Whether the text holds a wrapping scheme anywhere, in any case.
bool holdsWrapper(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view scheme : {"blob:", "filesystem:", "view-source:"}) {
    if (lower.find(scheme) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view address = input.substr(0, nul);
  const std::string second(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));

  (void)tovi::parseUrl(address);
  (void)tovi::parseAbsoluteUrl(address);
  (void)tovi::percentDecode(address);
  // An address the server asks to open is encoded, then parsed, as the action reader does.
  (void)tovi::parseAbsoluteUrl(tovi::percentEncodeInvalid(address));
  if (tovi::percentDecode(tovi::percentEncodeComponent(address)) != address) std::abort();
  (void)tovi::joinPath(address, second);

  if (auto code = tovi::pairingCode(address)) {
    if (code->size() != 43) std::abort();
    for (char c : *code) {
      if (!isBase64Url(c)) std::abort();
    }
  }
  // The base address comes from the settings and the name from the computer.
  static const tovi::PairingRequest request{"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"};
  if (auto connect = request.connectURL(address, second)) {
    auto parsed = tovi::parseAbsoluteUrl(*connect);
    const std::string query = "challenge=" + tovi::percentEncodeComponent(request.challenge()) + "&name=";
    if (!parsed || !parsed->query || !parsed->query->starts_with(query)) std::abort();
    if (parsed->query->find_first_of("&#?", query.size()) != std::string::npos) std::abort();
  }

  const std::optional<std::string> site = tovi::siteOf(address);
  const tovi::BlockedSites& rule = shippedRule();
  if (auto host = tovi::BlockedSites::host(address)) (void)tovi::privateHost(*host);
  (void)tovi::privateAddress(address);
  const tovi::Resolve itself = [](const std::string& host) { return std::vector<std::string>{host}; };
  const tovi::Resolve nothing = [](const std::string&) { return std::vector<std::string>{}; };
  const bool blocked = rule.blocks(address, itself);
  if (rule.blocks(address, nothing) && !blocked) std::abort();
  if (!holdsWrapper(address)) {
    const std::string wrapped = "blob:" + std::string(address);
    if (rule.blocks(wrapped, itself) != blocked) std::abort();
    if (tovi::siteOf(wrapped) != site) std::abort();
  }
  return 0;
}
