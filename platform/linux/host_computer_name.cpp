/*
 * Finds a name for the computer. The machine-info text is read whole, and its last PRETTY_HOSTNAME
 * assignment is unquoted and cleaned; when that leaves nothing, or the file cannot be read, the
 * system's host name goes through the same cleaning.
 */
#include "linux/host_computer_name.h"

#include <limits.h>
#include <unistd.h>

#include <sstream>

#include "linux/files.h"
#include "support/unicode.h"

namespace tovi {
namespace {

// A name fit to show: valid UTF-8, no control characters, no spaces around it.
std::optional<std::string> shown(const std::string& text) {
  std::string name;
  // The bytes are taken as unsigned so that those of multi-byte characters (0x80 and up) pass the
  // 0x20 test; as negative chars they would be dropped.
  for (unsigned char c : validUtf8(text)) {
    if (c >= 0x20 && c != 0x7f) name += static_cast<char>(c);
  }
  auto begin = name.find_first_not_of(' ');
  if (begin == std::string::npos) return std::nullopt;
  return name.substr(begin, name.find_last_not_of(' ') - begin + 1);
}

// One shell-style value: double quotes (with backslash escapes), single quotes, or bare words
// with backslash escapes; a bare "#" after a space starts a comment.
std::string unquote(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '"') {
      for (++i; i < value.size() && value[i] != '"'; ++i) {
        // Within double quotes a backslash is dropped only before a double quote, backslash,
        // backtick or dollar sign; in "a\nb" it stays.
        if (value[i] == '\\' && i + 1 < value.size() && std::string("\"\\`$").find(value[i + 1]) != std::string::npos) ++i;
        out += value[i];
      }
    } else if (c == '\'') {
      for (++i; i < value.size() && value[i] != '\''; ++i) out += value[i];
    } else if (c == '\\' && i + 1 < value.size()) {
      out += value[++i];
    } else if (c == '#' && (i == 0 || value[i - 1] == ' ')) {
      // For the value "My PC" # desk, the result so far is the name and one space, which shown()
      // later trims.
      break;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> prettyHostName(const std::string& machineInfo) {
  std::istringstream lines(machineInfo);
  std::string line;
  std::optional<std::string> found;
  while (std::getline(lines, line)) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#' || line[start] == ';') continue;
    auto eq = line.find('=', start);
    if (eq == std::string::npos) continue;
    auto key = line.substr(start, eq - start);
    key.erase(key.find_last_not_of(" \t") + 1);
    if (key != "PRETTY_HOSTNAME") continue;
    auto value = line.substr(eq + 1);
    auto first = value.find_first_not_of(" \t");
    // A later assignment replaces an earlier one, even with an empty value, which shown() then
    // turns into nothing.
    found = first == std::string::npos ? "" : unquote(value.substr(first));
  }
  return found ? shown(*found) : std::nullopt;
}

HostComputerName::HostComputerName(std::filesystem::path machineInfo) : machineInfo_(std::move(machineInfo)) {}

std::optional<std::string> HostComputerName::localizedName() {
  if (auto text = readWhole(machineInfo_)) {
    if (auto pretty = prettyHostName(*text)) return pretty;
  }
  // The buffer is zero-filled and its last byte is kept from gethostname, so even a name cut short
  // ends in a zero.
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return std::nullopt;
  return shown(host);
}

}  // namespace tovi
