#include "base/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/files.h"
#include "base/mapped_file.h"

namespace selk::base::testing {
namespace {

std::filesystem::path as_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

TEST(TempDir, DroppingItRemovesEverythingInside) {
  std::string root;
  {
    TempDir dir;
    root = dir.path();
    ASSERT_TRUE(write_file_atomically(dir.file("a/b/c.txt"), "deep").ok());
    ASSERT_TRUE(write_file_atomically(dir.file("top.txt"), "top").ok());
    ASSERT_TRUE(create_directories(dir.file("empty/inner")).ok());
  }
  EXPECT_FALSE(path_exists(root));
}

// A model the code under test still maps when the test ends (a loader's cache, say): Windows
// will not delete the file, and dropping the folder must still return.
TEST(TempDir, DroppingItWhileAFileInsideIsMappedReturns) {
  std::optional<MappedFile> held;
  std::string file;
  {
    TempDir dir;
    file = dir.file("model/weights.data");
    ASSERT_TRUE(write_file_atomically(file, std::string(4096, 'w')).ok());
    auto mapped = MappedFile::open(file);
    ASSERT_TRUE(mapped.ok()) << mapped.error().message();
    held.emplace(std::move(*mapped));
  }
  EXPECT_EQ(held->bytes().size(), 4096u);
  held.reset();
  std::error_code ignored;
  std::filesystem::remove_all(as_path(file).parent_path().parent_path(), ignored);
}

}  // namespace
}  // namespace selk::base::testing
