// The stored defaults file: whatever it holds, reading it, the app's typed reads, the job
// journal's entry and seen list, and the next save must only ever return; a save must work (the
// file is then written back whole or moved aside) and keep every setting a later start reads.
// The input is the file. It is written into a private folder on a memory file system when there
// is one, and removed after each input.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "jobs/job_journal.h"
#include "linux/defaults_file.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder for one input, on a memory file system when there is one; removed with all in it.
class Folder {
 public:
  Folder() {
    static const fs::path base = [] {
      std::error_code ec;
      return fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                                                : fs::temp_directory_path();
    }();
    std::string pattern = (base / "tovi-defaults-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The settings and journal keys the app reads, by type.
constexpr std::string_view flags[] = {"paused", "everyApp", "opensAtLogin", "setupSeen"};
constexpr std::string_view lists[] = {"allowedApps", "jobsSeen"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Folder folder;
  const fs::path file = folder.path() / "defaults.json";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  auto store = std::make_shared<tovi::DefaultsFile>(file);
  std::optional<bool> before[std::size(flags)];
  for (std::size_t i = 0; i < std::size(flags); ++i) before[i] = store->getBool(flags[i]);
  for (auto key : lists) (void)store->getStrings(key);
  (void)store->value("job");

  const tovi::JobJournal journal(store);
  (void)journal.interrupted();
  (void)journal.seen();

  store->stage({{"fuzzSaved", true}});
  if (!store->save()) std::abort();
  const tovi::DefaultsFile again(file);
  if (again.getBool("fuzzSaved") != true) std::abort();
  for (std::size_t i = 0; i < std::size(flags); ++i) {
    if (again.getBool(flags[i]) != before[i]) std::abort();
  }
  return 0;
}
