#pragma once
// A runner rig whose browser shows a shop page with fields and lists, already read, so that the
// runner knows its elements; and the driver's key events, for "nothing was typed" checks.
//
//   PageRig rig;                                        // Safari shows the page, read once
//   rig.driver->values.then(PageRig::nameRef, "hello");    // script the field
//   auto outcome = rig.run(RunnerAccess::typeInPage(rig.runner(), rig.safari, PageRig::nameRef, "x", false));
//   EXPECT_TRUE(rig.keyEventsFrom(mark).empty());

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "kit/desktop_builders.h"
#include "kit/runner_access.h"
#include "kit/runner_rig.h"

namespace tovi::testing {

inline const DriverOutcome ok = DriverOutcome::Ok{};
inline const DriverOutcome unknown = DriverOutcome::Unknown{};
inline DriverOutcome failed(std::string_view text) { return DriverOutcome::Failed{std::string(text)}; }

struct PageRig : RunnerRig {
  // Inside the page.
  static constexpr const char* nameRef = "@w1:e3";     // textfield
  static constexpr const char* notesRef = "@w1:e4";    // textarea
  static constexpr const char* cityRef = "@w1:e5";     // editable combobox
  static constexpr const char* stateRef = "@w1:e6";    // read-only combobox
  static constexpr const char* countryRef = "@w1:e7";  // popupbutton
  static constexpr const char* buyRef = "@w1:e8";      // button
  // The browser's own address bar, outside the page.
  static constexpr const char* addressRef = "@w1:e9";

  static inline const std::string shop = "https://shop.example/order";

  static nlohmann::json shopTree() {
    return Element("window").name("Shop").children({
        Element("webarea").name("Shop").ref("@w1:e2").children({
            Element("textfield").name("Full name").ref(nameRef).value("hello"),
            Element("textarea").name("Notes").ref(notesRef),
            Element("combobox").name("City").ref(cityRef),
            Element("combobox").name("State").ref(stateRef).states({"readonly"}),
            Element("popupbutton").name("Country").ref(countryRef),
            Element("button").name("Buy").ref(buyRef),
        }),
        Element("textfield").name("Address").ref(addressRef).value("shop.example/order"),
    });
  }

  // The front window with the keyboard in the page, on the element "win-1:focus".
  static WindowLook inPage() {
    WindowLook look = pageLook({shop});
    look.focusInPage = true;
    return look;
  }

  PageRig() {
    driver->showWindow(safari, inPage(), shopTree());
    auto read = RunnerAccess::read(runner(), safari, ReadView{}, std::nullopt);
    run(std::move(read));
    driver->keyboards.always("*", true);
    driver->calls.clear();
  }

  // From now on every look of Safari answers `look`.
  void looksFromNowOn(const WindowLook& look) { driver->looks.clear(safari.bundleId).always(safari.bundleId, {look}); }

  // The key events (typeKeys and press) among the driver's calls from `from` on.
  std::vector<std::string> keyEventsFrom(std::size_t from = 0) const {
    std::vector<std::string> out;
    for (std::size_t i = from; i < driver->calls.size(); ++i) {
      const DriverCall& call = driver->calls[i];
      if (call.op == "typeKeys" || call.op == "press") out.push_back(call.line());
    }
    return out;
  }
};

}  // namespace tovi::testing
