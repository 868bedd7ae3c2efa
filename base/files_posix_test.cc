#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"

namespace selk::base {
namespace {

using testing::TempDir;

mode_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A FIFO would make a plain open wait for a writer for ever; a folder is no file either.
TEST(FilesPosixTest, AFifoOrAFolderIsRefusedAtOnce) {
  TempDir dir;
  const std::string fifo = dir.file("gate.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, dir.path()}) {
    const auto start = std::chrono::steady_clock::now();
    auto read = read_file(path);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(is_not_regular(read.error())) << read.error().message();
    EXPECT_EQ(read.error().message(), path + " is not a regular file");
  }
}

// A file another account may write: a link put in its place is refused, not followed, and a FIFO
// does not make the reader wait.
TEST(FilesPosixTest, ReadWithoutLinkRefusesALinkAndAFifo) {
  TempDir dir;
  const std::string target = dir.file("secret.txt");
  ASSERT_TRUE(write_file_atomically(target, "secret").ok());
  const std::string link = dir.file("ticket.json");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  auto through_link = read_file_no_link(link);
  ASSERT_FALSE(through_link.ok());
  EXPECT_EQ(through_link.error().message().find("secret"), std::string::npos)
      << through_link.error().message();
  const std::string fifo = dir.file("fifo.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto from_fifo = read_file_no_link(fifo);
  ASSERT_FALSE(from_fifo.ok());
  EXPECT_TRUE(is_not_regular(from_fifo.error())) << from_fifo.error().message();
  EXPECT_EQ(read_file_no_link(target).value(), "secret");
  auto large = read_file_no_link(target, 3);
  ASSERT_FALSE(large.ok());
  EXPECT_TRUE(is_too_large(large.error()));
}

TEST(FilesPosixTest, PrivateWriteIsOwnerOnlyInAnOwnerOnlyFolder) {
  TempDir dir;
  std::string folder = join_path(dir.path(), "state");
  std::string path = join_path(folder, "gate.json");
  ASSERT_TRUE(write_file_atomically(path, "{}", {.private_file = true}).ok());
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(folder), 0700u);
  // A private rewrite of a file that was readable by others makes it private too.
  std::string shared = dir.file("shared.json");
  ASSERT_TRUE(write_file_atomically(shared, "a").ok());
  ASSERT_EQ(::chmod(shared.c_str(), 0644), 0);
  ASSERT_TRUE(write_file_atomically(shared, "b", {.private_file = true}).ok());
  EXPECT_EQ(mode_of(shared), 0600u);
}

TEST(FilesPosixTest, PlainWriteFollowsTheUmask) {
  TempDir dir;
  mode_t old = ::umask(022);
  std::string path = dir.file("plain.json");
  Status status = write_file_atomically(path, "{}");
  ::umask(old);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(mode_of(path), 0644u);
}

TEST(FilesPosixTest, TemporaryFileIsCreatedPrivateBeforeAnyByte) {
  // The temporary file must never exist with wider rights: watch the folder while a large private
  // write runs and check every temporary file seen.
  TempDir dir;
  std::string path = dir.file("gate.json");
  std::string big(8 * 1024 * 1024, 'k');
  std::atomic<bool> done{false};
  std::atomic<int> seen{0}, wide{0};
  std::thread watcher([&] {
    while (!done) {
      for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.substr(name.size() - 4) == ".tmp") {
          struct stat st;
          if (::stat(entry.path().c_str(), &st) == 0) {
            ++seen;
            if ((st.st_mode & 077) != 0) ++wide;
          }
        }
      }
    }
  });
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(write_file_atomically(path, big, {.private_file = true}).ok());
  done = true;
  watcher.join();
  EXPECT_EQ(wide.load(), 0) << "of " << seen.load() << " sightings";
}

TEST(FilesPosixTest, KilledWriterLeavesOldOrNewContentWhole) {
  TempDir dir;
  std::string path = dir.file("settings.json");
  const std::string old_content(200 * 1024, 'o');
  const std::string new_content(300 * 1024, 'n');
  ASSERT_TRUE(write_file_atomically(path, old_content).ok());
  for (int round = 0; round < 12; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        (void)write_file_atomically(path, new_content);
        (void)write_file_atomically(path, old_content);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + round * 4));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    auto content = read_file(path);
    ASSERT_TRUE(content.ok()) << content.error().message();
    EXPECT_TRUE(*content == old_content || *content == new_content)
        << "round " << round << ": " << content->size() << " bytes";
  }
}

TEST(FilesPosixTest, LinksAreSeenAndRefusedWhenOpening) {
  TempDir dir;
  ASSERT_TRUE(write_file_atomically(dir.file("target"), "secret").ok());
  ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
  auto status = path_status(dir.file("link"));
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->link);
  EXPECT_EQ(status->kind, os::PathKind::kOther);
  EXPECT_FALSE(StreamFile::open_for_reading(dir.file("link")).ok());
  EXPECT_FALSE(StreamFile::open_for_writing(dir.file("link"), true).ok());
  EXPECT_FALSE(StreamFile::open_for_writing(dir.file("link"), false).ok());
  EXPECT_EQ(*read_file(dir.file("target")), "secret");
}

}  // namespace
}  // namespace selk::base
