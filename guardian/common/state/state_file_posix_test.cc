#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/state/state_file.h"

namespace selk::guardian {
namespace {

TEST(StateFilePosixTest, StateFilesAndTheirNewFoldersAreOwnerOnly) {
  base::testing::TempDir dir;
  std::string state = base::join_path(dir.path(), "state");
  std::string path = base::join_path(state, "gate.json");
  ASSERT_TRUE(write_file_atomically(path, "{}").ok());
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(state.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace
}  // namespace selk::guardian
