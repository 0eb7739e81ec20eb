#include "control_commands.h"

#include <boost/asio/post.hpp>

#include <array>
#include <fstream>
#include <utility>

#include "app/app_state.h"
#include "apps_picker.h"
#include "jobs/pairing.h"
#include "menu_view.h"
#include "setup_window.h"
#include "support/url.h"
#include "view_texts.h"

namespace tovi {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::pair<std::string_view, std::uint64_t>, 8> modifierNames = {{
    {"capsLock", modifierFlag::capsLock},
    {"shift", modifierFlag::shift},
    {"control", modifierFlag::control},
    {"option", modifierFlag::option},
    {"command", modifierFlag::command},
    {"numericPad", modifierFlag::numericPad},
    {"help", modifierFlag::help},
    {"function", modifierFlag::function},
}};

constexpr std::string_view pushNotConnected = "Tovi is not connected, so it dropped the push.";
constexpr std::string_view pushUnread =
    "Tovi did not read the payload as a push for this Mac (malformed, addressed to another Mac, or another "
    "version), so it dropped it.";

// The delegate ignores these without a word; only the control reply says so.
constexpr std::string_view urlIgnored = "Tovi ignored the link: it is no pairing return link (tovi-mac://paired?code=...).";
constexpr std::string_view keyMissing = "hot-key needs the key: the characters it types, such as \".\".";

Json ok() { return Json{{"ok", true}}; }

std::string_view connectionName(Connection connection) {
  switch (connection) {
    case Connection::notConnected: return "notConnected";
    case Connection::connecting: return "connecting";
    case Connection::connected: return "connected";
  }
  return "notConnected";
}

// Lowercase hexadecimal, two digits a byte; nullopt for anything else.
std::optional<std::vector<std::uint8_t>> fromHex(const std::string& text) {
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = digit(text[i]);
    int lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

// Quotes an Exec argument as the desktop entry format asks, in two layers: inside the quotes a
// backslash goes before '"', '`', '$' and '\'; then the whole value, a string, escapes each
// backslash again and writes line breaks and tabs as \n, \r, \t. So one backslash in the path is
// four in the file, and a '$' is two backslashes and the '$'. '%' is doubled: it starts a field code.
std::string execArgument(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\':
        out += R"(\\\\)";
        break;
      case '"':
      case '`':
      case '$':
        out += R"(\\)";
        out += c;
        break;
      case '%':
        out += "%%";
        break;
      case '\n':
        out += R"(\n)";
        break;
      case '\r':
        out += R"(\r)";
        break;
      case '\t':
        out += R"(\t)";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

// Asks the delegate to quit; true when the app ends now (after this reply goes out), false when
// the quit waits for the job to end.
bool askToQuit(const std::shared_ptr<AppDelegate>& delegate, const std::function<void()>& quit) {
  auto executor = delegate->model()->deps().main;
  auto reply = [executor, quit](bool terminate) {
    if (terminate) boost::asio::post(executor, quit);
  };
  if (delegate->applicationShouldTerminate(reply) != AppDelegate::TerminateReply::now) return false;
  boost::asio::post(executor, quit);  // posted, so the reply is written first
  return true;
}

// Renders a view, or presses one of its rows and renders it again. The menu is built afresh for
// each request, as a menu opens afresh each time it is clicked.
Json showView(const std::shared_ptr<AppDelegate>& delegate, const std::function<void()>& quit, const Json& request,
              bool press) {
  auto view = getString(request, "view");
  if (!view) return controlError("The request names no view (menu, setup or picker).");
  std::optional<std::string> row;
  if (press) {
    row = getString(request, "row");
    if (!row) return controlError("press needs a row.");
  }
  auto answer = [&](auto& shown) {
    if (press) {
      PressResult result = shown.press(*row, getBool(request, "value"));
      if (!result.ok()) return controlError(*result.error);
    }
    Json out = ok();
    out["text"] = shown.text();
    return out;
  };
  const auto& model = delegate->model();
  if (*view == "menu") {
    std::function<void()> checkForUpdates;
    if (delegate->updater()) checkForUpdates = [delegate] { delegate->updater()->checkForUpdates(); };
    MenuView menu(model, checkForUpdates, [delegate, quit] { askToQuit(delegate, quit); }, SetupWindow::shared());
    if (!press) menu.appear();
    return answer(menu);
  }
  if (*view == "picker") {
    // Shown only in the connected menu and the setup window's apps step, which needs a connection.
    if (model->connection() != Connection::connected) return controlError(view_texts::pickerHidden);
    AppsPicker picker(model, model->deps().main);
    return answer(picker);
  }
  if (*view == "setup") return answer(SetupWindow::shared());
  return controlError("The view is none of menu, setup or picker.");
}

Task<Json> serve(std::shared_ptr<AppDelegate> delegate, std::function<void()> quit, Json request) {
  auto op = getString(request, "op");
  if (!op) co_return controlError("The request names no op.");
  const auto& model = delegate->model();
  if (*op == "push") {
    const Json* payload = getObject(request, "payload");
    if (!payload) co_return controlError("A push needs a payload object.");
    delegate->didReceiveRemoteNotification(*payload);
    // The app drops what it does not read without a word to the server; only this reply says so.
    auto reading = model->readingOf(*payload);
    switch (co_await std::move(reading)) {
      case AppModel::PushReading::read: co_return ok();
      case AppModel::PushReading::noCredential: co_return controlError(pushNotConnected);
      case AppModel::PushReading::unread: co_return controlError(pushUnread);
    }
    co_return ok();
  }
  if (*op == "open-url") {
    auto url = getString(request, "url");
    if (!url) co_return controlError("open-url needs a url.");
    delegate->handleURL(*url);
    // The same test as the delegate's and the model's: an address that reads, with a pairing code.
    auto read = parseUrl(*url);
    if (!read || !pairingCode(read->text)) co_return controlError(urlIgnored);
    co_return ok();
  }
  if (*op == "device-token") {
    auto token = getString(request, "token");
    auto bytes = token ? fromHex(*token) : std::nullopt;
    if (!bytes) co_return controlError("device-token needs a token in lowercase hexadecimal.");
    delegate->didRegisterForRemoteNotifications(std::move(*bytes));
    co_return ok();
  }
  if (*op == "hot-key") {
    const Json* names = member(request, "modifiers");
    auto flags = names ? modifierFlags(*names) : std::nullopt;
    if (!flags) co_return controlError("hot-key needs a list of known modifier names.");
    auto characters = getString(request, "characters");
    if (!characters || characters->empty()) co_return controlError(keyMissing);
    delegate->globalKeyDown(KeyDown{*flags, std::move(characters)});
    co_return ok();
  }
  if (*op == "status") {
    Json status = ok();
    status["connection"] = connectionName(model->connection());
    status["working"] = model->working();
    status["paused"] = model->paused();
    status["accessibility"] = model->accessibility();
    if (model->message()) status["message"] = *model->message();
    co_return status;
  }
  if (*op == "quit") {
    if (askToQuit(delegate, quit)) co_return ok();
    Json later = ok();
    later["later"] = true;
    co_return later;
  }
  if (*op == "render" || *op == "press") co_return showView(delegate, quit, request, *op == "press");
  co_return controlError("Unknown op.");
}

}  // namespace

std::optional<std::uint64_t> modifierFlags(const Json& names) {
  if (!names.is_array()) return std::nullopt;
  std::uint64_t flags = 0;
  for (const auto& name : names) {
    if (!name.is_string()) return std::nullopt;
    auto text = name.get<std::string>();
    auto it = std::find_if(modifierNames.begin(), modifierNames.end(), [&](const auto& m) { return m.first == text; });
    if (it == modifierNames.end()) return std::nullopt;
    flags |= it->second;
  }
  return flags;
}

ControlSocket::Handler controlHandler(std::shared_ptr<AppDelegate> delegate, std::function<void()> quit) {
  return [delegate, quit](Json request) { return serve(delegate, quit, std::move(request)); };
}

std::string urlHandlerEntry(const fs::path& tovictl) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tovi\n"
         "Exec=" + execArgument(tovictl.string()) + " open-url %u\n"
         "NoDisplay=true\n"
         "Terminal=false\n"
         "MimeType=x-scheme-handler/tovi-mac;\n";
}

bool installUrlHandler(const fs::path& tovictl, std::string* error) {
  auto data = standardDataFolder();
  if (!data) {
    *error = "no applications folder (neither XDG_DATA_HOME nor HOME is set)";
    return false;
  }
  fs::path folder = *data / "applications";
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::path entry = folder / "tovi-mac-url.desktop";
  fs::path partial = folder / ".tovi-mac-url.desktop.partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << urlHandlerEntry(tovictl);
    if (!out.flush()) {
      *error = "can't write " + partial.string();
      return false;
    }
  }
  fs::rename(partial, entry, ec);
  if (ec) {
    *error = "can't write " + entry.string() + ": " + ec.message();
    fs::remove(partial, ec);
    return false;
  }
  return true;
}

}  // namespace tovi
