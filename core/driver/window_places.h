#pragma once
// Where an app's windows lie (the window server's list), whether the tool's read window is the
// one a look was about, the site of a web page address, and whether an app is a web browser.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "driver/desktop_driver.h"
#include "driver/window_server.h"
#include "driver/workspace.h"

namespace tovi {

// The app's layer-0 windows: frames of all of them, ids of those on screen front to back, and
// whether the app is in front. Synchronous.
WindowPlaces windowPlaces(Workspace& workspace, WindowServer& windowServer, const std::string& bundleId);

// Two frames the same within a point on each side.
bool isSame(const Rect& a, const Rect& b);

// Whether the window the tool read (`id`) is the one the look was about, matched by frame.
// `inFront`: the look is of the app's front window.
bool isRead(const WindowLook& look, const std::optional<std::string>& id, const WindowPlaces& places, bool inFront);

// The site of a web page address ("https://host:port", "about:", "file:", ...), or nothing.
std::optional<std::string> siteOf(std::string_view address);

// Which apps were found to be browsers. Only yes is remembered, so a no is asked again.
class Browsers {
 public:
  bool isOne(const std::string& lowercasedId, const std::function<bool()>& ask);

 private:
  std::mutex lock_;
  std::map<std::string, bool> known_;
};

// Whether the app is among those the system lists as able to open an https address. Safe from
// any thread.
bool opensWebPages(const std::string& bundleId, Workspace& workspace, Browsers& browsers);

}  // namespace tovi
