#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/state/log.h"

namespace selk::guardian {
namespace {

using base::testing::TempDir;

// The redirection changes the whole process's standard error, so it runs in a child.
TEST(LogPosixTest, ServiceLogReceivesWholeLinesFromEveryThread) {
  TempDir dir;
  GuardianPaths paths;
  paths.logs_dir = dir.path();
  std::string log = base::join_path(dir.path(), "guardian.log");
  ASSERT_TRUE(base::write_file_atomically(log, "earlier line\n").ok());
  constexpr int kThreads = 4, kLines = 50;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    open_guardian_log(paths);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < kLines; ++i)
          log_line("thread " + std::to_string(t) + " line " + std::to_string(i));
      });
    }
    for (auto& th : threads) th.join();
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string content = base::read_file(log).value();
  ASSERT_EQ(content.rfind("earlier line\n", 0), 0u) << "the log is appended to";
  content.erase(0, 13);
  std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ selk-guardian: thread \d line \d+)");
  size_t count = 0, start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(std::regex_match(content.substr(start, end - start), line))
        << content.substr(start, end - start);
    ++count;
    start = end + 1;
  }
  EXPECT_EQ(count, static_cast<size_t>(kThreads * kLines));
}

// A log that a long run fills is moved aside while the run goes on: one older copy, and a fresh
// file that never holds much more than the cap.
TEST(LogPosixTest, ServiceLogIsMovedAsideWhileRunning) {
  TempDir dir;
  GuardianPaths paths;
  paths.logs_dir = dir.path();
  const std::string log = base::join_path(dir.path(), "guardian.log");
  constexpr uint64_t kCap = 4096;
  constexpr int kLines = 500;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    open_guardian_log(paths, LogBounds{kLogRepeatsWritten, 60'000, kCap});
    for (int i = 0; i < kLines; ++i) log_line("connection number " + std::to_string(i) + " of many");
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string current = base::read_file(log).value();
  auto old_copy = base::read_file(log + ".old");
  ASSERT_TRUE(old_copy.ok()) << "no older copy; the log holds " << current.size() << " bytes";
  const std::string& older = *old_copy;
  EXPECT_LE(current.size(), kCap + 100);
  EXPECT_GT(older.size(), kCap);
  EXPECT_LE(older.size(), kCap + 100);
  EXPECT_NE(current.find("connection number " + std::to_string(kLines - 1) + " of many\n"),
            std::string::npos);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace selk::guardian
