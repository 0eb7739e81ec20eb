/*
 * Checks how a display name is found: the PRETTY_HOSTNAME entry of a machine-info text if it gives
 * one, else the system's host name.
 */
#include "linux/host_computer_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "kit/temp_dir.h"

namespace tovi {
namespace {

TEST(HostComputerNameTest, PrettyHostNameFromMachineInfo) {
  struct Case {
    std::string text;
    std::optional<std::string> name;
  };
  // Quotes and backslash escapes are resolved, outer spaces trimmed and control characters
  // dropped: "Tab\tand\x01 control" loses its tab and \x01 and becomes "Taband control". An empty
  // value counts as no name.
  const std::vector<Case> cases = {
      {"PRETTY_HOSTNAME=\"Ann's Laptop\"\n", "Ann's Laptop"},
      {"# comment\nCHASSIS=laptop\nPRETTY_HOSTNAME='Büro \"PC\"'\n", "Büro \"PC\""},
      {"PRETTY_HOSTNAME=Plain\\ Name\n", "Plain Name"},
      {"PRETTY_HOSTNAME=\"Say \\\"hi\\\" \\$x\"\n", "Say \"hi\" $x"},
      {"PRETTY_HOSTNAME=\"  Spaced  \"\n", "Spaced"},
      {"PRETTY_HOSTNAME=\"Tab\tand\x01 control\"\n", "Taband control"},
      {"PRETTY_HOSTNAME=\"\"\n", std::nullopt},
      {"PRETTY_HOSTNAME=\n", std::nullopt},
      {"CHASSIS=laptop\n", std::nullopt},
      {"#PRETTY_HOSTNAME=Hidden\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(prettyHostName(c.text), c.name);
  }
}

TEST(HostComputerNameTest, ThePrettyNameElseTheHostName) {
  testing::TempDir temp;
  std::ofstream(temp / "machine-info") << "PRETTY_HOSTNAME=\"Ann's Laptop\"\n";
  EXPECT_EQ(HostComputerName(temp / "machine-info").localizedName(), "Ann's Laptop");

  // Zero-filled and passed one byte short, so the text stays terminated even if gethostname cuts
  // it off.
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(HostComputerName(temp / "missing").localizedName(), std::string(host));
  // The file now exists but has no pretty name, which must lead to the same fallback as a missing
  // file.
  std::ofstream(temp / "machine-info") << "CHASSIS=vm\n";
  EXPECT_EQ(HostComputerName(temp / "machine-info").localizedName(), std::string(host));
}

}  // namespace
}  // namespace tovi
