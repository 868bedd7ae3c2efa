#include "guardian/common/lockdown/lockdown_executor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/lockdown/lockdown_files.h"
#include "guardian/testing/fake_platform.h"

namespace selk::guardian {
namespace {

// Seals by reversing and prefixing "sealed:"; anything else does not unseal.
class MarkingProtection final : public base::DataProtection {
 public:
  base::Result<std::string> protect(std::string_view plain) const override {
    return "sealed:" + std::string(plain.rbegin(), plain.rend());
  }
  base::Result<std::string> unprotect(std::string_view sealed) const override {
    if (!sealed.starts_with("sealed:")) return base::Error("not sealed");
    sealed.remove_prefix(7);
    return std::string(sealed.rbegin(), sealed.rend());
  }
};

struct Started {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> stdin_text;
  int64_t limit_ms = 0;
};

struct Runner {
  std::vector<Started> started;
  base::Result<CommandOutput> answer = CommandOutput{0, "fine"};
  CommandRunner runner() {
    return [this](const std::string& program, const std::vector<std::string>& args,
                  const std::optional<std::string>& stdin_text, int64_t limit_ms) {
      started.push_back({program, args, stdin_text, limit_ms});
      return answer;
    };
  }
};

PlanCommand bitlocker_like() {
  return PlanCommand{"powershell.exe", {"-Command", "x"}, std::vector<InputLine>{SecretKind::kRecoveryKey}};
}
PlanCommand validate_like() {
  return PlanCommand{"v", {}, std::vector<InputLine>{SecretKind::kVantlePassword}};
}

PlanSecrets secrets() {
  PlanSecrets s;
  s.vantle_password = "pw-SECRET";
  s.recovery_key = "111111-222222-333333-444444-555555-666666-777777-888888";
  return s;
}

TEST(SystemExecutorTest, SecretsGoOnlyToStandardInputAndAMissingOneStartsNothing) {
  Runner r;
  MarkingProtection protection;
  SystemExecutor executor(r.runner(), protection);
  PlanCommand command = powershell_command("Set-Thing", {SecretKind::kVantlePassword, std::string("second")});
  ASSERT_TRUE(executor.perform(RunAction{command}, secrets()).ok());
  ASSERT_EQ(r.started.size(), 1u);
  EXPECT_EQ(r.started[0].program, "powershell.exe");
  EXPECT_EQ(r.started[0].stdin_text, "pw-SECRET\nsecond");
  EXPECT_EQ(r.started[0].limit_ms, kPlanCommandTimeLimitMs);
  for (const std::string& arg : r.started[0].args) EXPECT_EQ(arg.find("pw-SECRET"), std::string::npos);
  EXPECT_EQ(show_command(command).find("pw-SECRET"), std::string::npos);

  PlanSecrets none;
  base::Status missing = executor.perform(RunAction{command}, none);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "missing secret <vantle-password>");
  EXPECT_EQ(r.started.size(), 1u);
  EXPECT_FALSE(executor.holds({CheckKind::kMustSucceed, command, ""}, none));
  EXPECT_EQ(r.started.size(), 1u);
}

TEST(SystemExecutorTest, TheRunnerStartsTheSystemsToolAndNamesItAsListed) {
  std::vector<base::ProcessSpec> specs;
  std::vector<base::Result<base::ProcessOutcome>> answers = {
      base::ProcessOutcome{0, "out", "err"},
      base::Error("C:\\W\\System32\\WindowsPowerShell\\v1.0\\powershell.exe: The system cannot find the file "
                  "specified."),
      base::Error("timed_out", "C:\\W\\System32\\reg.exe: did not finish within 120 s; stopped"),
  };
  CommandRunner runner = process_command_runner(
      [](const std::string& name) { return system_tool_path(name, std::string("C:\\W")); },
      [&](const base::ProcessSpec& spec) {
        specs.push_back(spec);
        base::Result<base::ProcessOutcome> answer = answers.front();
        answers.erase(answers.begin());
        return answer;
      });
  MarkingProtection protection;
  SystemExecutor executor(runner, protection);
  PlanCommand command = powershell_command("Set-Thing", {SecretKind::kVantlePassword});
  EXPECT_EQ(executor.run_command(command, secrets()).value_or("?"), "outerr");
  base::Result<std::string> missing = executor.run_command(command, secrets());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "powershell.exe: The system cannot find the file specified.");
  base::Result<std::string> late = executor.run_command({"reg.exe", {"query"}, std::nullopt}, secrets());
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message(), "reg.exe: did not finish within 120 s; stopped");
  EXPECT_TRUE(base::is_process_timed_out(late.error()));

  ASSERT_EQ(specs.size(), 3u);
  EXPECT_EQ(specs[0].program, "C:\\W\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_EQ(specs[0].args, command.args);
  EXPECT_EQ(specs[0].stdin_text, "pw-SECRET\n");
  EXPECT_EQ(specs[0].time_limit_ms, kPlanCommandTimeLimitMs);
  EXPECT_EQ(specs[2].program, "C:\\W\\System32\\reg.exe");
  EXPECT_EQ(specs[2].stdin_text, std::nullopt);
}

TEST(SystemExecutorTest, AFailedCommandSaysHowWithoutAnythingSecret) {
  struct Case {
    const char* name;
    PlanCommand command;
    uint32_t exit_code;
    std::string output;
    std::string error;
  };
  const std::string long_text(400, 'x');
  const PlanCommand with_secret = bitlocker_like();
  const std::vector<Case> cases = {
      {"plain",
       {"reg.exe", {"add"}, std::nullopt},
       1,
       "  ERROR: access denied\r\n",
       "reg.exe exited exit code: 1: ERROR: access denied"},
      {"a status with its top bit",
       {"reg.exe", {}, std::nullopt},
       0xC0000005u,
       "",
       "reg.exe exited exit code: 0xc0000005: "},
      {"long output",
       {"reg.exe", {}, std::nullopt},
       2,
       long_text,
       "reg.exe exited exit code: 2: " + std::string(300, 'x')},
      {"recovery lines",
       {"reg.exe", {}, std::nullopt},
       1,
       "before\nnum: 111111-111111-111111-111111-111111-111111-111111-111111\nafter",
       "reg.exe exited exit code: 1: before\nafter"},
      {"a secret on standard input", with_secret, 1, "num:123\nsome output",
       "powershell.exe exited exit code: 1"},
  };
  for (const Case& c : cases) {
    Runner r;
    r.answer = CommandOutput{c.exit_code, c.output};
    MarkingProtection protection;
    SystemExecutor executor(r.runner(), protection);
    auto ran = executor.run_command(c.command, secrets());
    ASSERT_FALSE(ran.ok()) << c.name;
    EXPECT_EQ(ran.error().message(), c.error) << c.name;
  }
}

TEST(SystemExecutorTest, ChecksNeedExitCodeZero) {
  struct Case {
    CheckKind kind;
    CommandOutput output;
    bool holds;
  };
  const Case cases[] = {
      {CheckKind::kOutputContains, {0, "valid:yes\n"}, true},
      {CheckKind::kOutputContains, {1, "valid:yes\n"}, false},
      {CheckKind::kOutputContains, {0, "valid:no\n"}, false},
      {CheckKind::kOutputLacks, {0, "valid:no"}, true},
      {CheckKind::kOutputLacks, {0, "valid:yes"}, false},
      {CheckKind::kMustSucceed, {0, ""}, true},
      {CheckKind::kMustSucceed, {3, ""}, false},
  };
  for (const Case& c : cases) {
    Runner r;
    r.answer = c.output;
    MarkingProtection protection;
    SystemExecutor executor(r.runner(), protection);
    EXPECT_EQ(executor.holds({c.kind, {"t", {}, std::nullopt}, "valid:yes"}, {}), c.holds) << c.output.output;
  }
}

TEST(SystemExecutorTest, FileActionsSealSecretsAndTolerateWhatIsAlreadyDone) {
  base::testing::TempDir dir;
  Runner r;
  r.answer = CommandOutput{0, "id:{K}\n"};
  MarkingProtection protection;
  SystemExecutor executor(r.runner(), protection);
  const std::string key = dir.file("bitlocker.key");
  ASSERT_TRUE(executor.perform(WriteSecretAction{key, SecretKind::kRecoveryKey}, secrets()).ok());
  EXPECT_EQ(base::read_file(key).value(), "sealed:888888-777777-666666-555555-444444-333333-222222-111111");
  EXPECT_EQ(read_bitlocker_key(dir.path(), protection), secrets().recovery_key);
  ASSERT_TRUE(base::write_file_atomically(key, "  plain-from-before \n").ok());
  EXPECT_EQ(read_bitlocker_key(dir.path(), protection), "plain-from-before");

  ASSERT_TRUE(executor.perform(CaptureAction{{"p", {}, std::nullopt}, dir.file("bitlocker.id")}, {}).ok());
  EXPECT_EQ(base::read_file(dir.file("bitlocker.id")).value(), "id:{K}\n");
  ASSERT_TRUE(executor.perform(RemoveAction{dir.file("never-there")}, {}).ok());
  ASSERT_TRUE(base::write_file_atomically(dir.file("b"), "old").ok());
  ASSERT_TRUE(executor.perform(WriteFileAction{dir.file("a"), "new"}, {}).ok());
  ASSERT_TRUE(executor.perform(RenameAction{dir.file("a"), dir.file("b")}, {}).ok());
  EXPECT_EQ(base::read_file(dir.file("b")).value(), "new");
  EXPECT_FALSE(base::path_exists(dir.file("a")));
}

TEST(ExecuteLockdownPlanTest, ADryRunLogsEveryLineWithPlaceholdersAndTouchesNothing) {
  base::testing::TempDir dir;
  Runner r;
  MarkingProtection protection;
  SystemExecutor executor(r.runner(), protection);
  std::vector<PlanStep> steps{{"key.write",
                               "t",
                               {WriteSecretAction{dir.file("vantle.key"), SecretKind::kVantlePassword}},
                               {{CheckKind::kOutputContains, validate_like(), "valid:yes"}},
                               {}}};
  ::testing::internal::CaptureStderr();
  PlanRun run = execute_lockdown_plan(true, steps, secrets(), executor);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(run.ok);
  EXPECT_TRUE(r.started.empty());
  EXPECT_FALSE(base::path_exists(dir.file("vantle.key")));
  EXPECT_NE(log.find("dry-run: (write <vantle-password> to " + dir.file("vantle.key") + ", mode 0600)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("dry-run: verify: v  <<< stdin: <vantle-password>  # output contains \"valid:yes\"\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("pw-SECRET"), std::string::npos);
}

TEST(LogPlanOutcomeTest, AnIncompleteRollbackIsATamperEventCutOnACharacterBoundary) {
  base::testing::TempDir dir;
  GuardianState state;
  state.paths.state_dir = dir.path();
  state.platform = std::make_unique<testing::FakePlatform>();
  PlanRun run;
  run.failure = PlanFailure{"human.demote", std::string(245, 'e') + "\u00e9\u00e9\u00e9"};
  run.rolled_back = {"human.demote"};
  run.rollback_failures = {{"human.demote", "still an administrator"}};
  ::testing::internal::CaptureStderr();
  log_plan_outcome(state, run, 77);
  const std::string log = ::testing::internal::GetCapturedStderr();
  const std::string outcome = plan_outcome_text(run);
  EXPECT_NE(log.find("lockdown: " + outcome + "\n"), std::string::npos) << log;
  ASSERT_EQ(state.tamper.recent_tamper.size(), 1u);
  const TamperEvent& event = state.tamper.recent_tamper.front();
  EXPECT_EQ(event.kind, TamperKind::kAdminChanged);
  EXPECT_EQ(event.at_ms, 77);
  EXPECT_FALSE(event.repaired);
  EXPECT_LE(event.detail.size(), 300u);
  const std::string full = "lockdown rollback incomplete: " + outcome;
  EXPECT_TRUE(full.starts_with(event.detail));
  // 299 ASCII bytes come first: the two-byte character that would end at byte 301 is left out whole.
  EXPECT_EQ(event.detail.size(), 299u);
  EXPECT_EQ(static_cast<unsigned char>(event.detail.back()), 'e');
}

}  // namespace
}  // namespace selk::guardian
