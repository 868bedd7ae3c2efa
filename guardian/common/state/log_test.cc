#include "guardian/common/state/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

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

TEST(LogTest, LineIsAlwaysOneLine) {
  EXPECT_EQ(format_log_line("2026-03-01T08:15:42Z", "stopped"),
            "2026-03-01T08:15:42Z selk-guardian: stopped\n");
  EXPECT_EQ(format_log_line("2026-03-01T08:15:42Z", "two\nlines \"quoted\""),
            "2026-03-01T08:15:42Z selk-guardian: two\\nlines \"quoted\"\n");
  EXPECT_EQ(format_log_line("2026-03-01T08:15:42Z",
                            "a\r\n2026-03-01T08:15:43Z selk-guardian: uninstalling\x1b[2K\t\x7f é"),
            "2026-03-01T08:15:42Z selk-guardian: a\\r\\n2026-03-01T08:15:43Z selk-guardian: "
            "uninstalling\\u001b[2K\\t\\u007f é\n");
  EXPECT_EQ(format_log_line("2026-03-01T08:15:42Z", ""), "2026-03-01T08:15:42Z selk-guardian: \n");
}

// What is written for a run of messages, each at its time.
TEST(LogTest, RepeatsAreWrittenAFewTimesAWindowThenCounted) {
  struct Step {
    std::string message;
    int64_t at_ms;
    size_t times;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> written;  // one entry per distinct written text, with its count
  };
  const std::string hi = "connection from pid 7 /x (dev run: same user)";
  const std::string no = "too many connections; refused pid 7 /x";
  const std::vector<Case> cases = {
      {"a flood is cut to the limit, then counted when its window closes",
       {{hi, 0, 1000}, {"next", 60'000, 1}},
       {hi + " x3", "repeated 997 more times within 60 s: " + hi + " x1", "next x1"}},
      {"two floods in turn are each counted",
       {{hi, 0, 5}, {no, 0, 5}, {hi, 10, 5}, {no, 10, 5}, {"next", 70'000, 1}},
       {hi + " x3", no + " x3", "repeated 7 more times within 60 s: " + hi + " x1",
        "repeated 7 more times within 60 s: " + no + " x1", "next x1"}},
      {"a repeat in a later window is written again", {{hi, 0, 3}, {hi, 60'000, 3}}, {hi + " x6"}},
      {"different messages are all written",
       {{"a", 0, 1}, {"b", 0, 1}, {"c", 0, 1}},
       {"a x1", "b x1", "c x1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogRepeats repeats(LogBounds{3, 60'000, kLogRotateBytes});
    std::vector<std::string> out;
    for (const Step& step : c.steps) {
      for (size_t i = 0; i < step.times; ++i) {
        for (std::string& text : repeats.admit(step.message, step.at_ms)) out.push_back(std::move(text));
      }
    }
    std::vector<std::string> runs;
    for (size_t i = 0; i < out.size();) {
      size_t j = i;
      while (j < out.size() && out[j] == out[i]) ++j;
      runs.push_back(out[i] + " x" + std::to_string(j - i));
      i = j;
    }
    EXPECT_EQ(runs, c.written);
  }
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
  std::thread([] {
    run_thread_body("ticker", [] { throw std::runtime_error("platform call failed"); });
  }).join();
  bool ran = false;
  run_thread_body("seat", [&] { ran = true; });
  std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ran);
  EXPECT_NE(text.find(" selk-guardian: ticker: stopped on an error: platform call failed\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("seat"), std::string::npos) << text;
}

}  // namespace
}  // namespace selk::guardian
