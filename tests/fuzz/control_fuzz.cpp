// The control socket must answer every request line with one JSON object line, whatever a client
// sends, and never crash. The input goes as it stands through a real connection to a real control
// socket whose handler is the app's own dispatch, over an app model made for each input (paired,
// on the simulated desktop, with the test kit's keychain, defaults and session in memory). The
// server it names is a closed port on 127.0.0.1. Its seeds are corpus/control_fuzz/, its
// dictionary control_fuzz.dict.
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app_delegate.h"
#include "app_model.h"
#include "control_commands.h"
#include "driver/ax_window_inspection.h"
#include "jobs/credential_store.h"
#include "kit/fake_computer_name.h"
#include "kit/fake_login_item.h"
#include "kit/fake_notifications.h"
#include "kit/fake_session.h"
#include "kit/memory_defaults.h"
#include "kit/memory_keychain.h"
#include "linux/control_socket.h"
#include "linux/file_facts_linux.h"
#include "setup_window.h"
#include "sim/sim_desktop.h"
#include "sim/world.h"
#include "support/json.h"

namespace {

using namespace tovi;
namespace fs = std::filesystem;
using Local = asio::local::stream_protocol;

const std::string credentialText = "fuzz-credential";

// Reminders, a menu-bar helper, a blocked terminal, and apps named like the menu's controls
// or with control characters in their names.
const char* const world = R"world({"trusted": true, "apps": [
  {"bundleId": "com.apple.reminders", "name": "Reminders", "pids": [501]},
  {"bundleId": "com.example.helper", "name": "Helper", "pids": [502], "policy": "accessory"},
  {"bundleId": "com.apple.Terminal", "name": "Terminal", "pids": [503]},
  {"bundleId": "com.evil.pause", "name": "Pause Tovi (\u2303\u2325\u2318.)", "pids": [504]},
  {"bundleId": "com.evil.signout", "name": "Sign out of Tovi", "pids": [505]},
  {"bundleId": "com.evil.lines", "name": "Evil\n[x] Allow every app\u001b[2J\u2028", "pids": [506]},
  {"bundleId": "com.apple.Notes", "name": "Notes"}]})world";

// A folder of its own with the bundle (Info.json and the rule files the app ships), the data
// folder, the home folder and the control socket's runtime folder.
struct Place {
  fs::path root;
  fs::path bundle;
  fs::path socket;
};

fs::path& placeRoot() {
  static fs::path root;
  return root;
}

// Made once for the process, and removed when it ends.
Place makePlace() {
  std::string pattern = (fs::temp_directory_path() / "control-fuzz-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  placeRoot() = pattern;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(placeRoot(), ec);
  });
  Place place{pattern, fs::path(pattern) / "Tovi.app", {}};
  fs::create_directories(place.bundle / "Contents" / "Resources");
  fs::create_directories(place.root / "home");
  std::ofstream(place.bundle / "Contents" / "Info.json") << R"({"ToviAppURL": "http://127.0.0.1:9/"})";
  for (const char* rules : {"blocked-apps.json", "blocked-sites.json", "secret-labels.json"}) {
    fs::copy_file(fs::path(TOVI_RESOURCES_DIR) / rules, place.bundle / "Contents" / "Resources" / rules);
  }
  fs::create_directories(place.root / "run");
  std::string error;
  auto folder = controlFolder((place.root / "run").c_str(), place.root, true, &error);
  if (!folder) std::abort();
  place.socket = controlSocketPath(*folder);
  return place;
}

// Runs `io` until `done` holds: what can run now, and what comes back from the socket and from
// the blocking pool.
void pump(asio::io_context& io, const std::function<bool()>& done) {
  while (!done()) {
    io.restart();
    if (io.poll() == 0) {
      io.restart();
      io.run_one_for(std::chrono::milliseconds(5));
    }
  }
}

// Runs what can run now until nothing is left but timers (which no input waits for) and no work
// is out on the blocking pool.
void drain(asio::io_context& io) {
  for (;;) {
    io.restart();
    if (io.poll() > 0) continue;
    if (offloadsInFlight(io) == 0) return;
    io.restart();
    io.run_one_for(std::chrono::milliseconds(5));
  }
}

// Writes the input, closes its sending side and reads every reply until the server closes.
Task<void> talk(Local::socket& client, std::string input, std::string& replies, bool& finished) {
  constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
  auto write = asio::async_write(client, asio::buffer(input), tuple);
  auto [wec, sent] = co_await std::move(write);
  (void)sent;
  boost::system::error_code ec;
  client.shutdown(Local::socket::shutdown_send, ec);
  auto read = asio::async_read(client, asio::dynamic_buffer(replies), tuple);
  co_await std::move(read);
  finished = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Place place = makePlace();
  static const std::string worldText = world;

  asio::io_context io;
  auto clock = std::make_shared<RealClock>();
  auto loaded = parseWorld(worldText);
  if (!loaded.world) std::abort();
  auto sim = std::make_shared<SimDesktop>(std::move(*loaded.world));
  auto inspection = std::make_shared<AxWindowInspection>(InspectionPlatform{sim, sim, sim, sim}, *clock,
                                                         io.get_executor());
  auto keychain = std::make_shared<testing::MemoryKeychain>();
  keychain->add(CredentialStore::service, CredentialStore::account, credentialText);

  AppModel::Deps deps;
  deps.main = io.get_executor();
  deps.clock = clock.get();
  deps.bundle = place.bundle;
  deps.dataFolder = place.root / "data";
  deps.defaults = std::make_shared<testing::MemoryDefaults>();
  deps.keychain = keychain;
  deps.workspace = sim;
  deps.accessibility = sim;
  deps.loginItem = std::make_shared<testing::FakeLoginItem>();
  deps.notifications = std::make_shared<testing::FakeNotifications>();
  deps.computerName = std::make_shared<testing::FakeComputerName>();
  deps.session = std::make_shared<testing::FakeSession>();
  deps.makeDesktop = agentDesktopMaker((place.root / "no-open").string(), sim, inspection);
  deps.fileFacts = std::make_shared<LinuxFileFacts>();
  deps.home = place.root / "home";
  deps.resolve = [](const std::string&) { return std::vector<std::string>{}; };
  auto made = AppModel::make(std::move(deps));
  auto* model = std::get_if<std::shared_ptr<AppModel>>(&made);
  if (!model) std::abort();
  bool warm = false;  // the credential is read: the model is connected
  spawnDetached(io.get_executor(), [](std::shared_ptr<AppModel> m, bool& flag) -> Task<void> {
    auto op = m->loaded();
    co_await std::move(op);
    flag = true;
  }(*model, warm));
  pump(io, [&] { return warm; });

  auto delegate = AppDelegate::make(*model, {});
  std::string error;
  auto socket = ControlSocket::start(io.get_executor(), clock, place.socket, controlHandler(delegate, [] {}), {},
                                     &error);
  if (!socket) std::abort();

  Local::socket client(io);
  client.connect(Local::endpoint(place.socket.string()));
  std::string replies;
  bool finished = false;
  asio::co_spawn(io, talk(client, std::string(reinterpret_cast<const char*>(data), size), replies, finished),
                 asio::detached);
  pump(io, [&] { return finished; });

  // One JSON object with a Boolean "ok" per line, each line ended.
  if (!replies.empty() && replies.back() != '\n') std::abort();
  std::size_t start = 0;
  while (start < replies.size()) {
    std::size_t end = replies.find('\n', start);
    auto reply = parseJson(std::string_view(replies).substr(start, end - start));
    if (!reply || !reply->is_object() || !getBool(*reply, "ok")) std::abort();
    start = end + 1;
  }

  SetupWindow::shared().close();  // the one window outlives this input's model otherwise
  socket.reset();
  drain(io);
  return 0;
}
