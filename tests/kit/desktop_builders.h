#pragma once
// Builders for what the desktop shows the runner: element trees in the desktop tool's keys,
// window looks (with pages for browsers), window-server places and tool reads.
//
//   json tree = Element("window").name("Inbox").children({
//       Element("textfield").name("Title").ref("@w1:e2").value("Milk").states({"focused"}),
//       Element("button").name("Add").ref("@w1:e3")});
//   WindowLook look = frontLook("win-1");                      // a focused front window
//   WindowLook page = pageLook({"https://example.com/a"});      // the same, showing a page
//   look.focusInPage = true;                                    // then set any field by hand

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/desktop_driver.h"

namespace tovi::testing {

// One node of a tool tree; converts to its JSON.
class Element {
 public:
  explicit Element(std::string role) : json_{{"role", std::move(role)}} {}
  Element& name(std::string text) { return set("name", std::move(text)); }
  Element& value(std::string text) { return set("value", std::move(text)); }
  Element& description(std::string text) { return set("description", std::move(text)); }
  Element& ref(std::string ref) { return set("ref_id", std::move(ref)); }
  Element& states(std::vector<std::string> states) { return set("states", std::move(states)); }
  Element& children(std::vector<nlohmann::json> children) { return set("children", std::move(children)); }
  // Any other key, or a value of a type the tool should not send.
  Element& set(const std::string& key, nlohmann::json value) {
    json_[key] = std::move(value);
    return *this;
  }
  operator nlohmann::json() const { return json_; }  // NOLINT: an element is its JSON
  const nlohmann::json& json() const { return json_; }

 private:
  nlohmann::json json_;
};

// An opaque element identity ("win-1", "field-2"); equal ids are the same element.
AnyElement elementId(std::string id);

inline constexpr Rect windowFrame{100, 80, 800, 600};

// The app's front window `window`, titled the same, framed at windowFrame, with the keyboard
// in it and the focus on the element "<window>:focus", a text field labelled nothing.
WindowLook frontLook(std::string window = "win-1");
// The same window, showing these page addresses.
WindowLook pageLook(std::vector<std::string> pages, std::string window = "win-1");
// The window server's list: every frame by its window id ("w-1"), all on screen in this order.
WindowPlaces placesOf(std::vector<std::pair<std::string, Rect>> frames, bool appInFront = true);
// A tool read of window `id`.
AgentSnapshot treeRead(nlohmann::json root, std::optional<std::string> window = std::nullopt, std::string id = "w-1",
                       bool complete = true);

}  // namespace tovi::testing
