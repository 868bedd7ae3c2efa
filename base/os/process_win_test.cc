#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/os/file_ops.h"
#include "base/os/handle_win.h"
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
  EXPECT_TRUE(missing.error().message().starts_with("C:\\nonexistent\\tool.exe: "))
      << missing.error().message();
}

constexpr char kChildHandle[] = "SELK_TEST_INHERITED_HANDLE";

// Run only as the child of the test below (disabled otherwise): writes to the handle it is given.
TEST(RunProcessWinChild, DISABLED_WritesToTheHandleItWasGiven) {
  const char* value = std::getenv(kChildHandle);
  if (value == nullptr) GTEST_SKIP() << "only as the child of InheritsOnlyItsStandardHandles";
  const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::stoull(value)));
  DWORD written = 0;
  const bool wrote = WriteFile(handle, "x", 1, &written, nullptr) != 0;
  std::printf("child wrote: %s\n", wrote ? "yes" : "no");
}

// An inheritable pipe of another part of the program must not reach a tool: the tool could hold it
// open, or write into it.
TEST(RunProcessWinTest, InheritsOnlyItsStandardHandles) {
  win::UniqueHandle read_end, write_end;
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  ASSERT_TRUE(CreatePipe(read_end.out(), write_end.out(), &inheritable, 0));
  const std::string value = std::to_string(reinterpret_cast<uintptr_t>(write_end.get()));
  ASSERT_TRUE(SetEnvironmentVariableA(kChildHandle, value.c_str()));
  const std::vector<std::string> args = {"--gtest_also_run_disabled_tests",
                                         "--gtest_filter=RunProcessWinChild.*"};
  auto ran = run_process(ProcessSpec{os::program_path(), args, std::nullopt, 60'000});
  SetEnvironmentVariableA(kChildHandle, nullptr);
  ASSERT_TRUE(ran.ok()) << ran.error().message();
  EXPECT_NE(ran->out.find("child wrote: "), std::string::npos) << ran->out;
  DWORD waiting = 0;
  ASSERT_TRUE(PeekNamedPipe(read_end.get(), nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(waiting, 0u) << "the child wrote into the parent's pipe";
}

}  // namespace
}  // namespace selk::base
