#include "guardian/common/state/log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include <regex>
#include <string>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"

namespace selk::guardian {
namespace {

using base::testing::TempDir;

struct StampCase {
  int64_t epoch_ms;
  const char* stamp;
};

TEST(LogTest, TimestampIsWholeUtcSeconds) {
  const StampCase cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-5000, "1970-01-01T00:00:00Z"},
      {999, "1970-01-01T00:00:00Z"},
      {1772352942000, "2026-03-01T08:15:42Z"},
      {1772352942999, "2026-03-01T08:15:42Z"},
      {951782400000, "2000-02-29T00:00:00Z"},
      {4102444799000, "2099-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_log_timestamp(c.epoch_ms), c.stamp) << c.epoch_ms;
  EXPECT_TRUE(std::regex_match(log_timestamp(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
}

TEST(LogTest, LineKeepsTheMessageAsItIs) {
  EXPECT_EQ(format_log_line("2026-03-01T08:15:42Z", "stopped"),
            "2026-03-01T08:15:42Z selk-guardian: stopped\n");
  EXPECT_EQ(format_log_line("2026-03-01T08:15:42Z", "two\nlines \"quoted\""),
            "2026-03-01T08:15:42Z selk-guardian: two\nlines \"quoted\"\n");
  EXPECT_EQ(format_log_line("2026-03-01T08:15:42Z", ""), "2026-03-01T08:15:42Z selk-guardian: \n");
}

struct RotateCase {
  uint64_t size;
  bool had_old;
  bool rotated;
};

TEST(LogTest, RotationMovesOnlyALogOverFiveMebibytes) {
  const RotateCase cases[] = {
      {5242880, false, false}, {5242880, true, false}, {5242881, false, true},
      {5242881, true, true},   {0, false, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string log = dir.file("guardian.log");
    std::string old = dir.file("guardian.log.old");
    ASSERT_TRUE(base::write_file_atomically(log, std::string(c.size, 'l')).ok());
    if (c.had_old) {
      ASSERT_TRUE(base::write_file_atomically(old, "previous").ok());
    }
    EXPECT_EQ(rotate_log_if_large(log), c.rotated) << c.size;
    if (c.rotated) {
      EXPECT_FALSE(base::path_exists(log));
      EXPECT_EQ(base::file_size(old).value(), c.size);
    } else {
      EXPECT_EQ(base::file_size(log).value(), c.size);
      EXPECT_EQ(base::path_exists(old), c.had_old);
    }
  }
}

TEST(LogTest, RotationOfAMissingLogDoesNothing) {
  TempDir dir;
  EXPECT_FALSE(rotate_log_if_large(dir.file("guardian.log")));
  EXPECT_FALSE(base::path_exists(dir.file("guardian.log.old")));
}

// A thread that fails ends alone, saying so, instead of taking the process with it.
TEST(LogTest, AThreadBodyThatThrowsIsLoggedAndEnds) {
  ::testing::internal::CaptureStderr();
  std::thread([] { run_thread_body("ticker", [] { throw std::runtime_error("platform call failed"); }); }).join();
  bool ran = false;
  run_thread_body("seat", [&] { ran = true; });
  std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ran);
  EXPECT_NE(text.find(" selk-guardian: ticker: stopped on an error: platform call failed\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("seat"), std::string::npos) << text;
}

}  // namespace
}  // namespace selk::guardian
