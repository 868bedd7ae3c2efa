#include "base/mapped_file.h"

#include <gtest/gtest.h>

#include <string>

#include "base/files.h"
#include "base/testing/temp_dir.h"

namespace selk::base {
namespace {

std::string text_of(const MappedFile& file) {
  return std::string(reinterpret_cast<const char*>(file.bytes().data()), file.size());
}

TEST(MappedFileTest, MapsTheWholeFile) {
  testing::TempDir dir;
  std::string content(70000, 'x');
  content[0] = 'a';
  content.back() = 'z';
  ASSERT_TRUE(write_file_atomically(dir.file("db"), content).ok());
  auto mapped = MappedFile::open(dir.file("db"));
  ASSERT_TRUE(mapped.ok()) << mapped.error().message();
  EXPECT_EQ(text_of(*mapped), content);

  MappedFile moved = std::move(*mapped);
  EXPECT_EQ(text_of(moved), content);
  EXPECT_EQ(mapped->size(), 0u);
}

TEST(MappedFileTest, EmptyFileGivesNoBytes) {
  testing::TempDir dir;
  ASSERT_TRUE(write_file_atomically(dir.file("empty"), "").ok());
  auto mapped = MappedFile::open(dir.file("empty"));
  ASSERT_TRUE(mapped.ok()) << mapped.error().message();
  EXPECT_EQ(mapped->size(), 0u);
}

TEST(MappedFileTest, MissingFileAndFolderFail) {
  testing::TempDir dir;
  auto missing = MappedFile::open(dir.file("absent"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code(), "not_found");
  EXPECT_NE(missing.error().message().find("(os error "), std::string::npos) << missing.error().message();
  EXPECT_FALSE(MappedFile::open(dir.path()).ok());
}

// Windows refuses to delete a mapped file, so a rename over it fails there; moving the mapped file
// aside first works on both systems and leaves the mapped bytes as they were.
TEST(MappedFileTest, MovingTheFileAsideLeavesTheMappedBytes) {
  testing::TempDir dir;
  ASSERT_TRUE(write_file_atomically(dir.file("db"), "first").ok());
  auto mapped = MappedFile::open(dir.file("db"));
  ASSERT_TRUE(mapped.ok()) << mapped.error().message();
  Status moved = rename_file(dir.file("db"), dir.file("db.old"));
  ASSERT_TRUE(moved.ok()) << moved.error().message();
  Status replaced = write_file_atomically(dir.file("db"), "second version");
  ASSERT_TRUE(replaced.ok()) << replaced.error().message();
  EXPECT_EQ(text_of(*mapped), "first");
  auto again = MappedFile::open(dir.file("db"));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(text_of(*again), "second version");
}

TEST(MappedFileTest, ModifiedTimeOfMissingFileFails) {
  testing::TempDir dir;
  auto missing = file_modified_time(dir.file("absent"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code(), "not_found");
  EXPECT_EQ(missing.error().message().rfind(dir.file("absent") + ": ", 0), 0u);
  ASSERT_TRUE(write_file_atomically(dir.file("here"), "x").ok());
  EXPECT_TRUE(file_modified_time(dir.file("here")).ok());
}

}  // namespace
}  // namespace selk::base
