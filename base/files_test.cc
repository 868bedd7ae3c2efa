#include "base/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/mapped_file.h"
#include "base/os/file_ops.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"

namespace selk::base {
namespace {

using testing::TempDir;

// The names in `dir`, for checking that no temporary file is left behind.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(dir))) {
    auto text = entry.path().filename().u8string();
    names.emplace_back(text.begin(), text.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FilesTest, WriteThenReadBackReplacesWhole) {
  TempDir dir;
  std::string path = dir.file("gate.json");
  ASSERT_TRUE(write_file_atomically(path, "first content, longer").ok());
  ASSERT_TRUE(write_file_atomically(path, "second").ok());
  auto read = read_file(path);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(*read, "second");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"gate.json"});
}

TEST(FilesTest, WritesBinaryAndEmptyContentExactly) {
  TempDir dir;
  std::string path = dir.file("blob");
  std::string binary("a\0b\r\n\xff", 6);
  ASSERT_TRUE(write_file_atomically(path, binary).ok());
  EXPECT_EQ(read_file(path).value(), binary);
  ASSERT_TRUE(write_file_atomically(path, "").ok());
  EXPECT_EQ(read_file(path).value(), "");
  EXPECT_EQ(file_size(path).value(), 0u);
}

TEST(FilesTest, WriteCreatesTheFolderChain) {
  TempDir dir;
  std::string path = join_path(join_path(join_path(dir.path(), "a"), "b"), "state.json");
  ASSERT_TRUE(write_file_atomically(path, "{}").ok());
  EXPECT_TRUE(is_directory(join_path(dir.path(), "a")));
  EXPECT_EQ(read_file(path).value(), "{}");
}

TEST(FilesTest, WriteIntoAFileInsteadOfAFolderFailsNamingTheFolder) {
  TempDir dir;
  std::string blocker = dir.file("blocker");
  ASSERT_TRUE(write_file_atomically(blocker, "x").ok());
  std::string path = join_path(join_path(blocker, "sub"), "f.json");
  auto status = write_file_atomically(path, "y");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message().rfind(join_path(blocker, "sub") + ": ", 0), 0u)
      << status.error().message();
  EXPECT_EQ(read_file(blocker).value(), "x");
}

TEST(FilesTest, FailedRenameKeepsOldContentAndLeavesNoTemporary) {
  TempDir dir;
  // A folder at the target's name cannot be replaced by a file.
  std::string path = dir.file("boot.json");
  ASSERT_TRUE(create_directories(path).ok());
  auto status = write_file_atomically(path, "new");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message().rfind(path + ": ", 0), 0u) << status.error().message();
  EXPECT_TRUE(is_directory(path));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"boot.json"});
}

TEST(FilesTest, ConcurrentWritersOfOneFileNeverMixContents) {
  TempDir dir;
  std::string path = dir.file("seat.json");
  constexpr int kThreads = 6;
  constexpr int kRounds = 40;
  std::vector<std::thread> writers;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      // Each writer's content has its own length and letter, so a mixture would show.
      std::string content(1000 + t * 977, static_cast<char>('a' + t));
      for (int i = 0; i < kRounds; ++i) {
        auto s = write_file_atomically(path, content);
        if (!s.ok()) {
          ++failures[t];
          if (failures[t] == 1) ADD_FAILURE() << s.error().message();
        }
      }
    });
  }
  for (auto& w : writers) w.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "writer " << t;
  std::string final_content = read_file(path).value();
  ASSERT_FALSE(final_content.empty());
  int t = final_content[0] - 'a';
  EXPECT_EQ(final_content, std::string(1000 + t * 977, final_content[0]));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"seat.json"});
}

TEST(FilesTest, ReadRefusesFilesOverTheCap) {
  TempDir dir;
  std::string path = dir.file("big.json");
  ASSERT_TRUE(write_file_atomically(path, std::string(100, 'x')).ok());
  EXPECT_TRUE(read_file(path, 100).ok());
  auto read = read_file(path, 99);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().code(), "too_large");
  EXPECT_EQ(read.error().message(), path + ": the file is larger than 99 bytes");
}

TEST(FilesTest, MissingFilesCarryTheNotFoundCode) {
  TempDir dir;
  std::string path = dir.file("absent.json");
  auto read = read_file(path);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().code(), "not_found");
  EXPECT_EQ(read.error().message().rfind(path + ": ", 0), 0u);
  EXPECT_NE(read.error().message().find("(os error "), std::string::npos) << read.error().message();
  auto size = file_size(path);
  ASSERT_FALSE(size.ok());
  EXPECT_EQ(size.error().code(), "not_found");
  EXPECT_FALSE(path_exists(path));
  EXPECT_TRUE(remove_file(path).ok());
}

TEST(FilesTest, RenameAsideKeepsTheEarlierOnes) {
  TempDir dir;
  std::string path = dir.file("gate.json");
  ASSERT_TRUE(write_file_atomically(dir.file("gate.corrupt"), "older").ok());
  for (const char* expected : {"gate.corrupt-2", "gate.corrupt-3"}) {
    ASSERT_TRUE(write_file_atomically(path, std::string("bad ") + expected).ok());
    auto aside = rename_aside(path, "corrupt");
    ASSERT_TRUE(aside.ok()) << aside.error().message();
    EXPECT_EQ(*aside, dir.file(expected));
    EXPECT_EQ(read_file(*aside).value(), std::string("bad ") + expected);
    EXPECT_FALSE(path_exists(path));
  }
  EXPECT_EQ(read_file(dir.file("gate.corrupt")).value(), "older");
  auto missing = rename_aside(dir.file("none.json"), "corrupt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message().rfind(dir.file("none.json") + ": ", 0), 0u)
      << missing.error().message();
}

TEST(FilesTest, StaleTemporaryFilesOfGoneWritersAreRemoved) {
  TempDir dir;
  const std::string own = std::to_string(os::process_id());
  // No system gives out 99999999 as a process number (Linux stops at 2^22, Windows uses multiples of 4).
  const std::vector<std::string> gone = {"gate.99999999-3.tmp", "vantle.99999999-0.tmp"};
  const std::vector<std::string> kept = {"gate.json",          "gate." + own + "-1.tmp",
                                         "notes.99999999.tmp", "a.99999999-x.tmp",
                                         "b.-1.tmp",           "99999999-1.tmp"};
  for (const auto& name : gone) ASSERT_TRUE(write_file_atomically(dir.file(name), "key").ok());
  for (const auto& name : kept) ASSERT_TRUE(write_file_atomically(dir.file(name), "x").ok());
  EXPECT_EQ(remove_stale_temp_files(dir.path()), gone.size());
  for (const auto& name : gone) EXPECT_FALSE(path_exists(dir.file(name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(path_exists(dir.file(name))) << name;
  EXPECT_EQ(remove_stale_temp_files(dir.file("no-such-folder")), 0u);
}

TEST(FilesTest, CreateDirectoriesAcceptsExistingAndRefusesAFile) {
  TempDir dir;
  std::string nested = join_path(join_path(dir.path(), "x"), "y");
  ASSERT_TRUE(create_directories(nested).ok());
  EXPECT_TRUE(create_directories(nested).ok());
  EXPECT_TRUE(is_directory(nested));
  std::string file = dir.file("plain");
  ASSERT_TRUE(write_file_atomically(file, "x").ok());
  auto status = create_directories(file);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message().rfind(file + ": ", 0), 0u) << status.error().message();
}

TEST(FilesTest, RemoveFileDeletes) {
  TempDir dir;
  std::string path = dir.file("x.json");
  ASSERT_TRUE(write_file_atomically(path, "x").ok());
  EXPECT_TRUE(path_exists(path));
  EXPECT_TRUE(remove_file(path).ok());
  EXPECT_FALSE(path_exists(path));
}

TEST(FilesTest, StreamFilesAppendTruncateAndReadInPieces) {
  TempDir dir;
  const std::string path = dir.file("model.part");
  {
    auto f = StreamFile::open_for_writing(path, /*append=*/true);  // created when missing
    ASSERT_TRUE(f.ok()) << f.error().message();
    ASSERT_TRUE(f->write("abc").ok());
    ASSERT_TRUE(f->sync().ok());
    ASSERT_TRUE(f->close().ok());
  }
  {
    auto f = StreamFile::open_for_writing(path, /*append=*/true);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f->write("def").ok());
  }
  EXPECT_EQ(*read_file(path), "abcdef");
  {
    auto f = StreamFile::open_for_reading(path);
    ASSERT_TRUE(f.ok()) << f.error().message();
    char buf[4];
    std::string got;
    for (;;) {
      auto n = f->read(buf, sizeof buf);
      ASSERT_TRUE(n.ok());
      if (*n == 0) break;
      EXPECT_LE(*n, sizeof buf);
      got.append(buf, *n);
    }
    EXPECT_EQ(got, "abcdef");
  }
  {
    auto f = StreamFile::open_for_writing(path, /*append=*/false);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f->write("x").ok());
  }
  EXPECT_EQ(*read_file(path), "x");
  auto missing = StreamFile::open_for_reading(dir.file("nothing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(is_not_found(missing.error()));
}

TEST(FilesTest, PathStatusTellsFilesFoldersAndMissingPaths) {
  TempDir dir;
  ASSERT_TRUE(write_file_atomically(dir.file("f"), "12345").ok());
  auto file = path_status(dir.file("f"));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->kind, os::PathKind::kFile);
  EXPECT_FALSE(file->link);
  EXPECT_EQ(file->size, 5u);
  EXPECT_EQ(file->modified, *file_modified_time(dir.file("f")));
  auto folder = path_status(dir.path());
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(folder->kind, os::PathKind::kDirectory);
  auto missing = path_status(dir.file("none"));
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->kind, os::PathKind::kMissing);
}

}  // namespace
}  // namespace selk::base
