// SystemExecutor over real processes: /bin/sh stands in for the Windows tools.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/lockdown/lockdown_executor.h"

namespace selk::guardian {
namespace {

class PlainProtection final : public base::DataProtection {
 public:
  base::Result<std::string> protect(std::string_view plain) const override { return std::string(plain); }
  base::Result<std::string> unprotect(std::string_view sealed) const override { return std::string(sealed); }
};

CommandRunner shell_runner() {
  return process_command_runner(
      [](const std::string& program) { return program == "sh" ? "/bin/sh" : program; });
}

PlanCommand sh(std::string script, std::optional<std::vector<InputLine>> stdin_lines = std::nullopt) {
  return PlanCommand{"sh", {"-c", std::move(script), "sh", "first arg"}, std::move(stdin_lines)};
}

TEST(SystemExecutorProcessTest, RunsCommandsOverTheSystemsProcesses) {
  struct Case {
    const char* name;
    PlanCommand command;
    base::Result<std::string> expected;
  };
  const std::vector<InputLine> secret_then_text = {SecretKind::kVantlePassword, std::string("second line")};
  const Case cases[] = {
      {"the secret arrives on standard input only, with a final line feed",
       sh("read a; read b; read c && echo unexpected; echo \"in:$a|$b\"; echo \"args:$*\"", secret_then_text),
       std::string("in:pw-SECRET|second line\nargs:first arg\n")},
      {"no lines: the null device", sh("cat; echo end"), std::string("end\n")},
      {"standard error after standard output, bad bytes replaced", sh("echo err >&2; printf 'out\\377\\n'"),
       std::string("out\xEF\xBF\xBD\nerr\n")},
      {"a failure quotes the output", sh("echo '  denied  '; exit 3"),
       base::Error("sh exited exit code: 3: denied")},
      {"but not when a secret went in", sh("cat; exit 4", secret_then_text),
       base::Error("sh exited exit code: 4")},
  };
  for (const Case& c : cases) {
    PlainProtection protection;
    SystemExecutor executor(shell_runner(), protection);
    PlanSecrets secrets;
    secrets.vantle_password = "pw-SECRET";
    base::Result<std::string> ran = executor.run_command(c.command, secrets);
    ASSERT_EQ(ran.ok(), c.expected.ok()) << c.name << ": " << (ran.ok() ? *ran : ran.error().message());
    if (ran.ok()) {
      EXPECT_EQ(*ran, *c.expected) << c.name;
    } else {
      EXPECT_EQ(ran.error().message(), c.expected.error().message()) << c.name;
    }
    EXPECT_EQ(show_command(c.command).find("pw-SECRET"), std::string::npos) << c.name;
  }
}

TEST(SystemExecutorProcessTest, AProgramThatCannotStartIsNamedAsListed) {
  PlainProtection protection;
  SystemExecutor executor(
      process_command_runner([](const std::string&) { return std::string("/nonexistent/reg"); }), protection);
  base::Result<std::string> ran = executor.run_command({"reg.exe", {"query"}, std::nullopt}, {});
  ASSERT_FALSE(ran.ok());
  EXPECT_TRUE(ran.error().message().starts_with("reg.exe: ")) << ran.error().message();
  EXPECT_EQ(ran.error().message().find("/nonexistent"), std::string::npos) << ran.error().message();
}

TEST(SystemExecutorProcessTest, ACommandPastTheLimitIsKilledAndItsStepUndone) {
  base::testing::TempDir dir;
  const std::string late = base::join_path(dir.path(), "late");
  const std::string undone = base::join_path(dir.path(), "undone");
  PlainProtection protection;
  SystemExecutor executor(shell_runner(), protection, 300);
  const std::vector<PlanStep> steps = {
      {"first", "runs", {RunAction{sh("true")}}, {}, {WriteFileAction{undone, "first undone\n"}}},
      {"hangs", "never ends", {RunAction{sh("sleep 1; echo > '" + late + "'")}}, {}, {}},
  };
  PlanRun run = run_plan(steps, executor, {});
  EXPECT_FALSE(run.ok);
  ASSERT_TRUE(run.failure.has_value());
  EXPECT_EQ(*run.failure, (PlanFailure{"hangs", "sh: did not finish within 1 s; stopped"}));
  EXPECT_EQ(run.rolled_back, (std::vector<std::string>{"hangs", "first"}));
  EXPECT_EQ(base::read_file(undone, 100).value_or(""), "first undone\n");
  // The killed shell never reaches its second command.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(base::path_exists(late));
}

}  // namespace
}  // namespace selk::guardian
