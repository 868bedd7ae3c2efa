#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/files.h"
#include "base/mapped_file.h"
#include "base/testing/temp_dir.h"

namespace selk::base {
namespace {

// A database file cut in place by another program while the resolver reads it: a mapping would
// lose its pages (SIGBUS at the next read); the bytes must stay as they were opened.
TEST(MappedFilePosixTest, AFileCutInPlaceLeavesTheBytesReadable) {
  testing::TempDir dir;
  const std::string path = dir.file("selk-domains.sdb");
  const std::string content(3 * 4096 + 17, 'd');
  ASSERT_TRUE(write_file_atomically(path, content).ok());
  Result<MappedFile> mapped = MappedFile::open(path);
  ASSERT_TRUE(mapped.ok()) << mapped.error().message();
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  std::span<const uint8_t> bytes = mapped->bytes();
  ASSERT_EQ(bytes.size(), content.size());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
}

}  // namespace
}  // namespace selk::base
