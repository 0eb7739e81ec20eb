#include "apps_picker.h"

#include <boost/asio/post.hpp>

#include <algorithm>

#include "app_model.h"
#include "view_texts.h"

namespace tovi {

AppsPicker::AppsPicker(std::shared_ptr<AppModel> model, Executor executor) : model_(std::move(model)) {
  // Events come on whatever thread noticed them; the counter is the main actor's.
  std::weak_ptr<Counter> counter = counter_;
  subscription_ = model_->deps().workspace->observe([counter, executor](const WorkspaceEvent&) {
    asio::post(executor, [counter] {
      if (auto c = counter.lock()) ++c->appsChanged;
    });
  });
}

PickerState AppsPicker::state() const {
  PickerState state;
  state.everyApp = model_->everyApp();
  state.allowed = model_->allowed();
  if (!state.everyApp) state.apps = model_->choosableApps();
  return state;
}

std::string AppsPicker::text() const { return renderRows({}, rows()); }

PressResult AppsPicker::press(std::string_view row, std::optional<bool> value) {
  return pressRow(rows(), row, value, [this](const std::string& id, std::optional<bool> v) { apply(id, v); });
}

bool AppsPicker::apply(const std::string& id, std::optional<bool> value) {
  if (id == everyAppRow) {
    model_->setEveryApp(value.value_or(false));
    return true;
  }
  if (id.starts_with(appRowPrefix)) {
    model_->setAllowed(id.substr(appRowPrefix.size()), value.value_or(false));
    return true;
  }
  return false;
}

}  // namespace tovi
