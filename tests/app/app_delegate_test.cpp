// The pause hot key test and the control socket's modifier names.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_delegate.h"
#include "control_commands.h"

namespace tovi::testing {
namespace {

TEST(AppDelegateTest, OnlyExactlyControlOptionCommandPeriodPauses) {
  using namespace modifierFlag;
  const std::uint64_t chord = control | option | command;
  struct Case {
    const char* name;
    std::uint64_t flags;
    std::optional<std::string> characters;
    bool pauses;
  };
  const Case cases[] = {
      {"the chord", chord, ".", true},
      {"device-dependent bits are ignored", chord | 0x0108, ".", true},
      {"caps lock", chord | capsLock, ".", false},
      {"shift", chord | shift, ".", false},
      {"the keypad's period", chord | numericPad, ".", false},
      {"function", chord | function, ".", false},
      {"without command", control | option, ".", false},
      {"another key", chord, ",", false},
      {"no characters", chord, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isPauseHotKey(KeyDown{c.flags, c.characters}), c.pauses);
  }
}

TEST(AppDelegateTest, HotKeyRequestsNameTheirModifiers) {
  EXPECT_EQ(modifierFlags(Json{"control", "option", "command"}),
            modifierFlag::control | modifierFlag::option | modifierFlag::command);
  EXPECT_EQ(modifierFlags(Json::array()), 0u);
  EXPECT_EQ(modifierFlags(Json{"control", "hyper"}), std::nullopt);
  EXPECT_EQ(modifierFlags(Json{"control", 3}), std::nullopt);
  EXPECT_EQ(modifierFlags(Json("control")), std::nullopt);
}

TEST(AppDelegateTest, TheUrlHandlerEntryQuotesTheClientsPath) {
  auto entry = urlHandlerEntry("/home/a b/Tovi.app/Contents/MacOS/tovictl");
  EXPECT_NE(entry.find("Exec=\"/home/a b/Tovi.app/Contents/MacOS/tovictl\" open-url %u\n"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/tovi-mac;\n"), std::string::npos);
  EXPECT_NE(urlHandlerEntry("/x/100%$/tovictl").find("Exec=\"/x/100%%\\\\$/tovictl\""), std::string::npos);
}

// The Exec key's arguments as a desktop reads them: the string escapes of the value first, then
// the quoting of each argument, then "%%" in an argument; nullopt where the entry breaks a rule.
std::optional<std::vector<std::string>> execArguments(const std::string& entry) {
  auto start = entry.find("\nExec=");
  if (start == std::string::npos) return std::nullopt;
  start += 6;
  const std::string raw = entry.substr(start, entry.find('\n', start) - start);
  std::string value;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      value += raw[i];
      continue;
    }
    if (++i == raw.size()) return std::nullopt;
    switch (raw[i]) {
      case 's': value += ' '; break;
      case 'n': value += '\n'; break;
      case 't': value += '\t'; break;
      case 'r': value += '\r'; break;
      case '\\': value += '\\'; break;
      default: return std::nullopt;
    }
  }
  std::vector<std::string> args;
  std::optional<std::string> arg;
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\') {
        if (++i == value.size() || std::string_view("\"`$\\").find(value[i]) == std::string_view::npos) {
          return std::nullopt;
        }
        *arg += value[i];
      } else {
        *arg += c;
      }
    } else if (c == ' ') {
      if (arg) args.push_back(*arg);
      arg.reset();
    } else if (c == '"') {
      if (arg) return std::nullopt;  // a quoted argument is quoted whole
      arg.emplace();
      quoted = true;
    } else if (std::string_view("\t\n'\\><~|&;$*?#()`").find(c) != std::string_view::npos) {
      return std::nullopt;  // reserved outside quotes
    } else {
      if (!arg) arg.emplace();
      *arg += c;
    }
  }
  if (quoted) return std::nullopt;
  if (arg) args.push_back(*arg);
  for (auto& a : args) {
    std::string plain;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') ++i;
      plain += a[i];
    }
    if (a != "%u") a = plain;
  }
  return args;
}

TEST(AppDelegateTest, TheUrlHandlerEntryGivesTheClientsPathBack) {
  const std::vector<std::string> paths = {
      "/home/a b/Tovi.app/Contents/MacOS/tovictl",
      R"(/home/a\b/$HOME/Tovi.app/Contents/MacOS/tovictl)",
      R"(/x/"q" `c` 100%/\\ $/tovictl)",
      "/x/line\nbreak\tand tab/tovictl",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    auto entry = urlHandlerEntry(path);
    EXPECT_EQ(std::count(entry.begin(), entry.end(), '\n'), 7);  // the path makes no line of its own
    EXPECT_EQ(execArguments(entry), (std::vector<std::string>{path, "open-url", "%u"}));
  }
  // One backslash in the path is four in the file; a dollar sign is two and the dollar.
  EXPECT_NE(urlHandlerEntry(R"(/a\b/$x/tovictl)").find(R"(Exec="/a\\\\b/\\$x/tovictl" open-url %u)"),
            std::string::npos);
}

}  // namespace
}  // namespace tovi::testing
