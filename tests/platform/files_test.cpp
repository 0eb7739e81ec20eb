#include "linux/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "kit/temp_dir.h"
#include "linux/control_socket.h"

namespace tovi {
namespace {

using testing::TempDir;

// A FIFO or a folder where a stored file should be reads as unreadable at once, never blocks.
TEST(FilesTest, OnlyRegularFilesAreReadAndAFifoNeverBlocks) {
  TempDir dir;
  const auto fifo = dir / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& path : {fifo, dir.path()}) {
    errno = 0;
    EXPECT_EQ(readWhole(path), std::nullopt) << path;
    EXPECT_EQ(errno, notRegular) << path;
    EXPECT_EQ(unreadReason(errno), "it is not a regular file");
  }
  testing::writeAll(dir / "plain.json", "{}");
  EXPECT_EQ(readWhole(dir / "plain.json"), "{}");
}

// The writer keeps to the reader's bound: exactly at it is written and read back; one byte over
// is refused and the previous file stays.
TEST(FilesTest, TheWriterNeverWritesWhatTheReaderWouldRefuse) {
  TempDir dir;
  const auto file = dir / "stored.json";
  constexpr std::size_t bound = 64;
  ASSERT_TRUE(replaceFile(file, std::string(bound, 'a'), 0600, false, nullptr, bound));
  EXPECT_EQ(readWhole(file, bound), std::string(bound, 'a'));
  errno = 0;
  EXPECT_FALSE(replaceFile(file, std::string(bound + 1, 'b'), 0600, false, nullptr, bound));
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(unreadReason(EFBIG), "it is larger than 32 MiB");
  EXPECT_EQ(readWhole(file, bound), std::string(bound, 'a'));
  EXPECT_EQ(readWhole(file, bound - 1), std::nullopt);
}

// Sets an environment variable (or unsets it, for nullptr) until the end of the scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Every XDG folder is read by one rule: a relative path is invalid and ignored, as if unset. For
// the runtime folder that means the control socket's folder under /tmp, never one below the
// working folder, even when the relative one exists there.
TEST(FilesTest, ARelativeXdgFolderIsIgnoredAsIfUnset) {
  TempDir dir;
  std::filesystem::create_directories(dir / "run" / "tovi-mac");
  std::filesystem::permissions(dir / "run" / "tovi-mac", std::filesystem::perms::owner_all);
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::string fallback = "/tmp/tovi-mac-" + std::to_string(::geteuid());

  struct Case {
    const char* value;
    std::optional<std::filesystem::path> folder;
  };
  const std::vector<Case> cases = {
      {nullptr, std::nullopt}, {"", std::nullopt},     {"run", std::nullopt},
      {"./run", std::nullopt}, {"~/run", std::nullopt}, {"/absent/run", std::filesystem::path("/absent/run")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "HOME"}) {
      ScopedVariable variable(name, c.value);
      EXPECT_EQ(environmentFolder(name), c.folder) << name;
    }
    ScopedVariable runtime("XDG_RUNTIME_DIR", c.value);
    std::string error;
    auto folder = controlFolder(false, &error);
    // The folder it chose, or the error that names it.
    const std::string chosen = folder ? folder->string() : error;
    const std::string expected = c.folder ? (*c.folder / "tovi-mac").string() : fallback;
    EXPECT_TRUE(chosen.starts_with(expected)) << chosen;
  }
  std::filesystem::current_path(before);
}

}  // namespace
}  // namespace tovi
