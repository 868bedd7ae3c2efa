// A guardian run: what it is started with (`GuardianConfig`) and the start-up, serving and orderly
// stop of a development run (`run --dev --root DIR [--dns-port N] [--no-dns] [--no-seat]`).
//
// The development run lays out the installed guardian's folders below its root, writes its
// per-process pipe name to pipe-name.txt there, loads the state files, optionally starts the
// loopback resolver on 127.0.0.1 (recording the bound address in dns-listen.json in the state
// folder) with its filter filled from the policy in force, starts the ticker (the app watchdog,
// the 30-second protection refresh and the boot record's alive mark) and then serves until
// STOP_REQUESTED (Ctrl+C, or SIGINT/SIGTERM on POSIX) is set, or the ticker stops the run after an
// upgrade restart or an uninstall; the stop joins the ticker, logs the resolver's statistics,
// writes the boot record's stop mark and logs "stopped". It never touches the installed system:
// the platform is a dry-run one (run_platform.h: the Windows platform in the Windows program, the
// DevPlatform otherwise).
//
// The service form (run_service_guardian) differs only in its preparation: the installed folders,
// the log file, the removal of old executables, the Windows platform, the signer check and the
// service's peer policy; the serving and the stop are the same.
//
// Thread: the run's own thread (the console's main thread, or the service's); the ticker and the
// resolver add theirs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/net/ip_address.h"
#include "base/os/code_signing.h"
#include "base/os/file_lock.h"
#include "base/os/file_ops.h"
#include "base/result.h"
#include "guardian/common/cli.h"
#include "guardian/common/pipe/pipe_server.h"
#include "guardian/common/platform/run_platform.h"
#include "guardian/common/state/paths.h"
#include "guardian/common/watch/watch_state.h"

namespace selk::guardian {

inline constexpr std::string_view kPipeNameFile = "pipe-name.txt";
inline constexpr std::string_view kDnsListenFile = "dns-listen.json";
inline constexpr std::string_view kRootLockFile = "guardian.lock";

struct GuardianConfig {
  GuardianPaths paths;
  // Where the loopback resolver listens; empty: no resolver runs.
  std::vector<base::net::SocketAddress> dns_listen;
  WatchdogConfig watchdog;
  int64_t seat_interval_ms = 60'000;
  // Whether the household transport is present (off with "--no-seat": no seat thread).
  bool transport = true;
};

// Checks the `run` command's preconditions and builds its config, in this order:
//   - no "--dev": "the guardian runs as the SelkGuardian service; to try it from a console use
//     `run --dev --root DIR`";
//   - no or an empty "--root": "--dev needs --root DIR (a dev run never touches the real system)";
//   - a "--dns-port" that is not 0 to 65535 (an optional leading "+"): "bad --dns-port {value}".
// `dns_listen` is 127.0.0.1 with the port when one is given, empty with "--no-dns" or without
// "--dns-port"; "--no-seat" leaves `transport` off. Touches nothing on disk.
[[nodiscard]] base::Result<GuardianConfig> dev_run_config(const CliArgs& args, const PathsEnvironment& env);

// The whole `run` command: dev_run_config, the console handler, then run_dev_guardian until
// STOP_REQUESTED.
[[nodiscard]] base::Status run_dev_command(const CliArgs& args);

// The lock a development run holds on its root (guardian.lock there) for as long as it runs, so that
// a second run on the same root refuses to start: kFileLockHeldCode with "another development run
// of the guardian uses {root}; stop it first or pick another --root". Other failures are the
// system's sentence. The system drops the lock when the run ends, however it ends.
[[nodiscard]] base::Result<base::os::FileLock> lock_dev_root(const std::string& root);

// The development form of the guardian's start-up, serving and orderly stop, serving until `stop`
// is set: the root folder made private (failure: the system's error text), its lock taken
// (lock_dev_root), pipe-name.txt written (a failed write ignored) with the log line
// "dev pipe: {name} (also in {file})", then the run. Failure: besides those two, a state or log
// folder that cannot be made, "{state_dir}: {system error}", returned before any thread starts.
// Problems of later steps are logged and never fail the run, but for a state lock poisoned by a
// holder that failed: the ticker then ends the run within a tick, and the run fails with "the
// guardian's state lock was poisoned by a holder that failed; the run ends so that it starts
// afresh" (the service manager restarts a service that ends so).
[[nodiscard]] base::Status run_dev_guardian(const GuardianConfig& config, const std::atomic<bool>& stop);

// What the service's start-up reads from the process; tests pass their own.
struct ServiceRunSetup {
  PathsEnvironment env = PathsEnvironment::current();
  PlatformBuilder make_platform = build_run_platform;
  // What judges and makes the data folders (guardian_folders.h); it may give null.
  std::function<std::unique_ptr<WindowsSystem>()> folder_system = build_windows_system;
  base::CodeSigning* signing = &base::system_code_signing();
  std::string own_program = base::os::program_path();
  bool open_log = true;  // guardian.log becomes standard error
};

// The service's run up to its serving: the installed paths, the data folders secured
// (secure_guardian_folders: its error as it stands), the state and log folders (failure:
// "{state_dir}: {system error}"), guardian.log, old executables (selk-guardian.old-*) deleted from
// the install folder (failures passed over), the platform built with a tool runner that performs
// its steps, the signer line ("peers must be signed by {hex}" or "this guardian is unsigned: peers
// are checked by installed path only") and the service's peer policy. The installed service runs
// no resolver of its own.
struct ServiceStart {
  GuardianConfig config;
  std::unique_ptr<Platform> platform;
  PeerPolicy policy;
};
[[nodiscard]] base::Result<ServiceStart> prepare_service_run(const ServiceRunSetup& setup);

// The service form of the guardian: prepare_service_run, then the same serving and orderly stop
// as a development run (with "starting 1.0.1 (pid {n}, LocalSystem service)"), until `stop`.
[[nodiscard]] base::Status run_service_guardian(const ServiceRunSetup& setup, const std::atomic<bool>& stop);

}  // namespace selk::guardian
