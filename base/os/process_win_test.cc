#include <gtest/gtest.h>

#include <cstdlib>

#include "base/os/process.h"

namespace selk::base {
namespace {

std::string cmd_exe() {
  const char* root = std::getenv("SystemRoot");
  return std::string(root != nullptr ? root : "C:\\Windows") + "\\System32\\cmd.exe";
}

ProcessSpec cmd(std::string command, int64_t limit_ms = 20'000) {
  return ProcessSpec{cmd_exe(), {"/c", std::move(command)}, std::nullopt, limit_ms};
}

TEST(RunProcessWinTest, OutputsAndExitCodesThroughCmd) {
  auto both = run_process(cmd("echo ok& echo warn 1>&2"));
  ASSERT_TRUE(both.ok()) << both.error().message();
  EXPECT_EQ(both->exit_code, 0u);
  EXPECT_EQ(both->out, "ok\r\n");
  EXPECT_EQ(both->err, "warn \r\n");

  auto failing = run_process(cmd("exit 3"));
  ASSERT_TRUE(failing.ok());
  EXPECT_EQ(failing->exit_code, 3u);

  ProcessSpec with_input = cmd("more");
  with_input.stdin_text = "given\r\n";
  auto echoed = run_process(with_input);
  ASSERT_TRUE(echoed.ok()) << echoed.error().message();
  EXPECT_NE(echoed->out.find("given"), std::string::npos);
}

TEST(RunProcessWinTest, AnOverrunIsStopped) {
  // ping to loopback with many echoes is the usual console "sleep"; cmd waits for it.
  auto stopped = run_process(cmd("ping -n 60 127.0.0.1 >nul", 1'500));
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message(), cmd_exe() + ": did not finish within 1 s; stopped");
}

TEST(RunProcessWinTest, AProgramThatCannotStart) {
  auto missing = run_process(ProcessSpec{"C:\\nonexistent\\tool.exe", {}, std::nullopt, 1'000});
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().message().starts_with("C:\\nonexistent\\tool.exe: ")) << missing.error().message();
}

}  // namespace
}  // namespace selk::base
