// How the Windows platform runs the system's command-line tools (PowerShell, reg, netsh, ipconfig,
// icacls): by full path under the system folder, without a console, with both outputs captured, a
// time limit, one error text for every failure, and through the shared `ToolRunner` record so that
// a dry run only logs and records what would have run.
//
// The decisions live here, portable and tested natively; the process itself is started through a
// `ProcessLauncher` (base::run_process in production, a fake in tests).
//
// Thread: called with the guardian state's lock held (platform.h); the time limit keeps a tool that
// never ends from holding it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/os/process.h"
#include "base/result.h"
#include "guardian/common/platform/tool_runner.h"

namespace selk::guardian {

using ProcessLauncher = std::function<base::Result<base::ProcessOutcome>(const base::ProcessSpec&)>;

// The SystemRoot environment variable; none when it is unset or empty.
std::optional<std::string> system_root();

// The full path of a system tool: `system_root` (the SystemRoot variable; none or empty gives
// "C:\Windows") joined with "System32" and `name`, except that "powershell.exe" (exactly) lives
// under "System32\WindowsPowerShell\v1.0".
std::string system_tool_path(std::string_view name, const std::optional<std::string>& system_root);

// An argument as the printed command line shows it: a non-empty text of ASCII letters, digits and
// % + , - . / : = @ _ unchanged; anything else between single quotes, a single quote inside written
// as '\''. For logs and records only; never handed to a process.
std::string shell_quote(std::string_view text);
// The program and its arguments, each through shell_quote, joined by single blanks.
std::string printed_command_line(std::string_view program, std::span<const std::string> args);

// PowerShell single-quoted literals. PowerShell ends such a literal at any of ' and U+2018, U+2019,
// U+201A, U+201B, so every one of the five is doubled: a text can never end its literal early.
std::vector<std::string> ps_quote_all(std::span<const std::string> items);

std::vector<std::string> args_from_strs(std::span<const std::string_view> items);

// The text of one finished run: exit code 0 gives standard output then standard error (each made
// valid UTF-8, U+FFFD for what is not); any other exit code fails with "{program} exited exit
// code: {n}: {detail}" (n in decimal, or "0x" and lower-case hexadecimal when its top bit is set;
// detail the text trimmed of white space, its first 400 characters).
[[nodiscard]] base::Result<std::string> tool_outcome_text(std::string_view program,
                                                          const base::ProcessOutcome& outcome);

// Starts `program` (a full path) always, even in a dry run: standard input from the null device,
// the runner's time limit, or `time_limit_ms` when given. A start failure is "{program}: {system's
// sentence}", an overrun "{program}: did not finish within {n} s; stopped".
[[nodiscard]] base::Result<std::string> run_capture(const ProcessLauncher& launch, std::string_view program,
                                                    std::span<const std::string> args, int64_t time_limit_ms);

// The recording rule of `runner` around run_capture: in a dry run "dry-run: {printed command line}"
// is logged and recorded and nothing starts (success, empty output); otherwise the line is recorded
// and the program run.
[[nodiscard]] base::Result<std::string> run_tool(ToolRunner& runner, const ProcessLauncher& launch,
                                                 std::string_view program, std::span<const std::string> args,
                                                 std::optional<int64_t> time_limit_ms = std::nullopt);

// The platform's way to its tools: `run_system_tool` is run_tool on system_tool_path of the name.
class SystemTools {
 public:
  SystemTools(std::shared_ptr<ToolRunner> runner, ProcessLauncher launch,
              std::optional<std::string> system_root)
      : runner_(std::move(runner)), launch_(std::move(launch)), system_root_(std::move(system_root)) {}

  ToolRunner& runner() const { return *runner_; }
  const ProcessLauncher& launcher() const { return launch_; }
  std::string tool_path(std::string_view name) const { return system_tool_path(name, system_root_); }

  [[nodiscard]] base::Result<std::string> run_system_tool(
      std::string_view name, const std::vector<std::string>& args,
      std::optional<int64_t> time_limit_ms = std::nullopt) const {
    return run_tool(*runner_, launch_, tool_path(name), args, time_limit_ms);
  }

 private:
  std::shared_ptr<ToolRunner> runner_;
  ProcessLauncher launch_;
  std::optional<std::string> system_root_;
};

}  // namespace selk::guardian
