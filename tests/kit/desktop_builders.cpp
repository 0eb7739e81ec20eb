/*
 * Builds matching desktop values for driver scripts: a front window's look, a page look made from
 * it, window places and a tree read. Callers may change the returned fields afterwards.
 */
#include "kit/desktop_builders.h"

namespace tovi::testing {

AnyElement elementId(std::string id) { return AnyElement(std::move(id)); }

WindowLook frontLook(std::string window) {
  WindowLook look{.window = elementId(window)};
  look.title = window;
  // Derived from the window's name, so "win-1" gives "win-1:focus" and two differently named
  // windows never share a focus.
  look.focused = elementId(window + ":focus");
  look.frame = windowFrame;
  look.hasKeyboard = true;
  look.focusLabels = std::vector<std::string>{};
  look.focusOwnLabels = std::vector<std::string>{};
  look.focusRole = "AXTextField";
  return look;
}

WindowLook pageLook(std::vector<std::string> pages, std::string window) {
  WindowLook look = frontLook(std::move(window));
  look.pages = std::move(pages);
  return look;
}

WindowPlaces placesOf(std::vector<std::pair<std::string, Rect>> frames, bool appInFront) {
  WindowPlaces places;
  // Each id goes into both containers, so a listed window has a frame and counts as on screen.
  for (auto& [id, frame] : frames) {
    places.frames.emplace(id, frame);
    places.onScreen.push_back(id);
  }
  places.appInFront = appInFront;
  return places;
}

AgentSnapshot treeRead(nlohmann::json root, std::optional<std::string> window, std::string id, bool complete) {
  return AgentSnapshot::Tree{std::move(window), std::move(root), complete, std::move(id)};
}

}  // namespace tovi::testing
