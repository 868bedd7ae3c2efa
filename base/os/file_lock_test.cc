#include "base/os/file_lock.h"

#include <gtest/gtest.h>

#include "base/path.h"
#include "base/testing/temp_dir.h"

namespace selk::base::os {
namespace {

TEST(FileLockTest, OneHolderAtATimeUntilItIsDropped) {
  base::testing::TempDir dir;
  const std::string path = base::join_path(dir.path(), "run.lock");
  std::optional<FileLock> first;
  {
    Result<FileLock> taken = FileLock::acquire(path);
    ASSERT_TRUE(taken.ok()) << taken.error().message();
    first.emplace(std::move(taken).value());
  }
  Result<FileLock> second = FileLock::acquire(path);
  ASSERT_FALSE(second.ok()) << "a second holder, even in the same process";
  EXPECT_EQ(second.error().code(), kFileLockHeldCode);
  EXPECT_EQ(second.error().message(), path + " is in use by another process");

  FileLock moved = std::move(*first);  // the lock goes with the object
  first.reset();
  EXPECT_FALSE(FileLock::acquire(path).ok());
  { FileLock dropped = std::move(moved); }
  EXPECT_TRUE(FileLock::acquire(path).ok()) << "free again once dropped";
}

TEST(FileLockTest, AFileThatCannotBeOpenedIsNotCalledHeld) {
  base::testing::TempDir dir;
  const std::string path = base::join_path(base::join_path(dir.path(), "missing"), "run.lock");
  Result<FileLock> taken = FileLock::acquire(path);
  ASSERT_FALSE(taken.ok());
  EXPECT_NE(taken.error().code(), kFileLockHeldCode);
  EXPECT_EQ(taken.error().message().substr(0, path.size() + 2), path + ": ");
}

}  // namespace
}  // namespace selk::base::os
