#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/temp_dir.h"
#include "runner/blocked_apps.h"
#include "runner/blocked_sites.h"
#include "runner/flatten.h"
#include "runner/secret_labels.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;

// The bytes of a file, or nothing when it cannot be read.
std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

template <class Rules>
std::optional<Rules> load(const fs::path& path) {
  std::optional<std::string> data = readFile(path);
  return data ? Rules::init(*data) : std::nullopt;
}

const fs::path resources = TOVI_RESOURCES_DIR;

TEST(RuleFilesTest, ShippedBlockedApps) {
  auto apps = load<BlockedApps>(resources / "blocked-apps.json");
  ASSERT_TRUE(apps);
  for (const char* id : {"com.apple.Terminal", "com.googlecode.iterm2", "dev.warp.Warp-Stable", "com.apple.systempreferences",
                         "com.apple.keychainaccess", "com.apple.Passwords", "com.apple.dt.Xcode", "com.microsoft.VSCode",
                         "com.jetbrains.intellij", "com.sublimetext.4", "com.1password.1password",
                         "com.bitwarden.desktop", "com.ledger.live"}) {
    EXPECT_TRUE(apps->contains(id)) << id;
  }
  for (const char* id : {"com.apple.Notes", "com.apple.reminders", "com.apple.Safari", "com.apple.mail"}) {
    EXPECT_FALSE(apps->contains(id)) << id;
  }
}

TEST(RuleFilesTest, ShippedBlockedSites) {
  auto sites = load<BlockedSites>(resources / "blocked-sites.json");
  ASSERT_TRUE(sites);
  auto nowhere = [](const std::string&) { return std::vector<std::string>{}; };
  for (const char* address : {"https://www.chase.com/", "secure.bankofamerica.com", "https://client.schwab.com",
                              "https://www.fidelity.com", "https://www.coinbase.com/", "https://www.binance.com",
                              "https://www.paypal.com", "https://online.firstbank.example", "mycreditunion.example",
                              "https://crypto-news.example", "http://192.168.1.1/"}) {
    EXPECT_TRUE(sites->blocks(address, nowhere)) << address;
  }
  for (const char* address : {"https://example.com/", "https://www.apple.com", "https://stackexchange.com"}) {
    EXPECT_FALSE(sites->blocks(address, nowhere)) << address;
  }
}

TEST(RuleFilesTest, ShippedSecretLabels) {
  auto labels = load<SecretLabels>(resources / "secret-labels.json");
  ASSERT_TRUE(labels);
  for (const char* label : {"Password", "Confirm password", "passwordField", "One-time code", "verificationCode",
                            "Enter the 6-digit security code", "Card number", "cardNumber", "CVV", "CVC:", "PIN",
                            "PIN code", "Expiration date", "Recovery phrase", "API key", "Passcode", "2FA code"}) {
    EXPECT_TRUE(labels->contains(label)) << label;
  }
  for (const char* label : {"Username", "Email", "Search", "Passport", "Zip code", "Promo code", "Name", "Spin",
                            "Pinned items", "Subject", "Message"}) {
    EXPECT_FALSE(labels->contains(label)) << label;
  }
}

TEST(RuleFilesTest, MissingOrDamagedFilesLeaveNoRules) {
  testing::TempDir dir;
  EXPECT_FALSE(load<BlockedApps>(dir / "blocked-apps.json"));
  EXPECT_FALSE(load<BlockedSites>(dir / "blocked-sites.json"));
  EXPECT_FALSE(load<SecretLabels>(dir / "secret-labels.json"));

  // A file cut short is rejected whole.
  for (const char* name : {"blocked-apps.json", "blocked-sites.json", "secret-labels.json"}) {
    std::string data = *readFile(resources / name);
    std::ofstream(dir / name, std::ios::binary) << data.substr(0, data.size() / 2);
  }
  EXPECT_FALSE(load<BlockedApps>(dir / "blocked-apps.json"));
  EXPECT_FALSE(load<BlockedSites>(dir / "blocked-sites.json"));
  EXPECT_FALSE(load<SecretLabels>(dir / "secret-labels.json"));

  // Without labels every named field is secret and no named element's value is shown.
  std::optional<SecretLabels> none = load<SecretLabels>(dir / "secret-labels.json");
  EXPECT_TRUE(isSecret(MacNode{.role = "textfield", .name = "Search"}, none));
  nlohmann::json root = {{"role", "textfield"}, {"name", "Search"}, {"value", "milk"}};
  MacSnapshot s = flatten(none, root, {"com.apple.Notes", "Notes"}, std::nullopt, true, std::nullopt, std::nullopt,
                          [](const std::string&) {}, [](const std::string&) {});
  ASSERT_EQ(s.nodes.size(), 1u);
  EXPECT_FALSE(s.nodes[0].value);
}

}  // namespace
}  // namespace tovi
