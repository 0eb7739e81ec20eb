#include "linux/secret_service_keychain.h"

#include <libsecret/secret.h>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "jobs/credential_store.h"
#include "kit/virtual_clock.h"

namespace tovi {
namespace {

using testing::VirtualClock;

// Runs the probe program with `environment` before it and gives what it printed.
std::string probe(const std::string& environment, const std::string& calls) {
  const std::string command = environment + " " TOVI_BIN_DIR "/tests/keychain-probe " + calls;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "cannot run the probe";
  std::string out;
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  ::pclose(pipe);
  return out;
}

TEST(SecretServiceKeychainTest, WithoutASecretServiceSavingFailsAndNothingIsStored) {
  // A session bus that does not exist; leak checks are off for the library's own start-up.
  const std::string noBus = "env DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus ASAN_OPTIONS=detect_leaks=0";
  const std::string out = probe(noBus, "save:token-1 read remove");
  EXPECT_EQ(out, "saved false\nread none\nremoved\n");
  // The person is told once, naming the Secret Service, however many calls fail in a row; the
  // credential is never in it.
  const std::string told = probe(noBus, "save:token-1 read remove 2>&1 >/dev/null");
  const std::string start =
      "keychain-probe: the Secret Service is not available (the app's keychain on Linux is the Secret Service): ";
  EXPECT_EQ(told.rfind(start, 0), 0u) << told;
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
  EXPECT_EQ(told.find("token-1"), std::string::npos) << told;
}

// How many items of the credential the Secret Service holds, asked over D-Bus without the store.
int itemCount() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return -1;
  }
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attributes, "{ss}", "service", "com.quorvel.mac");
  g_variant_builder_add(&attributes, "{ss}", "account", "credential");
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SearchItems",
      g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return -1;
  }
  GVariant* unlocked = g_variant_get_child_value(reply, 0);
  GVariant* locked = g_variant_get_child_value(reply, 1);
  int count = static_cast<int>(g_variant_n_children(unlocked) + g_variant_n_children(locked));
  g_variant_unref(unlocked);
  g_variant_unref(locked);
  g_variant_unref(reply);
  return count;
}

// Only inside scripts/with-secret-service: never against the keyring of the person running it.
TEST(SecretServiceKeychainTest, StoresReadsAndDeletesInARealSecretService) {
  const char* flag = std::getenv("TOVI_PRIVATE_SECRET_SERVICE");
  if (!flag || std::string(flag) != "1") GTEST_SKIP() << "needs scripts/with-secret-service";

  asio::io_context io;
  VirtualClock clock;
  auto keychain = std::make_shared<SecretServiceKeychain>();
  CredentialStore store(keychain);
  auto run = [&](auto task) { return clock.runTask(io, std::move(task)); };

  run(store.remove());
  EXPECT_EQ(run(store.read()), std::nullopt);
  EXPECT_TRUE(run(store.save("first-credential")));
  EXPECT_TRUE(run(store.save("second-credential")));
  EXPECT_EQ(itemCount(), 1);
  EXPECT_EQ(run(store.read()), "second-credential");
  EXPECT_EQ(keychain->find("com.quorvel.mac", "other"), std::nullopt);

  // Bytes that are not UTF-8 are kept as they are, and the store reads them as no credential.
  EXPECT_TRUE(keychain->add("com.quorvel.mac", "credential", std::string("\xff\x00\xfe", 3)));
  EXPECT_EQ(keychain->find("com.quorvel.mac", "credential"), std::string("\xff\x00\xfe", 3));
  EXPECT_EQ(run(store.read()), std::nullopt);

  run(store.remove());
  EXPECT_EQ(itemCount(), 0);
  EXPECT_EQ(run(store.read()), std::nullopt);
  run(store.remove());

  // Another process sees what this one stored.
  EXPECT_TRUE(run(store.save("shared-credential")));
  EXPECT_EQ(probe("env ASAN_OPTIONS=detect_leaks=0", "read remove read"), "read shared-credential\nremoved\nread none\n");
}

}  // namespace
}  // namespace tovi
