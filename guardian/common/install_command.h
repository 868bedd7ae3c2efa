// `install [--dry-run] [--root DIR] [--ticket TICKET]`: puts the running executable in place as the
// installed guardian, registers or updates the SelkGuardian service and starts it, or restarts a
// running guardian into the new build. The product's setup runs it as the system account or
// elevated; a dry run (`--dry-run`, or any `--root`) changes nothing but its three folders under
// the development paths and prints the steps it would take.
//
// Upgrade of a running guardian: "prepare_upgrade" without restart opens its upgrade window (the
// old executable may then be moved aside and the registration changed), the new file is copied in
// place and the registration updated, then "prepare_upgrade" with restart ends the old run and the
// service manager's failure actions start the new build. An administrator who is not the system
// account needs a gate ticket (`--ticket`) for the window, sent in both messages.
//
// Folders: the program folder, then the data folders of secure_guardian_folders (made protected,
// taken over or refused as guardian_folders.h says); a dry run makes the program folder and a
// private state and log folder. A dry run without `--root` on a system where the installed paths
// are no full paths (Linux) is refused before anything is made: "install --dry-run needs --root
// DIR here: {install folder} is not a full path on this system".
//
// Steps already done stay done when a later one fails; there is no rollback.
//
// Thread: the console's main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/os/process_identity.h"
#include "base/result.h"
#include "guardian/common/cli.h"
#include "guardian/common/platform/tool_runner.h"
#include "guardian/common/platform/windows_system.h"
#include "guardian/common/service_control.h"
#include "guardian/common/state/paths.h"
#include "vantle/records/gate_ticket.h"

namespace selk::guardian {

inline constexpr std::string_view kOldExecutablePrefix = "selk-guardian.old-";
inline constexpr std::chrono::seconds kPrepareLimit{60};
inline constexpr std::chrono::seconds kRestartLimit{30};
inline constexpr int64_t kRestartSettleMs = 2'000;
inline constexpr int64_t kRestartPollMs = 250;
inline constexpr int64_t kRestartWaitMs = 20'000;

// The names of `listing` (a folder's entry names) that are old guardian executables: beginning
// with "selk-guardian.old-" and at least 18 characters long, in the listing's order.
std::vector<std::string> old_executables(const std::vector<std::string>& listing);

// The name an installed executable is moved aside to: "selk-guardian.old-{now_ms}.exe" (0 for a
// time before 1970).
std::string old_executable_name(int64_t now_ms);

// What `install` reaches besides its folders and files.
class InstallSystem {
 public:
  virtual ~InstallSystem() = default;
  virtual ServiceControl& service() = 0;
  // Sends "prepare_upgrade" with `restart` (and the ticket, when given) to the guardian serving the
  // installed pipe and waits up to `limit` for the answer, which is not examined; an error is the
  // client's text when none came.
  [[nodiscard]] virtual base::Status prepare_upgrade(bool restart,
                                                     const std::optional<vantle::GateTicket>& ticket,
                                                     std::chrono::seconds limit) = 0;
  // This process's token; an empty identity when it cannot be read.
  virtual base::TokenIdentity own_token() = 0;
  // The running executable's path; empty when the system does not say.
  virtual std::string program_path() = 0;
  // The clocks, and the pauses between polls of the service.
  virtual const base::Clock& clock() = 0;
  // What judges and makes the guardian's data folders (guardian_folders.h); null where the system
  // has no such descriptors.
  virtual WindowsSystem* folder_system() = 0;
};

// The system's: the service manager, the pipe client of the installed pipe, the clocks.
std::unique_ptr<InstallSystem> new_install_system();

// The step operations, each under the runner's recording rule (tool_runner.h).
//   install_executable: the target's folder made; an existing target moved aside to
//     old_executable_name in the same folder ("{target} (is the upgrade window open?): {error}");
//     the source copied with its attributes ("copy to {target}: {error}").
//   register_guardian_service: the word "created" or "updated" ("" in a dry run).
//   start_service_step: the service started (success when it already runs).
[[nodiscard]] base::Status install_executable(ToolRunner& runner, std::string_view text,
                                              const std::string& source, const std::string& target,
                                              int64_t now_ms);
[[nodiscard]] base::Result<std::string> register_guardian_service(ToolRunner& runner, std::string_view text,
                                                                  ServiceControl& service,
                                                                  const std::string& installed_exe);
[[nodiscard]] base::Status start_service_step(ToolRunner& runner, std::string_view text,
                                              ServiceControl& service);

// The whole command; `ticket` is the value of `--ticket` already read, when one was given. Writes
// the summary ("SelkGuardian created and started", "… updated and started", "… registered and
// started" in a dry run, "… updated and restarted into 1.0.1") and, in a dry run, the recorded
// steps to `streams.out`; an error as one "selk-guardian: {text}" line to `streams.err`. Returns the
// exit code, 0 or 1.
int32_t install_command(const CliArgs& args, const std::optional<vantle::GateTicket>& ticket,
                        InstallSystem& system, const PathsEnvironment& env, CommandStreams streams);

}  // namespace selk::guardian
