#include "jobs/defaults.h"

#include <nlohmann/json.hpp>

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

}  // namespace tovi
