/*
 * Writes, reads and removes the autostart entry of one application, and derives the login item's
 * status from the file each time instead of remembering it. registerItem builds the Exec value
 * with execLine; status parses the entry with readEntry, turns that value back into a path with
 * execProgram and compares it with the executable. The two Exec functions therefore have to stay
 * exact inverses: a path that changes on the way through would make a registered item read as not
 * registered.
 */
#include "linux/xdg_login_item.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <system_error>

#include "linux/files.h"

namespace tovi {
namespace {

bool hasControl(const std::string& text) {
  // unsigned char matters: where char is signed, the bytes of non-ASCII UTF-8 text are negative
  // and would count as below 0x20.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// The escapes of a string value: a backslash doubled (the other escapes are for characters that
// never reach here).
std::string escapeString(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The reverse of escapeString that also reads the escapes other writers use. An unknown escape and
// a lone backslash at the end are kept as they stand.
std::string unescapeString(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    switch (next) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\'; out += next; break;
    }
  }
  return out;
}

std::string trim(const std::string& text) {
  auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  auto end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// The keys of the "[Desktop Entry]" group that decide the status.
struct Entry {
  bool group = false;
  std::optional<std::string> exec;
  bool hidden = false;
  bool autostartOff = false;
};

// Keys outside the "[Desktop Entry]" group are ignored, and when a key is repeated the last one
// wins. Only the exact words "true" and "false" turn the two switches.
Entry readEntry(const std::string& text) {
  Entry entry;
  std::istringstream lines(text);
  std::string line;
  bool inGroup = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (t[0] == '[') {
      inGroup = t == "[Desktop Entry]";
      entry.group = entry.group || inGroup;
      continue;
    }
    auto eq = t.find('=');
    if (!inGroup || eq == std::string::npos) continue;
    std::string key = trim(t.substr(0, eq));
    std::string value = trim(t.substr(eq + 1));
    if (key == "Exec") entry.exec = value;
    if (key == "Hidden") entry.hidden = value == "true";
    if (key == "X-GNOME-Autostart-enabled") entry.autostartOff = value == "false";
  }
  return entry;
}

}  // namespace

// Escapes in two layers, first for the quoted argument and then for the string value. /opt/a$b
// becomes "/opt/a\$b" in quotes, and then "/opt/a\\$b" in the file.
std::optional<std::string> execLine(const std::string& program) {
  if (program.empty() || hasControl(program)) return std::nullopt;
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // a literal percent sign, not a field code
    quoted += c;
  }
  quoted += '"';
  return escapeString(quoted);
}

// Undoes the layers of execLine in the opposite order: string escapes, then quotes, then doubled
// percent signs. An unquoted program ends at the first space.
std::optional<std::string> execProgram(const std::string& value) {
  std::string line = unescapeString(value);
  std::string out;
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i == line.size()) return std::nullopt;
  if (line[i] == '"') {
    bool closed = false;
    for (++i; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c == '\\' && i + 1 < line.size()) {
        char next = line[i + 1];
        // Inside quotes a backslash escapes just these four characters; before another one it
        // stays part of the path.
        if (next == '"' || next == '`' || next == '$' || next == '\\') {
          c = next;
          ++i;
        }
      }
      out += c;
    }
    if (!closed) return std::nullopt;
  } else {
    while (i < line.size() && line[i] != ' ') out += line[i++];
  }
  std::string program;
  for (std::size_t k = 0; k < out.size(); ++k) {
    program += out[k];
    // Skips the second sign of a pair, so "50%%" gives "50%".
    if (out[k] == '%' && k + 1 < out.size() && out[k + 1] == '%') ++k;
  }
  return program;
}

XdgLoginItem::XdgLoginItem(std::filesystem::path autostartFolder, std::string id, std::string name,
                           std::filesystem::path executable)
    : folder_(std::move(autostartFolder)), id_(std::move(id)), name_(std::move(name)), executable_(std::move(executable)) {}

std::optional<std::filesystem::path> XdgLoginItem::standardFolder() {
  auto config = configHome();
  if (!config) return std::nullopt;
  return *config / "autostart";
}

LoginItemStatus XdgLoginItem::status() {
  auto text = readWhole(entry());
  if (!text) return LoginItemStatus::notRegistered;
  Entry found = readEntry(*text);
  auto program = found.group && found.exec ? execProgram(*found.exec) : std::nullopt;
  // Comes before the other answers, so an entry that opens another program is not reported as
  // switched off or missing.
  if (!program || *program != executable_.string()) return LoginItemStatus::notRegistered;
  if (::access(executable_.c_str(), X_OK) != 0) return LoginItemStatus::notFound;
  if (found.hidden || found.autostartOff) return LoginItemStatus::requiresApproval;
  return LoginItemStatus::enabled;
}

bool XdgLoginItem::registerItem() {
  auto exec = execLine(executable_.string());
  // A line break in the name would start a new line in the entry and could add a key of its own.
  if (!exec || !executable_.is_absolute() || hasControl(name_)) return false;
  std::string text = "[Desktop Entry]\n"
                     "Type=Application\n"
                     "Name=" + escapeString(name_) + "\n"
                     "Exec=" + *exec + "\n"
                     "X-GNOME-Autostart-enabled=true\n";
  return replaceFile(entry(), text, 0644);
}

bool XdgLoginItem::unregisterItem() {
  std::error_code ec;
  // remove gives false without an error when there was no file, so unregistering an absent item
  // returns false.
  return std::filesystem::remove(entry(), ec) && !ec;
}

}  // namespace tovi
