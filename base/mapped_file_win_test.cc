#include <windows.h>
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/mapped_file.h"
#include "base/os/wide_win.h"
#include "base/testing/temp_dir.h"

namespace selk::base {
namespace {

// While mapped, the file refuses writers, so the bytes checked at opening cannot change.
TEST(MappedFileWinTest, MappedFileRefusesWriters) {
  testing::TempDir dir;
  ASSERT_TRUE(write_file_atomically(dir.file("db"), "content").ok());
  auto mapped = MappedFile::open(dir.file("db"));
  ASSERT_TRUE(mapped.ok()) << mapped.error().message();
  auto wide = win::to_wide(dir.file("db"));
  HANDLE writer =
      CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

}  // namespace
}  // namespace selk::base
