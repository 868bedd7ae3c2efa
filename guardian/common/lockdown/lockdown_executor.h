// Running a Lockdown plan for real: `SystemExecutor` performs a plan's actions and evaluates its
// checks on the machine, through a `CommandRunner` that starts one process (base::run_process: a
// system tool by full path, standard input a pipe or the null device, both outputs read, the
// process tree killed past its time limit). `execute_lockdown_plan` picks the executor (a dry run only
// records, and logs each recorded line as "dry-run: {line}"), and `log_plan_outcome` tells the log,
// the tamper record and the protection report what a run came to.
//
// Secrets: the vantle password and the recovery key reach a process only on its standard input,
// and their files are sealed with the data protection of the account the guardian runs as (readers
// accept a plain file from an earlier build). A command whose standard input carries a secret may
// print one back (every BitLocker command does: recovery passwords), so its failure never quotes
// its output; no "num:" line leaves in any text.
//
// Thread: the caller's (it holds the guardian state lock); one process at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/os/data_protection.h"
#include "base/result.h"
#include "guardian/common/lockdown/lockdown_plan.h"
#include "guardian/common/platform/tool_run.h"
#include "guardian/common/state/guardian_state.h"

namespace selk::guardian {

// Every plan command runs under this limit; past it the process tree is killed and its step fails.
inline constexpr int64_t kPlanCommandTimeLimitMs = 120'000;
inline constexpr size_t kPlanOutputChars = 300;

// What a process that ran left behind: its exit code and its standard output followed by its
// standard error (UTF-8, ill-formed sequences replaced).
struct CommandOutput {
  uint32_t exit_code = 0;
  std::string output;
};

// Starts `program` (a bare tool name such as "powershell.exe": the runner resolves it to the
// system's own copy) with `args`, writing `stdin_text` and a final line feed to its standard input
// (none: the null device), and waits at most `time_limit_ms`. Fails with "{program}: {error}" when
// it cannot start, or with the launcher's time-out sentence.
using CommandRunner = std::function<base::Result<CommandOutput>(
    const std::string& program, const std::vector<std::string>& args,
    const std::optional<std::string>& stdin_text, int64_t time_limit_ms)>;

// The runner over `launch` (base::run_process outside tests): `resolve` turns the program's name
// into the path that is started (the failure texts keep the name), the output is standard output
// then standard error, each made valid UTF-8.
CommandRunner process_command_runner(std::function<std::string(const std::string&)> resolve,
                                     ProcessLauncher launch = base::run_process);

// The guardian's runner: bare tool names become the system's own copies (system_tool_path under
// the SystemRoot folder), never a program found through PATH.
CommandRunner build_command_runner();

class SystemExecutor final : public PlanExecutor {
 public:
  SystemExecutor(CommandRunner runner, const base::DataProtection& protection,
                 int64_t time_limit_ms = kPlanCommandTimeLimitMs);

  // run: the command must exit 0. write secret: "missing secret {placeholder}" without it, else
  // the sealed secret written privately and atomically. write file: written privately and
  // atomically. capture: the command's output written privately. remove: a missing file counts as
  // removed. rename: onto the target, replacing it.
  base::Status perform(const PlanAction& action, const PlanSecrets& secrets) override;
  // False when the command cannot run or exits non-zero; else must-succeed holds, output-contains
  // when the output holds the text, output-lacks when it does not.
  bool holds(const PlanCheck& check, const PlanSecrets& secrets) override;

  // The command's output, or: "missing secret {placeholder}" before anything starts; the runner's
  // error; "{program} exited {status}: {output}" (status "exit code: {n}", in hexadecimal with 0x
  // when its top bit is set; the output trimmed, without "num:" lines, cut to 300 characters), or
  // without ": {output}" when the standard input carried a secret.
  base::Result<std::string> run_command(const PlanCommand& command, const PlanSecrets& secrets);

 private:
  CommandRunner runner_;
  const base::DataProtection& protection_;
  int64_t time_limit_ms_;
};

// "exit code: {code}", the code in hexadecimal with a 0x prefix when its top bit is set.
std::string exit_status_text(uint32_t code);

// Runs `steps` with `executor`, or, in a dry run, with a fresh RecordingExecutor whose every line
// is logged as "dry-run: {line}".
PlanRun execute_lockdown_plan(bool dry_run, const std::vector<PlanStep>& steps, const PlanSecrets& secrets,
                              PlanExecutor& executor);

// Logs "lockdown: {outcome}"; with undo failures records admin_changed "lockdown rollback
// incomplete: {outcome}" (cut to 300 bytes, not repaired) at `now_ms`; then rebuilds the report.
void log_plan_outcome(GuardianState& state, const PlanRun& run, int64_t now_ms);

// A secret file's text: unsealed with `protection`, or, for a file an earlier build wrote plain,
// as it stands.
std::string unseal_secret_file(const std::string& bytes, const base::DataProtection& protection);

}  // namespace selk::guardian
