#pragma once
// SHA-256, Base64 and random bytes (OpenSSL underneath). Every OpenSSL return value is checked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

using Bytes = std::vector<std::uint8_t>;

// SHA-256 of the bytes of `data`.
Bytes sha256(std::string_view data);
// Lowercase hexadecimal.
std::string toHex(const Bytes& bytes);
// Standard Base64 with padding.
std::string base64(const Bytes& bytes);
// Base64 with the URL alphabet ("-" and "_") and no padding.
std::string base64Url(const Bytes& bytes);
// Cryptographically strong random bytes; nullopt when the source fails (never a weaker fallback).
std::optional<Bytes> randomBytes(std::size_t count);

}  // namespace tovi
