#include "jobs/defaults.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <boost/asio/post.hpp>

#include "support/json.h"

namespace tovi {

std::optional<bool> Defaults::getBool(std::string_view key) const {
  auto v = value(key);
  return v ? asBool(*v) : std::nullopt;
}

std::optional<std::string> Defaults::getString(std::string_view key) const {
  auto v = value(key);
  return v ? asString(*v) : std::nullopt;
}

std::optional<std::vector<std::string>> Defaults::getStrings(std::string_view key) const {
  auto v = value(key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    auto s = asString(item);
    if (!s) return std::nullopt;
    out.push_back(std::move(*s));
  }
  return out;
}

bool Defaults::set(const std::vector<Change>& changes) {
  stage(changes);
  return save();
}

bool Defaults::setValue(std::string_view key, const Json& value) { return set({{std::string(key), value}}); }

bool Defaults::remove(std::string_view key) { return set({{std::string(key), std::nullopt}}); }

bool Defaults::setBool(std::string_view key, bool value) { return setValue(key, Json(value)); }

bool Defaults::setString(std::string_view key, std::string_view value) {
  return setValue(key, Json(std::string(value)));
}

bool Defaults::setStrings(std::string_view key, const std::vector<std::string>& value) {
  return setValue(key, Json(value));
}

Task<bool> writeDefaults(std::shared_ptr<Defaults> store, std::vector<Defaults::Change> changes) {
  try {
    store->stage(changes);
    auto op = offload([store] { return store->save(); });
    bool saved = co_await std::move(op);
    co_return saved;
  } catch (...) {
  }
  co_return false;
}

std::shared_ptr<RetryingDefaults> RetryingDefaults::make(std::shared_ptr<Defaults> store, Executor main, Clock& clock) {
  return std::make_shared<RetryingDefaults>(Private{}, std::move(store), std::move(main), clock);
}

RetryingDefaults::RetryingDefaults(Private, std::shared_ptr<Defaults> store, Executor main, Clock& clock)
    : store_(std::move(store)), main_(std::move(main)), clock_(clock) {}

bool RetryingDefaults::save() {
  if (store_->save()) return true;
  ++failures_;
  asio::post(main_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->retry();
  });
  return false;
}

void RetryingDefaults::stop() {
  stopped_ = true;
  task_.cancel();
}

void RetryingDefaults::retry() {
  if (stopped_ || retrying_) return;
  retrying_ = true;
  task_ = spawnCancellable(main_, retrying(weak_from_this(), store_, &clock_));
}

// Ends only on a save that worked with no failure counted meanwhile: a save that failed while
// this one was out may hold a later change, and its own call to retry() finds this loop running.
Task<void> RetryingDefaults::retrying(std::weak_ptr<RetryingDefaults> weak, std::shared_ptr<Defaults> store,
                                      Clock* clock) {
  for (Duration pause = firstPause;; pause = std::min(pause * 2, longestPause)) {
    auto sleeping = clock->sleep(pause);
    co_await std::move(sleeping);
    auto cancelled = isCancelled();
    if (co_await std::move(cancelled)) co_return;
    auto before = weak.lock();
    if (!before) co_return;
    const std::uint64_t failures = before->failures_;
    before.reset();
    auto op = offload([store] { return store->save(); });
    bool saved = co_await std::move(op);
    auto self = weak.lock();
    if (!self || self->stopped_) co_return;
    if (saved && self->failures_ == failures) {
      self->retrying_ = false;
      co_return;
    }
  }
}

}  // namespace tovi
