#pragma once
// What the batch tests run against: a Notes window and a Safari page, each with ordinary and
// secret fields, on the runner rig, with a caller whose closures the tests steer.

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/batch_caller.h"
#include "kit/desktop_builders.h"
#include "kit/result_print.h"
#include "kit/runner_access.h"
#include "kit/runner_rig.h"
#include "runner/command_runner.h"
#include "runner/runner_texts.h"

namespace tovi::testing {

inline const std::string shopPage = "https://shop.example/milk";
inline const std::string bankPage = "https://www.bank.test/login";

// Notes: a title field, a button, a field labelled as a password, a field marked "secure", and a
// field whose label sits on its group (so only its withheld value tells it is secret).
inline nlohmann::json notesTree() {
  return Element("window").name("Notes").children({
      Element("textfield").name("Title").ref("@w1:e2").value("Milk"),
      Element("button").name("Add").ref("@w1:e3"),
      Element("textfield").name("Password").ref("@w1:e4").value("hunter2"),
      Element("textfield").name("Note").ref("@w1:e5").value("s3cret").states({"secure"}),
      Element("group").name("Card number").children({Element("textfield").ref("@w1:e6").value("4111111111111111")}),
  });
}

// Safari: the page's web area with a search field, a button, a password field and a frame
// field, and the address bar outside the page.
inline nlohmann::json shopTree() {
  return Element("window").name("Shop").children({
      Element("webarea").name("Shop").ref("@w1:e2").children({
          Element("textfield").name("Search").ref("@w1:e3").value("milk"),
          Element("button").name("Buy milk").ref("@w1:e4"),
          Element("textfield").name("Password").ref("@w1:e6").value("hunter2"),
      }),
      Element("textfield").name("Address").ref("@w1:e5").value("shop.example/milk"),
  });
}

inline MacResult failedWith(int index, std::string_view text, std::optional<MacSnapshot> snapshot = std::nullopt) {
  return MacResult::Failed{index, std::string(text), std::move(snapshot)};
}

struct BatchScene {
  RunnerRig rig;
  BatchCaller caller;

  BatchScene() {
    caller->running = {rig.notes, rig.safari};
    rig.driver->showWindow(rig.notes, frontLook(), notesTree());
    WindowLook page = pageLook({shopPage});
    page.focusInPage = true;
    rig.driver->showWindow(rig.safari, page, shopTree());
  }

  std::shared_ptr<CommandRunner> runner() { return rig.runner(); }
  MacResult run(std::vector<MacAction> steps) { return rig.run(caller.run(runner(), std::move(steps))); }
  std::optional<MacSnapshot> latest(const std::string& id) {
    return RunnerAccess::latestSnapshot(*runner(), id);
  }
  std::optional<bool> mark(const std::string& id) {
    auto& marks = RunnerAccess::onBlockedSite(*runner());
    auto it = marks.find(id);
    return it == marks.end() ? std::nullopt : std::optional(it->second);
  }
  // Forgets the calls so far, so that a test sees only the batch under test.
  void clearLog() { rig.driver->calls.clear(); }
};

// The look the app gives from now on, `look` otherwise: the keyboard on an element of the
// platform's `role` with its own labels `own`, among `labels` (no role: nothing holds the keyboard).
inline void keyboardOn(FakeDriver& driver, const RunningApp& app, std::optional<std::string> role,
                       std::vector<std::string> own = {}, std::vector<std::string> labels = {},
                       WindowLook look = frontLook()) {
  if (!role) look.focused.reset();
  look.focusRole = std::move(role);
  look.focusOwnLabels = own;
  labels.insert(labels.begin(), own.begin(), own.end());
  look.focusLabels = std::move(labels);
  driver.looks.clear(app.bundleId).always(app.bundleId, {look});
}

inline MacAction readNotes(ReadView view = {}) { return MacAction::ReadApp{"com.apple.Notes", std::move(view)}; }
inline MacAction readSafari(ReadView view = {}) { return MacAction::ReadApp{"com.apple.Safari", std::move(view)}; }

}  // namespace tovi::testing
