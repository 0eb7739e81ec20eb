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

void Defaults::setBool(std::string_view key, bool value) { setValue(key, Json(value)); }

void Defaults::setString(std::string_view key, std::string_view value) { setValue(key, Json(std::string(value))); }

void Defaults::setStrings(std::string_view key, const std::vector<std::string>& value) { setValue(key, Json(value)); }

}  // namespace tovi
