/*
 * Pins down what is checked before the app runs: readArguments turns the command line into an Ask
 * and an error text, and homeFault gives a sentence for an unusable HOME or nullopt for a usable
 * one.
 */
#include "tovi_mac_program.h"

#include <gtest/gtest.h>

namespace tovi {
namespace {

using Ask = ProgramArguments::Ask;

TEST(ToviMacProgramTest, OnlyNothingOrHelpIsAccepted) {
  struct Case {
    std::vector<std::string> args;
    Ask ask;
    std::string error;
  };
  // The refused cases share this ending. An unknown argument is judged by the first word, so
  // {"run", "--help"} is refused for "run" and gets no help.
  const std::string how = " (tovi-mac --help says how to use it)";
  const std::vector<Case> cases = {
      {{}, Ask::run, ""},
      {{"--help"}, Ask::help, ""},
      {{"-h"}, Ask::help, ""},
      {{"--help", "menu"}, Ask::refused, "--help takes nothing after it" + how},
      {{"--version"}, Ask::refused, "unknown argument \"--version\"" + how},
      {{"run", "--help"}, Ask::refused, "unknown argument \"run\"" + how},
      {{""}, Ask::refused, "unknown argument \"\"" + how},
      // Shown on one line, whatever it holds.
      {{"a\nb\x1b[31m"}, Ask::refused, "unknown argument \"a\\nb\\u001b[31m\"" + how},
  };
  for (const auto& c : cases) {
    auto read = readArguments(c.args);
    EXPECT_EQ(read.ask, c.ask) << ::testing::PrintToString(c.args);
    EXPECT_EQ(read.error, c.error) << ::testing::PrintToString(c.args);
  }
}

TEST(ToviMacProgramTest, TheAppStartsOnlyWithAnAbsoluteHome) {
  const std::string why = "Tovi can't start without a home folder: ";
  EXPECT_EQ(homeFault(nullptr), why + "HOME is not set.");
  EXPECT_EQ(homeFault(""), why + "HOME is empty.");
  EXPECT_EQ(homeFault("home/ada"), why + "HOME is not an absolute path (home/ada).");
  EXPECT_EQ(homeFault("./ada"), why + "HOME is not an absolute path (./ada).");
  EXPECT_EQ(homeFault("/home/ada"), std::nullopt);
}

}  // namespace
}  // namespace tovi
