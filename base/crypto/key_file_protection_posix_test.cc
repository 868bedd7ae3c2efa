#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/crypto/key_file_protection.h"
#include "base/testing/temp_dir.h"

namespace selk::base {
namespace {

TEST(KeyFileProtectionPosixTest, OnlyTheOwnerCanReadTheKey) {
  testing::TempDir dir;
  std::string folder = dir.file("selk");
  std::string key_path = folder + "/user-data.key";
  ASSERT_TRUE(KeyFileProtection(key_path).protect("x").ok());
  struct stat st {};
  ASSERT_EQ(stat(key_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(KeyFileProtectionPosixTest, AKeyOpenToOthersIsMadePrivateWhenRead) {
  testing::TempDir dir;
  std::string key_path = dir.file("user-data.key");
  std::string sealed = KeyFileProtection(key_path).protect("x").value();
  ASSERT_EQ(chmod(key_path.c_str(), 0644), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(KeyFileProtection(key_path).unprotect(sealed).value(), "x");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            key_path + ": the data-protection key was open to other accounts; made private\n");
  struct stat st {};
  ASSERT_EQ(stat(key_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace selk::base
