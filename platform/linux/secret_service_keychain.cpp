#include "secret_service_keychain.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace tovi {
namespace {

// The counterpart of a generic password: found by service and account.
const SecretSchema* schema() {
  static const SecretSchema value = {
      "com.quorvel.mac.GenericPassword",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &value;
}

// The caller only learns success or failure; a person learns from the report why, since the
// Secret Service stands in for the Keychain here and may simply be missing. Only the first
// failure after a success is told. Frees the error.
void settle(GError* error, const SecretServiceKeychain::Report& report, std::atomic<bool>& unavailable) {
  if (!error) {
    unavailable = false;
    return;
  }
  if (!unavailable.exchange(true) && report) {
    std::string line = "the Secret Service is not available (the app's keychain on Linux is the Secret Service)";
    if (error->message) line += std::string(": ") + error->message;
    report(line);
  }
  g_error_free(error);
}

}  // namespace

std::optional<std::string> SecretServiceKeychain::find(std::string_view service, std::string_view account) {
  const std::string s(service), a(account);
  GError* error = nullptr;
  SecretValue* value =
      secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
  settle(error, report_, unavailable_);
  if (!value) return std::nullopt;
  std::unique_ptr<SecretValue, decltype(&secret_value_unref)> held(value, &secret_value_unref);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  if (!bytes) return std::nullopt;
  return std::string(bytes, length);
}

bool SecretServiceKeychain::add(std::string_view service, std::string_view account, std::string_view data) {
  const std::string s(service), a(account);
  const std::string label = s;
  std::unique_ptr<SecretValue, decltype(&secret_value_unref)> value(
      secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream"), &secret_value_unref);
  GError* error = nullptr;
  gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                                      nullptr, &error, "service", s.c_str(), "account", a.c_str(),
                                                      nullptr);
  settle(error, report_, unavailable_);
  return stored == TRUE;
}

void SecretServiceKeychain::remove(std::string_view service, std::string_view account) {
  const std::string s(service), a(account);
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
  settle(error, report_, unavailable_);
}

}  // namespace tovi
