#include "guardian/common/lockdown/lockdown_executor.h"

#include <cstdio>

#include "base/files.h"
#include "base/os/error.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "guardian/common/state/log.h"
#include "guardian/common/state/protection_report.h"
#include "guardian/common/state/state_file.h"
#include "guardian/common/state/tamper.h"

namespace selk::guardian {
namespace {

template <class... Fs>
struct Overload : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;

bool carries_secret(const PlanCommand& command) {
  if (!command.stdin_lines) return false;
  for (const InputLine& line : *command.stdin_lines) {
    if (std::holds_alternative<SecretKind>(line)) return true;
  }
  return false;
}

}  // namespace

CommandRunner process_command_runner(std::function<std::string(const std::string&)> resolve,
                                     ProcessLauncher launch) {
  return [resolve = std::move(resolve), launch = std::move(launch)](
             const std::string& program, const std::vector<std::string>& args,
             const std::optional<std::string>& stdin_text,
             int64_t time_limit_ms) -> base::Result<CommandOutput> {
    base::ProcessSpec spec;
    spec.program = resolve(program);
    spec.args = args;
    if (stdin_text) spec.stdin_text = *stdin_text + "\n";
    spec.time_limit_ms = time_limit_ms;
    base::Result<base::ProcessOutcome> ran = launch(spec);
    if (!ran.ok()) {
      // The launcher names the path it started; the plan's texts name the tool as listed.
      std::string message = ran.error().message();
      if (message.starts_with(spec.program)) message = program + message.substr(spec.program.size());
      return base::Error(std::string(ran.error().code()), message);
    }
    return CommandOutput{ran->exit_code, base::to_valid_utf8(ran->out) + base::to_valid_utf8(ran->err)};
  };
}

CommandRunner build_command_runner() {
  return process_command_runner(
      [root = system_root()](const std::string& program) { return system_tool_path(program, root); });
}

std::string exit_status_text(uint32_t code) {
  if (code & 0x8000'0000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(code));
    return std::string("exit code: ") + hex;
  }
  return "exit code: " + std::to_string(code);
}

SystemExecutor::SystemExecutor(CommandRunner runner, const base::DataProtection& protection,
                               int64_t time_limit_ms)
    : runner_(std::move(runner)), protection_(protection), time_limit_ms_(time_limit_ms) {}

base::Result<std::string> SystemExecutor::run_command(const PlanCommand& command,
                                                      const PlanSecrets& secrets) {
  std::optional<std::string> input;
  if (command.stdin_lines) {
    std::string text;
    for (size_t i = 0; i < command.stdin_lines->size(); ++i) {
      const InputLine& line = (*command.stdin_lines)[i];
      if (i > 0) text += '\n';
      if (const auto* kind = std::get_if<SecretKind>(&line)) {
        const std::optional<std::string>& secret = secrets.get(*kind);
        if (!secret) return base::Error("missing secret " + std::string(secret_placeholder(*kind)));
        text += *secret;
      } else {
        text += std::get<std::string>(line);
      }
    }
    input = std::move(text);
  }
  base::Result<CommandOutput> ran = runner_(command.program, command.args, input, time_limit_ms_);
  if (!ran.ok()) return ran.error();
  if (ran->exit_code == 0) return std::move(ran->output);
  std::string error = command.program + " exited " + exit_status_text(ran->exit_code);
  if (!carries_secret(command)) {
    const std::string shown = without_recovery_lines(base::trim_white_space(ran->output));
    error += ": " + std::string(base::first_chars(base::trim_white_space(shown), kPlanOutputChars));
  }
  return base::Error(error);
}

base::Status SystemExecutor::perform(const PlanAction& action, const PlanSecrets& secrets) {
  return std::visit(
      Overload{
          [&](const RunAction& a) -> base::Status {
            auto ran = run_command(a.command, secrets);
            return ran.ok() ? base::ok_status() : base::Status(ran.error());
          },
          [&](const WriteSecretAction& a) -> base::Status {
            const std::optional<std::string>& secret = secrets.get(a.secret);
            if (!secret) return base::Error("missing secret " + std::string(secret_placeholder(a.secret)));
            SELK_ASSIGN_OR_RETURN(std::string sealed, protection_.protect(*secret));
            return write_file_atomically(a.path, sealed);
          },
          [&](const WriteFileAction& a) -> base::Status { return write_file_atomically(a.path, a.contents); },
          [&](const CaptureAction& a) -> base::Status {
            SELK_ASSIGN_OR_RETURN(std::string output, run_command(a.command, secrets));
            return write_file_atomically(a.path, output);
          },
          [&](const RemoveAction& a) -> base::Status { return base::remove_file(a.path); },
          [&](const RenameAction& a) -> base::Status { return base::rename_file(a.from, a.to); },
      },
      action);
}

bool SystemExecutor::holds(const PlanCheck& check, const PlanSecrets& secrets) {
  auto ran = run_command(check.command, secrets);
  if (!ran.ok()) return false;
  switch (check.kind) {
    case CheckKind::kMustSucceed:
      return true;
    case CheckKind::kOutputContains:
      return ran->find(check.expected) != std::string::npos;
    case CheckKind::kOutputLacks:
      return ran->find(check.expected) == std::string::npos;
  }
  return false;
}

PlanRun execute_lockdown_plan(bool dry_run, const std::vector<PlanStep>& steps, const PlanSecrets& secrets,
                              PlanExecutor& executor) {
  if (!dry_run) return run_plan(steps, executor, secrets);
  RecordingExecutor recorder;
  PlanRun run = run_plan(steps, recorder, secrets);
  for (const std::string& line : recorder.lines()) log_line("dry-run: " + line);
  return run;
}

void log_plan_outcome(GuardianState& state, const PlanRun& run, int64_t now_ms) {
  const std::string outcome = without_recovery_lines(plan_outcome_text(run));
  log_line("lockdown: " + outcome);
  if (!run.rollback_failures.empty()) {
    record_tamper(state, tamper_event(TamperKind::kAdminChanged, now_ms,
                                      "lockdown rollback incomplete: " + outcome, false));
  }
  build_protection_report(state);
}

std::string unseal_secret_file(const std::string& bytes, const base::DataProtection& protection) {
  base::Result<std::string> plain = protection.unprotect(bytes);
  return plain.ok() ? std::move(plain).value() : bytes;
}

}  // namespace selk::guardian
