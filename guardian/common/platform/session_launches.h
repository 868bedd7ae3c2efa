// Starting the app and the shield on the signed-in person's desktop from the guardian, which runs
// in session 0 as the system account, and keeping the one shield process it started.
//
// The decisions live here, portable and tested natively: which stuck copies of the app to end
// before a new start, the action texts and their record, the shield's states. The system is
// reached through `SessionSystem` (guardian/windows/ in the Windows build, a fake in tests).
//
// Bounded time: the caller holds the guardian state's lock, so nothing here waits for a process.
// Process creation returns once the process exists, and the stuck-copy sweep ends the copies
// without waiting for them to go.
//
// The shield runs as the system account on the person's desktop; it gets nothing but its text on
// its command line (the watchdog bounds the text), and its window ignores timer messages that carry
// a callback address.
//
// Thread: with the guardian state's lock held (platform.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "guardian/common/platform/platform.h"
#include "guardian/common/platform/tool_runner.h"

namespace selk::guardian {

// The session id Windows reports when no session is attached to the console.
inline constexpr uint32_t kNoConsoleSession = 0xFFFFFFFF;
// The exit code a running process reports.
inline constexpr uint32_t kStillActive = 259;

// One process of the system's process list: its id and the file name of its executable.
struct ListedProcess {
  uint32_t pid = 0;
  std::string exe_name;
};

// A process handle the caller owns; dropping it closes the handle, never the process.
class SystemProcess {
 public:
  virtual ~SystemProcess() = default;
  // The full path of the process's image; failure "QueryFullProcessImageName: {system error}".
  [[nodiscard]] virtual base::Result<std::string> image_path() = 0;
  // Ends the process with `exit_code` without waiting for it to go; false when that failed.
  virtual bool terminate(uint32_t exit_code) = 0;
  // The exit code, kStillActive while it runs; none when it cannot be read.
  virtual std::optional<uint32_t> exit_code() = 0;
};

// A primary token for starting a process in a session; dropping it closes it.
class SessionToken {
 public:
  virtual ~SessionToken() = default;
};

// What the launches need of the system. Failures are the system error texts "{call}: {system
// error}" named below.
class SessionSystem {
 public:
  virtual ~SessionSystem() = default;

  // The console's session id; kNoConsoleSession when none is attached.
  virtual uint32_t active_console_session_id() = 0;
  // The name of the user signed in to `session`; none when the query fails. Empty at the sign-in
  // screen.
  virtual std::optional<std::string> session_user_name(uint32_t session) = 0;

  // The running processes; empty when they cannot be listed.
  virtual std::vector<ListedProcess> list_processes() = 0;
  // The session a process runs in; none when it cannot be told.
  virtual std::optional<uint32_t> process_session(uint32_t pid) = 0;
  // Opens a process for ending it and for limited queries: "OpenProcess({pid}): {system error}".
  [[nodiscard]] virtual base::Result<std::unique_ptr<SystemProcess>> open_process(uint32_t pid) = 0;

  // The signed-in user's token of `session` made primary: "WTSQueryUserToken: …", then
  // "DuplicateTokenEx: …".
  [[nodiscard]] virtual base::Result<std::unique_ptr<SessionToken>> session_user_token(uint32_t session) = 0;
  // This process's own token duplicated as a primary token and moved to `session`:
  // "OpenProcessToken: …", "DuplicateTokenEx: …", then "SetTokenInformation(TokenSessionId): …".
  [[nodiscard]] virtual base::Result<std::unique_ptr<SessionToken>> own_token_for_session(
      uint32_t session) = 0;
  // Starts `program` (a full path) with `args` as the token's user, on the session's interactive
  // desktop, in the program's folder, with the user's own environment and no inherited handles;
  // returns without waiting for it. Failure: "CreateProcessAsUser: {system error}".
  [[nodiscard]] virtual base::Result<std::unique_ptr<SystemProcess>> create_process_as_user(
      SessionToken& token, const std::string& program, const std::vector<std::string>& args) = 0;

  // This program's own path; failure the system's sentence alone, "{message} (os error {n})".
  [[nodiscard]] virtual base::Result<std::string> own_program_path() = 0;
};

// The active console session with its signed-in user; none when no session is attached, the name
// cannot be read, or nobody is signed in (an empty name: the sign-in screen).
std::optional<ConsoleSession> active_console_session(SessionSystem& system);

class SessionLaunches {
 public:
  // `runner` is the command record (its dry-run flag is the platform's); `app_exe` the app's path.
  SessionLaunches(SessionSystem& system, ToolRunner& runner, std::string app_exe)
      : system_(system), runner_(runner), app_exe_(std::move(app_exe)) {}

  // Records "CreateProcessAsUser(session {id}, {app_exe})" (a dry run logs it and returns an empty
  // detail). Then ends the copies of the app left in that session: processes whose executable
  // name is the app's (ASCII case ignored), in that session, whose image is the app's file, each
  // with exit code 1; a copy that cannot be opened, read or ended is left alone. Then starts the
  // app as the session's user. Detail: "ended {n} stuck copy, started again" when copies were
  // ended, else "CreateProcessAsUser". The app's handle is not kept: its heartbeats tell about it.
  [[nodiscard]] base::Result<std::string> launch_app(const ConsoleSession& session);

  // Ends a shield still held (exit code 0), then starts "{own program} shield --text {text}" as the
  // system account in the session, recording "shield as SYSTEM in session {id}: {command line}".
  // The launch counts as started from here on, even when it fails afterwards: the watchdog then sees
  // a shield that is not running. A dry run logs the text and starts nothing.
  [[nodiscard]] base::Status launch_shield(const ConsoleSession& session, const std::string& text);

  // Ends a held shield (exit code 0) and forgets the launch. Never fails.
  base::Status stop_shield();

  // False without a launch; true in a dry run from the launch on; false without a held process;
  // else whether it still runs (an exit code of 259 reads as running).
  bool shield_running();

  // Whether a shield launch is remembered (it may have failed or ended since).
  bool shield_started() const { return shield_started_.has_value(); }
  // Whether a shield process is held.
  bool holds_shield_process() const { return shield_process_ != nullptr; }

 private:
  // Ends the held shield with exit code 0 and forgets it.
  void end_shield();
  // The number of stuck copies of the app ended in `session`.
  int end_stuck_copies(uint32_t session);

  SessionSystem& system_;
  ToolRunner& runner_;
  const std::string app_exe_;
  std::unique_ptr<SystemProcess> shield_process_;
  std::optional<std::chrono::steady_clock::time_point> shield_started_;
};

}  // namespace selk::guardian
