#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/os/process.h"
#include "base/testing/temp_dir.h"

namespace selk::base {
namespace {

ProcessSpec sh(std::string script, int64_t limit_ms = 10'000) {
  return ProcessSpec{"/bin/sh", {"-c", std::move(script)}, std::nullopt, limit_ms};
}

TEST(RunProcessTest, OutputsExitCodesAndInput) {
  auto both = run_process(sh("printf ok; printf warn >&2"));
  ASSERT_TRUE(both.ok()) << both.error().message();
  EXPECT_EQ(*both, (ProcessOutcome{0, "ok", "warn"}));

  auto failing = run_process(sh("echo no; exit 3"));
  ASSERT_TRUE(failing.ok());
  EXPECT_EQ(failing->exit_code, 3u);
  EXPECT_EQ(failing->out, "no\n");

  auto killed = run_process(sh("kill -9 $$"));
  ASSERT_TRUE(killed.ok());
  EXPECT_EQ(killed->exit_code, 128u + 9);

  // The null device: a reader sees the end at once.
  auto null_input = run_process(sh("cat; echo done"));
  ASSERT_TRUE(null_input.ok());
  EXPECT_EQ(null_input->out, "done\n");

  ProcessSpec with_input = sh("tr a-z A-Z");
  with_input.stdin_text = "given text";
  EXPECT_EQ(run_process(with_input)->out, "GIVEN TEXT");

  // Arguments arrive one by one, spaces and quotes untouched.
  ProcessSpec args{"/bin/sh", {"-c", "printf '%s|' \"$@\"", "sh", "a b", "", "it's"}, std::nullopt, 10'000};
  EXPECT_EQ(run_process(args)->out, "a b||it's|");
}

TEST(RunProcessTest, BothPipesDrainedBeyondTheirBuffers) {
  // 1 MiB on each stream, interleaved: a runner reading one pipe at a time would dead-lock.
  auto big =
      run_process(sh("i=0; while [ $i -lt 16 ]; do head -c 65536 /dev/zero; head -c 65536 /dev/zero >&2; "
                     "i=$((i+1)); done"));
  ASSERT_TRUE(big.ok()) << big.error().message();
  EXPECT_EQ(big->out.size(), 1u << 20);
  EXPECT_EQ(big->err.size(), 1u << 20);
  // A large input to a program that reads it all.
  ProcessSpec input = sh("wc -c");
  input.stdin_text = std::string(3u << 20, 'x');
  EXPECT_EQ(run_process(input)->out.find(std::to_string(3u << 20)) != std::string::npos, true);
  // A program that never reads its input still finishes.
  ProcessSpec ignored = sh("echo fine");
  ignored.stdin_text = std::string(3u << 20, 'x');
  EXPECT_EQ(run_process(ignored)->out, "fine\n");
}

TEST(RunProcessTest, TheTimeLimitStopsTheProgramAndItsChildren) {
  testing::TempDir dir;
  const std::string marker = dir.path() + "/late";
  const auto start = std::chrono::steady_clock::now();
  // The child sleeps in the background holding the pipes; the shell then sleeps too.
  auto stopped = run_process(sh("(sleep 3; touch " + marker + ") & sleep 30", 400));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message(), "/bin/sh: did not finish within 1 s; stopped");
  EXPECT_TRUE(is_process_timed_out(stopped.error()));
  EXPECT_LT(took, std::chrono::seconds(3));
  std::this_thread::sleep_for(std::chrono::milliseconds(3'500));
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the background child was killed with its parent";

  // A program that ends but leaves a child holding its output is stopped at the limit as well.
  auto lingering = run_process(sh("sleep 30 &", 300));
  ASSERT_FALSE(lingering.ok());
  EXPECT_TRUE(is_process_timed_out(lingering.error()));
}

TEST(RunProcessTest, AProgramThatCannotStart) {
  auto missing = run_process(ProcessSpec{"/nonexistent/tool", {}, std::nullopt, 1'000});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "/nonexistent/tool: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace selk::base
