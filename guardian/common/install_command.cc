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
                                                    ServiceControl& service, const std::string& installed_exe) {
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

int32_t install_command(const CliArgs& args, const std::optional<vantle::GateTicket>& ticket, InstallSystem& system,
                        const PathsEnvironment& env, CommandStreams streams) {
  const std::string root = option_value(args.options);
  const bool dry = args.has_flag("--dry-run") || !root.empty();
  ServiceControl& service = system.service();
  if (!dry) {
    if (!service.available()) return fail(streams, kNoServiceManager);
    const base::TokenIdentity token = system.own_token();
    if (!token.elevated && !token.is_system) {
      return fail(streams, "install needs an administrator (the installer runs it elevated)");
    }
  }

  const GuardianPaths paths = guardian_paths(root, dry, env);
  if (root.empty() && !base::is_absolute_path(paths.install_dir)) {
    // The installed paths are Windows paths; here they would be made in the current folder.
    return fail(streams, "install --dry-run needs --root DIR here: " + paths.install_dir +
                             " is not a full path on this system");
  }
  std::shared_ptr<ToolRunner> runner = dry ? ToolRunner::new_dry_runner() : ToolRunner::new_tool_runner();
  if (base::Status made = base::create_directories(paths.install_dir); !made.ok()) {
    return fail(streams, made.error().message());
  }
  if (!dry) {
    // Made protected before the service's first start, so no user can make them first.
    if (base::Status secured = secure_guardian_folders(paths, system.folder_system(), base::current_pipe_user()); !secured.ok()) {
      return fail(streams, secured.error().message());
    }
  }
  // The state folder holds the gate key and the seat: private from its creation, as the log.
  for (const std::string* folder : {&paths.state_dir, &paths.logs_dir}) {
    if (base::Status made = base::create_directories(*folder, true); !made.ok()) {
      return fail(streams, made.error().message());
    }
  }
  const std::string program = system.program_path();
  if (program.empty()) return fail(streams, "the running program's path is unknown");

  bool upgrading = !dry && service.state() == kServiceRunning;
  if (!dry && !upgrading && service.state() != kServiceStateNone) {
    // A stopped guardian whose protected permissions refuse administrators a change of its
    // configuration: started, it opens its upgrade window like a running one.
    const std::optional<std::string> sddl = service.sddl();
    if (sddl && service_dacl_matches(*sddl, kHardenedServiceSddl)) {
      if (base::Status started = service.start(); !started.ok()) {
        log_line("the stopped guardian could not be started for the upgrade: " + started.error().message());
      } else {
        upgrading = wait_for_new_process(system, std::nullopt);
      }
    }
  }

  std::optional<uint32_t> old_pid;
  if (upgrading) {
    if (base::Status asked = system.prepare_upgrade(false, ticket, kPrepareLimit); !asked.ok()) {
      log_line("the running guardian did not answer prepare_upgrade: " + asked.error().message());
    }
    old_pid = service.process_id();
  }

  if (!same_path(program, paths.guardian_exe)) {
    base::Status copied = install_executable(*runner, "copy " + program + " -> " + paths.guardian_exe, program,
                                             paths.guardian_exe, system.clock().now_ms());
    if (!copied.ok()) return fail(streams, copied.error().message());
  }
  const std::vector<std::string> commands = service_registration_commands(paths.guardian_exe);
  base::Result<std::string> word = register_guardian_service(*runner, joined(commands, 4), service, paths.guardian_exe);
  if (!word.ok()) return fail(streams, word.error().message());

  std::string summary;
  if (!upgrading) {
    if (base::Status started = start_service_step(*runner, commands[4], service); !started.ok()) {
      return fail(streams, started.error().message());
    }
    summary = std::string(kServiceName) + " " + (word->empty() ? "registered" : *word) + " and started";
  } else {
    (void)system.prepare_upgrade(true, ticket, kRestartLimit);
    system.clock().sleep_ms(kRestartSettleMs);
    if (!wait_for_new_process(system, old_pid)) {
      if (base::Status started = service.start(); !started.ok()) return fail(streams, started.error().message());
    }
    summary = std::string(kServiceName) + " " + *word + " and restarted into " + std::string(kGuardianVersion);
  }

  streams.out << summary << "\n";
  if (dry) streams.out << joined(runner->recorded_steps(), SIZE_MAX) << "\n";
  streams.out.flush();
  return 0;
}

}  // namespace selk::guardian
