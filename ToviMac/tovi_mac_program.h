#pragma once
// What tovi-mac decides before its model exists: its command line, its help, whether the home
// folder allows a start, where its live desktop lives, and the lines it writes to standard error.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

struct ProgramArguments {
  enum class Ask { run, help, refused };
  Ask ask = Ask::run;
  std::string error;  // with `refused`: one line naming what was refused
};

// The arguments after the program's name: none runs the app, "--help" (or "-h") asks for the
// help; anything else is refused.
ProgramArguments readArguments(const std::vector<std::string>& args);

// What the program is and how to use it.
std::string_view programHelp();

// Why the app cannot start with this HOME (unset, empty or not an absolute path); nothing when it
// can. The file rules stand on a real home folder.
std::optional<std::string> homeFault(const char* home);

// The folder of the live simulated desktop in the app's data folder.
std::filesystem::path liveWorldFolder(const std::filesystem::path& dataFolder);

// The line that says the app has started and where everything it uses is.
std::string startLine(const std::filesystem::path& bundle, std::string_view server,
                      const std::filesystem::path& socket, const std::filesystem::path& world);

// Writes "tovi-mac: <line>" and a line feed to standard error in one write, so lines told from
// several threads never mix. Never give it a credential, a typed text or window contents.
void tellPerson(std::string_view line);

}  // namespace tovi
