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
// Thread: the run's own thread (the console's main thread); the ticker and the resolver add theirs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/net/ip_address.h"
#include "base/result.h"
#include "guardian/common/cli.h"
#include "guardian/common/state/paths.h"
#include "guardian/common/watch/watch_state.h"

namespace selk::guardian {

inline constexpr std::string_view kPipeNameFile = "pipe-name.txt";
inline constexpr std::string_view kDnsListenFile = "dns-listen.json";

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

// The whole `run` command: dev_run_config, the console handler, the root folder (failure: the
// system's error text), pipe-name.txt (a failed write ignored) with the log line
// "dev pipe: {name} (also in {file})", then run_dev_guardian until STOP_REQUESTED.
[[nodiscard]] base::Status run_dev_command(const CliArgs& args);

// The development form of the guardian's start-up, serving and orderly stop, serving until `stop`
// is set. Failure: a state or log folder that cannot be made, "{state_dir}: {system error}",
// returned before any thread starts. Problems of later steps are logged and never fail the run.
[[nodiscard]] base::Status run_dev_guardian(const GuardianConfig& config, const std::atomic<bool>& stop);

}  // namespace selk::guardian
