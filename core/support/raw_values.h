#pragma once
// Enumerations whose cases travel as fixed texts: one table of (case, text) pairs per enumeration.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace tovi {

template <class E, std::size_t N>
using RawValues = std::array<std::pair<E, std::string_view>, N>;

// The text of a case; every case is in the table, so the fallback is never reached.
template <class E, std::size_t N>
constexpr std::string_view rawOf(const RawValues<E, N>& table, E value) {
  for (const auto& [v, raw] : table) {
    if (v == value) return raw;
  }
  return table[0].second;
}

// The case of exactly this text; nullopt for any other.
template <class E, std::size_t N>
constexpr std::optional<E> valueOf(const RawValues<E, N>& table, std::string_view raw) {
  for (const auto& [v, text] : table) {
    if (text == raw) return v;
  }
  return std::nullopt;
}

}  // namespace tovi
