#include "guardian/common/platform/session_launches.h"

#include "base/os/process.h"
#include "base/path.h"
#include "base/unicode.h"
#include "vantle/guardian_client/server_check.h"

namespace selk::guardian {

std::optional<ConsoleSession> active_console_session(SessionSystem& system) {
  const uint32_t session = system.active_console_session_id();
  if (session == kNoConsoleSession) return std::nullopt;
  std::optional<std::string> user = system.session_user_name(session);
  if (!user || user->empty()) return std::nullopt;
  return ConsoleSession{*user, session};
}

int SessionLaunches::end_stuck_copies(uint32_t session) {
  const std::string wanted = base::to_ascii_lower(base::file_name(app_exe_, base::PathStyle::kWindows));
  int ended = 0;
  for (const ListedProcess& listed : system_.list_processes()) {
    if (base::to_ascii_lower(listed.exe_name) != wanted) continue;
    if (system_.process_session(listed.pid) != session) continue;
    base::Result<std::unique_ptr<SystemProcess>> opened = system_.open_process(listed.pid);
    if (!opened.ok()) continue;
    base::Result<std::string> image = (*opened)->image_path();
    if (!image.ok() || !vantle::same_program_path(*image, app_exe_)) continue;
    if ((*opened)->terminate(1)) ++ended;
  }
  return ended;
}

base::Result<std::string> SessionLaunches::launch_app(const ConsoleSession& session) {
  const std::string action =
      "CreateProcessAsUser(session " + std::to_string(session.session_id) + ", " + app_exe_ + ")";
  std::string detail;
  base::Status launched = runner_.run_step(action, [&]() -> base::Status {
    const int ended = end_stuck_copies(session.session_id);
    SELK_ASSIGN_OR_RETURN(std::unique_ptr<SessionToken> token,
                          system_.session_user_token(session.session_id));
    SELK_TRY(system_.create_process_as_user(*token, app_exe_, {}));
    detail =
        ended > 0 ? "ended " + std::to_string(ended) + " stuck copy, started again" : "CreateProcessAsUser";
    return base::ok_status();
  });
  if (!launched.ok()) return launched.error();
  return detail;
}

void SessionLaunches::end_shield() {
  if (shield_process_) (void)shield_process_->terminate(0);
  shield_process_.reset();
  shield_started_.reset();
}

base::Status SessionLaunches::launch_shield(const ConsoleSession& session, const std::string& text) {
  end_shield();
  SELK_ASSIGN_OR_RETURN(std::string program, system_.own_program_path());
  const std::vector<std::string> args{"shield", "--text", text};
  const std::string action = "shield as SYSTEM in session " + std::to_string(session.session_id) + ": " +
                             base::windows_command_line(program, args);
  shield_started_ = std::chrono::steady_clock::now();
  return runner_.run_step(action, [&]() -> base::Status {
    SELK_ASSIGN_OR_RETURN(std::unique_ptr<SessionToken> token,
                          system_.own_token_for_session(session.session_id));
    SELK_ASSIGN_OR_RETURN(shield_process_, system_.create_process_as_user(*token, program, args));
    return base::ok_status();
  });
}

base::Status SessionLaunches::stop_shield() {
  end_shield();
  return base::ok_status();
}

bool SessionLaunches::shield_running() {
  if (!shield_started_) return false;
  if (runner_.dry_run()) return true;
  if (!shield_process_) return false;
  return shield_process_->exit_code() == kStillActive;
}

}  // namespace selk::guardian
