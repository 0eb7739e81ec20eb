#include "driver/window_places.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "support/json.h"
#include "support/unicode.h"
#include "support/url.h"

namespace tovi {
namespace {

struct Listed {
  std::string id;
  Rect frame;
};

bool fitsInt32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// CGRectMakeWithDictionaryRepresentation: all four numbers must be there.
std::optional<Rect> boundsRect(const Json& entry) {
  const Json* bounds = getObject(entry, "kCGWindowBounds");
  if (!bounds) return std::nullopt;
  auto x = getNumber(*bounds, "X");
  auto y = getNumber(*bounds, "Y");
  auto width = getNumber(*bounds, "Width");
  auto height = getNumber(*bounds, "Height");
  if (!x || !y || !width || !height) return std::nullopt;
  return Rect{*x, *y, *width, *height};
}

std::vector<Listed> windows(WindowServer& server, std::uint32_t options, const std::set<int>& pids) {
  std::vector<Listed> out;
  auto list = server.windowList(options, 0);
  if (!list) return out;
  for (const Json& entry : *list) {
    auto pid = getInt(entry, "kCGWindowOwnerPID");
    if (!pid || !fitsInt32(*pid) || !pids.count(static_cast<int>(*pid))) continue;
    auto layer = getInt(entry, "kCGWindowLayer");
    if (!layer || *layer != 0) continue;
    auto number = getInt(entry, "kCGWindowNumber");
    if (!number) continue;
    auto frame = boundsRect(entry);
    if (!frame) continue;
    out.push_back({"w-" + std::to_string(*number), *frame});
  }
  return out;
}

// CGRectGetMinX / MinY / Width / Height: a negative size counts from the other corner.
std::array<double, 4> normalised(const Rect& r) {
  return {std::min(r.x, r.x + r.width), std::min(r.y, r.y + r.height), std::abs(r.width), std::abs(r.height)};
}

bool startsWithAsciiNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string decimalPort(const std::string& digits) {
  auto first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

const std::set<std::string, std::less<>> blankPages = {"about:blank", "about:newtab", "about:home", "about:srcdoc",
                                                        "about:privatebrowsing"};
const std::set<std::string, std::less<>> pagesWithoutSite = {"file", "chrome", "edge", "brave",
                                                              "arc", "safari-resource", "favorites"};

}  // namespace

WindowPlaces windowPlaces(Workspace& workspace, WindowServer& windowServer, const std::string& bundleId) {
  auto found = workspace.processes(bundleId);
  const std::set<int> pids(found.begin(), found.end());
  auto front = workspace.frontmost();

  WindowPlaces places;
  for (auto& window : windows(windowServer, windowListExcludeDesktopElements, pids)) {
    places.frames.emplace(window.id, window.frame);  // the first of two same ids stays
  }
  for (auto& window :
       windows(windowServer, windowListOnScreenOnly | windowListExcludeDesktopElements, pids)) {
    places.onScreen.push_back(window.id);
  }
  places.appInFront = front && pids.count(front->pid) > 0;
  return places;
}

bool isSame(const Rect& a, const Rect& b) {
  auto na = normalised(a);
  auto nb = normalised(b);
  for (std::size_t i = 0; i < na.size(); ++i) {
    if (!(std::abs(na[i] - nb[i]) <= 1.0)) return false;  // a NaN difference is a mismatch
  }
  return true;
}

bool isRead(const WindowLook& look, const std::optional<std::string>& id, const WindowPlaces& places, bool inFront) {
  if (!id || !look.frame) return false;
  auto it = places.frames.find(*id);
  if (it == places.frames.end()) return false;
  if (!isSame(it->second, *look.frame)) return false;
  std::set<std::string> candidates;
  for (const auto& [candidate, frame] : places.frames) {
    if (isSame(frame, *look.frame)) candidates.insert(candidate);
  }
  if (candidates.size() == 1) return true;
  if (!inFront || !places.appInFront) return false;
  for (const auto& onScreen : places.onScreen) {
    if (candidates.count(onScreen)) return onScreen == *id;
  }
  return false;
}

std::optional<std::string> siteOf(std::string_view address) {
  for (int round = 0; round < 3; ++round) {
    bool dropped = false;
    for (std::string_view prefix : {"blob:", "filesystem:", "view-source:"}) {
      if (startsWithAsciiNoCase(address, prefix)) {
        address.remove_prefix(prefix.size());
        dropped = true;
        break;
      }
    }
    if (!dropped) break;
  }
  auto url = parseUrl(address);
  if (!url || url->scheme.empty()) return std::nullopt;
  const std::string& scheme = url->scheme;  // already lower-cased
  if (scheme == "http" || scheme == "https") {
    if (!url->host || url->host->empty()) return std::nullopt;
    // An IPv6 literal keeps its brackets, so the port stays apart from the address.
    const bool literal = url->hostKind == Url::HostKind::ipv6 || url->hostKind == Url::HostKind::ipvFuture;
    std::string site = scheme + "://" + (literal ? "[" + *url->host + "]" : *url->host);
    // GCC 12 -O3 false positive: "literal" + std::string&& inlines an insert at the front, which it
    // takes for a copy of more than the largest object can hold.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    if (url->port && !url->port->empty()) site += ":" + decimalPort(*url->port);
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
    return site;
  }
  if (scheme == "about") {
    std::string page = toLower(address);
    page = page.substr(0, page.find_first_of("?#"));
    if (blankPages.count(page)) return "about:";
    return std::nullopt;
  }
  if (pagesWithoutSite.count(scheme)) return scheme + ":";
  return std::nullopt;
}

bool Browsers::isOne(const std::string& lowercasedId, const std::function<bool()>& ask) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = known_.find(lowercasedId);
    if (it != known_.end()) return it->second;
  }
  // Asked outside the lock: the platform may be slow, and two askers both storing yes is harmless.
  if (!ask()) return false;
  std::lock_guard<std::mutex> hold(lock_);
  known_[lowercasedId] = true;
  return true;
}

bool opensWebPages(const std::string& bundleId, Workspace& workspace, Browsers& browsers) {
  const std::string id = toLower(bundleId);
  return browsers.isOne(id, [&workspace, &id] {
    for (const std::string& app : workspace.appsOpening("https://example.com/")) {
      if (toLower(app) == id) return true;
    }
    return false;
  });
}

}  // namespace tovi
