#include "guardian/common/install_command.h"

#include "base/files.h"
#include "base/os/local_pipe.h"
#include "base/path.h"
#include "guardian/common/platform/guardian_folders.h"
#include "guardian/common/platform/windows_protection.h"
#include "guardian/common/state/log.h"
#include "guardian/common/version.h"

namespace selk::guardian {
namespace {

int32_t fail(CommandStreams& streams, std::string_view text) {
  streams.err << "selk-guardian: " << text << "\n";
  streams.err.flush();
  return 1;
}

std::string joined(const std::vector<std::string>& texts, size_t count) {
  std::string out;
  for (size_t i = 0; i < texts.size() && i < count; ++i) {
    if (i > 0) out += "\n";
    out += texts[i];
  }
  return out;
}

// Polls until the service runs in a process other than `old_pid` (any process when none was
// known), for at most kRestartWaitMs. An old guardian still finishing its run keeps reporting
// RUNNING, so the state alone would pass at once.
bool wait_for_new_process(InstallSystem& system, std::optional<uint32_t> old_pid) {
  const int64_t deadline = system.clock().monotonic_ms() + kRestartWaitMs;
  while (true) {
    if (system.service().state() == kServiceRunning) {
      const std::optional<uint32_t> pid = system.service().process_id();
      if (!old_pid || (pid && *pid != *old_pid)) return true;
    }
    if (system.clock().monotonic_ms() >= deadline) return false;
    system.clock().sleep_ms(kRestartPollMs);
  }
}

}  // namespace

std::vector<std::string> old_executables(const std::vector<std::string>& listing) {
  std::vector<std::string> old;
  for (const std::string& name : listing) {
    if (name.size() >= 18 && name.starts_with(kOldExecutablePrefix)) old.push_back(name);
  }
  return old;
}

std::string old_executable_name(int64_t now_ms) {
  return std::string(kOldExecutablePrefix) + std::to_string(now_ms < 0 ? 0 : now_ms) + ".exe";
}

base::Status install_executable(ToolRunner& runner, std::string_view text, const std::string& source,
                                const std::string& target, int64_t now_ms) {
  return runner.run_step(text, [&]() -> base::Status {
    const std::string folder = base::parent_path(target);
    SELK_TRY(base::create_directories(folder));
    if (base::path_exists(target)) {
      const std::string aside = base::join_path(folder, old_executable_name(now_ms));
      if (base::Status moved = base::rename_file(target, aside); !moved.ok()) {
        // rename_file names the source: the system's sentence follows "{target}: ".
        std::string sentence = moved.error().message();
        if (sentence.starts_with(target + ": ")) sentence.erase(0, target.size() + 2);
        return base::Error(target + " (is the upgrade window open?): " + sentence);
      }
    }
    if (base::Status copied = base::copy_file(source, target); !copied.ok()) {
      return base::Error("copy to " + target + ": " + copied.error().message());
    }
    return base::ok_status();
  });
}

base::Result<std::string> register_guardian_service(ToolRunner& runner, std::string_view text,
                                                    ServiceControl& service,
                                                    const std::string& installed_exe) {
  std::string word;
  SELK_TRY(runner.run_step(text, [&]() -> base::Status {
    SELK_ASSIGN_OR_RETURN(word, service.register_service(guardian_service_info(installed_exe)));
    return base::ok_status();
  }));
  return word;
}

base::Status start_service_step(ToolRunner& runner, std::string_view text, ServiceControl& service) {
  return runner.run_step(text, [&] { return service.start(); });
}

namespace {

// What one install works with.
struct InstallRun {
  InstallSystem& system;
  const std::optional<vantle::GateTicket>& ticket;
  bool dry;
  GuardianPaths paths;
};

// Outside a dry run: a service manager to ask, and an administrator's or the system's token.
base::Status check_may_install(InstallSystem& system) {
  if (!system.service().available()) return base::Error(std::string(kNoServiceManager));
  const base::TokenIdentity token = system.own_token();
  if (!token.elevated && !token.is_system) {
    return base::Error("install needs an administrator (the installer runs it elevated)");
  }
  return base::ok_status();
}

// The program folder, then (outside a dry run) the protected data folders, then the private state
// and log folders.
base::Status make_install_folders(const InstallRun& run) {
  SELK_TRY(base::create_directories(run.paths.install_dir));
  if (!run.dry) {
    // Made protected before the service's first start, so no user can make them first.
    SELK_TRY(secure_guardian_folders(run.paths, run.system.folder_system(), base::current_pipe_user()));
  }
  // The state folder holds the gate key and the seat: private from its creation, as the log.
  for (const std::string* folder : {&run.paths.state_dir, &run.paths.logs_dir}) {
    SELK_TRY(base::create_directories(*folder, true));
  }
  return base::ok_status();
}

// Whether a guardian runs that the install upgrades in place: a running one, or a stopped one
// whose protected permissions refuse administrators a change of its configuration, which is
// started so that it opens its upgrade window like a running one.
bool guardian_to_upgrade(const InstallRun& run) {
  if (run.dry) return false;
  ServiceControl& service = run.system.service();
  if (service.state() == kServiceRunning) return true;
  if (service.state() == kServiceStateNone) return false;
  const std::optional<std::string> sddl = service.sddl();
  if (!sddl || !service_dacl_matches(*sddl, kHardenedServiceSddl)) return false;
  if (base::Status started = service.start(); !started.ok()) {
    log_line("the stopped guardian could not be started for the upgrade: " + started.error().message());
    return false;
  }
  return wait_for_new_process(run.system, std::nullopt);
}

// Asks the running guardian to open its upgrade window; the process it runs in, when known.
std::optional<uint32_t> open_upgrade_window(const InstallRun& run) {
  if (base::Status asked = run.system.prepare_upgrade(false, run.ticket, kPrepareLimit); !asked.ok()) {
    log_line("the running guardian did not answer prepare_upgrade: " + asked.error().message());
  }
  return run.system.service().process_id();
}

// The running program copied to the installed path (unless it runs from there) and the service
// registered: the registration's word.
base::Result<std::string> put_guardian_in_place(const InstallRun& run, ToolRunner& runner,
                                                const std::string& program,
                                                const std::vector<std::string>& commands) {
  const GuardianPaths& paths = run.paths;
  if (!same_path(program, paths.guardian_exe)) {
    SELK_TRY(install_executable(runner, "copy " + program + " -> " + paths.guardian_exe, program,
                                paths.guardian_exe, run.system.clock().now_ms()));
  }
  return register_guardian_service(runner, joined(commands, 4), run.system.service(), paths.guardian_exe);
}

// A new guardian started: the summary.
base::Result<std::string> start_new_guardian(const InstallRun& run, ToolRunner& runner,
                                             std::string_view start_text, const std::string& word) {
  SELK_TRY(start_service_step(runner, start_text, run.system.service()));
  return std::string(kServiceName) + " " + (word.empty() ? "registered" : word) + " and started";
}

// The old run ended and the new build in its place, started by the service manager or, when it
// does not come in time, by the install: the summary.
base::Result<std::string> restart_into_new_build(const InstallRun& run, std::optional<uint32_t> old_pid,
                                                 const std::string& word) {
  (void)run.system.prepare_upgrade(true, run.ticket, kRestartLimit);
  run.system.clock().sleep_ms(kRestartSettleMs);
  if (!wait_for_new_process(run.system, old_pid)) SELK_TRY(run.system.service().start());
  return std::string(kServiceName) + " " + word + " and restarted into " + std::string(kGuardianVersion);
}

// The install after its checks: the summary line.
base::Result<std::string> install_guardian(const InstallRun& run, ToolRunner& runner) {
  SELK_TRY(make_install_folders(run));
  const std::string program = run.system.program_path();
  if (program.empty()) return base::Error("the running program's path is unknown");
  const bool upgrading = guardian_to_upgrade(run);
  const std::optional<uint32_t> old_pid = upgrading ? open_upgrade_window(run) : std::nullopt;
  const std::vector<std::string> commands = service_registration_commands(run.paths.guardian_exe);
  SELK_ASSIGN_OR_RETURN(const std::string word, put_guardian_in_place(run, runner, program, commands));
  if (upgrading) return restart_into_new_build(run, old_pid, word);
  return start_new_guardian(run, runner, commands[4], word);
}

}  // namespace

int32_t install_command(const CliArgs& args, const std::optional<vantle::GateTicket>& ticket,
                        InstallSystem& system, const PathsEnvironment& env, CommandStreams streams) {
  const std::string root = option_value(args.options);
  const bool dry = args.has_flag("--dry-run") || !root.empty();
  if (!dry) {
    if (base::Status may = check_may_install(system); !may.ok()) return fail(streams, may.error().message());
  }
  const InstallRun run{system, ticket, dry, guardian_paths(root, dry, env)};
  if (root.empty() && !base::is_absolute_path(run.paths.install_dir)) {
    // The installed paths are Windows paths; here they would be made in the current folder.
    return fail(streams, "install --dry-run needs --root DIR here: " + run.paths.install_dir +
                             " is not a full path on this system");
  }
  std::shared_ptr<ToolRunner> runner = dry ? ToolRunner::new_dry_runner() : ToolRunner::new_tool_runner();
  base::Result<std::string> summary = install_guardian(run, *runner);
  if (!summary.ok()) return fail(streams, summary.error().message());
  streams.out << *summary << "\n";
  if (dry) streams.out << joined(runner->recorded_steps(), SIZE_MAX) << "\n";
  streams.out.flush();
  return 0;
}

}  // namespace selk::guardian
