#pragma once
// The apps picker: "Allow every app", its caption and, while not every app is allowed, one switch
// per choosable app in a list 24 points a row high (at most 264). Its rows continue the stack of
// the view that holds it (the menu's connected section, the setup window's apps step). While it
// is shown it counts the workspace's launch and quit events, and its list is taken afresh from
// the model each time its rows are built.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver/workspace.h"
#include "runner/running_app.h"
#include "support/async.h"
#include "view_rows.h"

namespace tovi {

class AppModel;

// What the picker shows.
struct PickerState {
  bool everyApp = false;
  std::set<std::string> allowed;
  std::vector<RunningApp> apps;  // the choosable apps, in list order; empty while every app is allowed
};

// 24 points per app, at most 264 (eleven rows show before it scrolls); 0 when empty.
double pickerListHeight(std::size_t apps);

std::vector<ViewRow> pickerRows(const PickerState& state);

inline constexpr std::string_view everyAppRow = "every-app";
inline constexpr std::string_view appRowPrefix = "app:";  // + bundle id

class AppsPicker {
 public:
  // Shown from now until destroyed: subscribes to the model's workspace for launch and quit
  // events, which count on `executor`.
  AppsPicker(std::shared_ptr<AppModel> model, Executor executor);
  AppsPicker(const AppsPicker&) = delete;
  AppsPicker& operator=(const AppsPicker&) = delete;

  // The change counter: launch and quit events seen while shown, from 0.
  int appsChanged() const { return counter_->appsChanged; }

  PickerState state() const;
  std::vector<ViewRow> rows() const { return pickerRows(state()); }
  std::string text() const;
  PressResult press(std::string_view row, std::optional<bool> value);
  // Carries out a press of one of the picker's rows; false when `id` is none of them.
  bool apply(const std::string& id, std::optional<bool> value);

 private:
  struct Counter {
    int appsChanged = 0;
  };
  std::shared_ptr<AppModel> model_;
  std::shared_ptr<Counter> counter_ = std::make_shared<Counter>();
  WorkspaceSubscription subscription_;
};

}  // namespace tovi
