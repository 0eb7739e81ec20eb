#include "linux/files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "kit/temp_dir.h"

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

}  // namespace
}  // namespace tovi
