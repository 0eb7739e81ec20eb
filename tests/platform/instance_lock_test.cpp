#include "linux/instance_lock.h"

#include <gtest/gtest.h>

#include "kit/temp_dir.h"

namespace tovi {
namespace {

TEST(InstanceLockTest, OneHolderAtATimeAndTheLockGoesWithIt) {
  testing::TempDir folder;
  std::string error;
  auto first = InstanceLock::take(folder.path(), &error);
  ASSERT_TRUE(first) << error;
  // Another taker (here a second open of the same file, as another process would make) is refused.
  EXPECT_FALSE(InstanceLock::take(folder.path(), &error));
  EXPECT_EQ(error, alreadyRunning);
  first.reset();
  EXPECT_TRUE(InstanceLock::take(folder.path(), &error)) << error;

  error.clear();
  EXPECT_FALSE(InstanceLock::take(folder / "missing", &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace
}  // namespace tovi
