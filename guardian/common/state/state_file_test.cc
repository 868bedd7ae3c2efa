#include "guardian/common/state/state_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"

namespace selk::guardian {
namespace {

using base::testing::TempDir;

TEST(StateFileTest, WriteIntoAMissingFolderChainCreatesIt) {
  TempDir dir;
  std::string path =
      base::join_path(base::join_path(base::join_path(dir.path(), "ProgramData"), "state"), "boot.json");
  ASSERT_TRUE(write_file_atomically(path, "{\"alive_ms\":1}").ok());
  EXPECT_EQ(base::read_file(path).value(), "{\"alive_ms\":1}");
}

TEST(StateFileTest, FailedRenameKeepsTheOldContentAndLeavesNoTemporary) {
  TempDir dir;
  std::string path = dir.file("boot.json");
  ASSERT_TRUE(write_file_atomically(path, "old").ok());
  // A folder with the target's name cannot be replaced, so the rename fails.
  std::string blocked = dir.file("planned-restart.json");
  ASSERT_TRUE(base::create_directories(blocked).ok());
  auto status = write_file_atomically(blocked, "new");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message().rfind(blocked + ": ", 0), 0u) << status.error().message();
  EXPECT_EQ(base::read_file(path).value(), "old");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(dir.path()))) {
    ++entries;
  }
  EXPECT_EQ(entries, 2u);  // boot.json and the folder, no temporary file
}

}  // namespace
}  // namespace selk::guardian
