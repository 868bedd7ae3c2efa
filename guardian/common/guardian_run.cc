#include "guardian/common/guardian_run.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "base/clock.h"
#include "base/files.h"
#include "base/os/file_lock.h"
#include "base/os/file_ops.h"
#include "base/os/local_pipe.h"
#include "base/os/uptime.h"
#include "base/path.h"
#include "guardian/common/dns/resolver.h"
#include "guardian/common/dns/upstreams.h"
#include "guardian/common/install_command.h"
#include "guardian/common/lockdown/lockdown_runtime.h"
#include "guardian/common/pipe/pipe_server.h"
#include "guardian/common/platform/guardian_folders.h"
#include "guardian/common/platform/run_platform.h"
#include "guardian/common/seat/seat_loop.h"
#include "guardian/common/state/boot_record.h"
#include "guardian/common/state/log.h"
#include "guardian/common/state/protection_report.h"
#include "guardian/common/state/state_file.h"
#include "guardian/common/state/state_store.h"
#include "guardian/common/stop_signals.h"
#include "guardian/common/ticker.h"

namespace selk::guardian {
namespace {

// `message` without a leading "{path}: ", as the system's error text alone.
std::string without_path(const std::string& message, const std::string& path) {
  std::string prefix = path + ": ";
  if (message.compare(0, prefix.size(), prefix) == 0) return message.substr(prefix.size());
  return message;
}

// The state and log folders, private. Failure: "{state_dir}: {system error}", also when it was the
// log folder that failed.
base::Status make_run_folders(const GuardianPaths& paths) {
  for (const std::string& dir : {paths.state_dir, paths.logs_dir}) {
    if (base::Status made = base::create_directories(dir, true); !made.ok()) {
      return base::Error(paths.state_dir + ": " + without_path(made.error().message(), dir));
    }
  }
  return base::ok_status();
}

base::Status serve_guardian(const GuardianConfig& config, std::unique_ptr<Platform> platform,
                            PeerPolicy policy, const std::atomic<bool>& stop);

}  // namespace

base::Result<GuardianConfig> dev_run_config(const CliArgs& args, const PathsEnvironment& env) {
  if (!args.has_flag("--dev")) {
    return base::Error("the guardian runs as the " + std::string(kServiceName) +
                       " service; to try it from a console use `run --dev --root DIR`");
  }
  std::string root = option_value(args.options);
  if (root.empty()) return base::Error("--dev needs --root DIR (a dev run never touches the real system)");
  GuardianConfig config;
  config.paths = guardian_paths(root, true, env);
  if (auto port_text = args.value("--dns-port")) {
    std::optional<uint16_t> port = parse_port(*port_text);
    if (!port) return base::Error("bad --dns-port " + std::string(*port_text));
    config.dns_listen.push_back(base::net::SocketAddress{base::net::IpAddress::v4_loopback(), *port});
  }
  if (args.has_flag("--no-dns")) config.dns_listen.clear();
  if (args.has_flag("--no-seat")) config.transport = false;
  return config;
}

base::Status run_dev_command(const CliArgs& args) {
  SELK_ASSIGN_OR_RETURN(GuardianConfig config, dev_run_config(args, PathsEnvironment::current()));
  SELK_TRY(install_console_ctrl_handler());
  return run_dev_guardian(config, stop_requested());
}

base::Result<base::os::FileLock> lock_dev_root(const std::string& root) {
  const std::string path = base::join_path(root, kRootLockFile);
  base::Result<base::os::FileLock> lock = base::os::FileLock::acquire(path);
  if (!lock.ok() && lock.error().code() == base::os::kFileLockHeldCode) {
    return base::Error(
        std::string(base::os::kFileLockHeldCode),
        "another development run of the guardian uses " + root + "; stop it first or pick another --root");
  }
  return lock;
}

base::Status run_dev_guardian(const GuardianConfig& config, const std::atomic<bool>& stop) {
  const std::string& root = config.paths.root;
  // Private: the run's socket lives here, and the app refuses one in a folder others can write.
  if (base::Status made = base::create_directories(root, true); !made.ok()) {
    return base::Error(without_path(made.error().message(), root));
  }
  // Before anything of the root is touched: two runs would write the same state files.
  SELK_ASSIGN_OR_RETURN(base::os::FileLock root_lock, lock_dev_root(root));
  const std::string pipe_file = base::join_path(root, kPipeNameFile);
  // Only a convenience for finding the pipe: a failed write costs the run nothing.
  (void)base::write_file_atomically(pipe_file, config.paths.pipe_name);
  log_line("dev pipe: " + config.paths.pipe_name + " (also in " + pipe_file + ")");
  // The program's platform in its dry-run form: it only logs and records what it would change. The
  // development peer policy admits this user and this program (and the system account).
  return serve_guardian(config, build_run_platform(config.paths, ToolRunner::new_dry_runner()),
                        dev_peer_policy(base::os::program_path(), base::current_pipe_user()), stop);
}

base::Result<ServiceStart> prepare_service_run(const ServiceRunSetup& setup) {
  ServiceStart start;
  start.config.paths = guardian_paths("", false, setup.env);
  const GuardianPaths& paths = start.config.paths;
  {
    // Before the log opens and any state is read: both would go through a folder someone else made.
    std::unique_ptr<WindowsSystem> folders = setup.folder_system ? setup.folder_system() : nullptr;
    SELK_TRY(secure_guardian_folders(paths, folders.get(), base::current_pipe_user()));
  }
  SELK_TRY(make_run_folders(paths));
  if (setup.open_log) open_guardian_log(paths);

  std::vector<std::string> names;
  if (base::os::list_directory(paths.install_dir, &names) == 0) {
    // One that is still in use stays until a later start.
    for (const std::string& name : old_executables(names))
      (void)base::remove_file(base::join_path(paths.install_dir, name));
  }

  // The installed service runs no loopback resolver: dns_listen stays empty.
  start.platform = setup.make_platform(paths, ToolRunner::new_tool_runner());

  start.policy = service_peer_policy(paths, setup.own_program, *setup.signing);
  if (!setup.own_program.empty() && start.policy.own_signer) {
    log_line("peers must be signed by " + base::thumbprint_hex(*start.policy.own_signer));
  } else {
    start.policy.own_signer.reset();
    log_line("this guardian is unsigned: peers are checked by installed path only");
  }
  return start;
}

base::Status run_service_guardian(const ServiceRunSetup& setup, const std::atomic<bool>& stop) {
  SELK_ASSIGN_OR_RETURN(ServiceStart start, prepare_service_run(setup));
  return serve_guardian(start.config, std::move(start.platform), std::move(start.policy), stop);
}

namespace {

// The start line, and the temporary files of stopped writers removed.
void log_run_start(const GuardianPaths& paths, Platform& platform) {
  log_line("starting " + std::string(kGuardianVersion) + " (pid " + std::to_string(base::os::process_id()) +
           ", " + platform.identity() + ")");
  // A writer killed between its temporary file and the rename leaves the file behind, perhaps with
  // the gate key in it.
  if (size_t removed = base::remove_stale_temp_files(paths.state_dir); removed > 0) {
    log_line("removed " + std::to_string(removed) + " temporary files of writers that were stopped");
  }
}

// The state of the state folder with the boot's and the load's tamper events recorded and the
// lockdown's boot duty done; `boot` is this start's classification.
GuardianState load_run_state(const GuardianConfig& config, std::unique_ptr<Platform> platform, int64_t now,
                             BootClassification& boot) {
  StateLoadReport loaded;
  GuardianState state = load_guardian_state(config.paths, std::move(platform), config.watchdog, now, &loaded);
  for (TamperEvent& event : boot.events) record_tamper(state, std::move(event));
  for (TamperEvent& event : state_load_events(loaded, boot.earlier_start, now))
    record_tamper(state, std::move(event));
  lockdown_boot_duty(state, now);
  return state;
}

// The loopback resolver on `config.dns_listen`, when it names any address: the state gets its
// shared filter and upstreams whether it starts or not, and `resolver_running` when it does; its
// addresses are written to the dns-listen file. None when it does not start (logged).
std::optional<dns::ResolverHandle> start_run_resolver(const GuardianConfig& config, GuardianState& state) {
  if (config.dns_listen.empty()) return std::nullopt;
  std::optional<dns::ResolverHandle> resolver;
  dns::Upstreams upstreams = dns::load_upstreams(*state.platform, config.paths.state_dir);
  dns::ResolverShared shared = dns::new_resolver_state(dns::ResolverFilter{}, std::move(upstreams));
  base::Result<dns::ResolverHandle> started = dns::start_resolver(config.dns_listen, shared);
  if (started.ok()) {
    resolver.emplace(std::move(started).value());
    log_line("resolver listening on " + dns::bracketed_addresses(resolver->addresses()));
    std::vector<std::string> texts;
    for (const base::net::SocketAddress& address : resolver->addresses())
      texts.push_back(address.to_string());
    // Only a pointer for tools and tests: a failed write costs the run nothing.
    (void)dns::save_json_string_list(base::join_path(config.paths.state_dir, kDnsListenFile), texts);
    state.resolver_running = true;
  } else {
    log_line("the resolver could not start: " + started.error().message());
  }
  state.resolver = std::move(shared);
  return resolver;
}

// The ticker over the shared state; it reads and may set `stop_flag`, which must outlive it.
std::unique_ptr<TickerThread> start_ticker(const GuardianPaths& paths, BootFile boot_record,
                                           std::shared_ptr<GuardianCell> shared, std::atomic<bool>& stop_flag,
                                           const std::atomic<bool>& stop) {
  TickerContext ticker_context;
  ticker_context.boot = std::move(boot_record);
  ticker_context.paths = paths;
  ticker_context.state = std::move(shared);
  ticker_context.stop_flag = &stop_flag;
  ticker_context.stop_requested = &stop;
  ticker_context.restart_requested = &restart_requested();
  return std::make_unique<TickerThread>(std::move(ticker_context));
}

// The seat thread, when the household transport is present; a thread that was never started
// otherwise. `clock` and the flags must outlive it.
std::thread start_seat(const GuardianConfig& config, std::shared_ptr<GuardianCell> shared,
                       const base::Clock& clock, const std::atomic<bool>& stop_flag,
                       const std::atomic<bool>& stop) {
  if (!config.transport) return std::thread();
  SeatLoop loop{std::move(shared), seat_convex_transport(), build_seal_runner(), config.seat_interval_ms,
                &clock};
  return std::thread(
      [loop, &stop_flag, &stop] { run_thread_body("seat", [&] { seat_loop(loop, stop_flag, stop); }); });
}

// Serves the pipe until a stop flag is set; its failure is logged and returned.
base::Status serve_run_pipe(const GuardianPaths& paths, std::shared_ptr<GuardianCell> shared,
                            const std::atomic<bool>& stop_flag, const std::atomic<bool>& stop,
                            const PeerPolicy& policy) {
  PipeServerOptions options;
  options.dev_run = paths.dev;
  // Session threads may outlive this run: their clock is the program's, not this frame's.
  options.now_ms = [] {
    const int64_t now = base::SystemClock::instance().now_ms();
    return now < 0 ? int64_t{0} : now;
  };
  base::Status served = run_pipe_server(paths.pipe_name, shared, stop_flag, stop, policy, options);
  if (!served.ok()) log_line(served.error().message());
  return served;
}

// After the threads have stopped and the resolver is gone: the resolver's statistics logged and the
// boot record saved with its stop mark. A poisoned state lock is no orderly stop: the record is
// left without its mark, so the next start tells of it, and the run fails.
base::Status end_run(const GuardianPaths& paths, GuardianCell& shared, BootFile record,
                     const base::Clock& clock, base::Status served) {
  {
    auto locked = shared.lock();
    // A holder that failed may have left the counters' owner half changed: no statistics then.
    if (!locked.poisoned() && locked->resolver) {
      log_line("resolver: " + dns::format_dns_stats(*locked->resolver->stats));
    }
  }
  if (shared.lock().poisoned()) {
    return base::Error(
        "the guardian's state lock was poisoned by a holder that failed; the run ends so that it "
        "starts afresh");
  }
  // A restart or an uninstall already set its own stop mark.
  const int64_t stopped_at = clock.now_ms();
  if (!record.stopping_ms) record.stopping_ms = stopped_at;
  record.alive_ms = stopped_at;
  (void)save_boot_file(base::join_path(paths.state_dir, kBootFile), record);
  log_line("stopped");
  return served;
}

base::Status serve_guardian(const GuardianConfig& config, std::unique_ptr<Platform> platform,
                            PeerPolicy policy, const std::atomic<bool>& stop) {
  const GuardianPaths& paths = config.paths;
  base::SystemClock clock;
  std::atomic<bool> stop_flag{false};

  SELK_TRY(make_run_folders(paths));
  const int64_t now = clock.now_ms();
  log_run_start(paths, *platform);
  BootClassification boot =
      classify_boot(paths.state_dir, now, base::os::milliseconds_since_boot(), platform->in_safe_mode());
  GuardianState state = load_run_state(config, std::move(platform), now, boot);
  std::optional<dns::ResolverHandle> resolver = start_run_resolver(config, state);
  build_protection_report(state);
  auto shared = share_guardian_state(std::move(state));
  std::unique_ptr<TickerThread> ticker = start_ticker(paths, std::move(boot.record), shared, stop_flag, stop);
  std::thread seat_thread = start_seat(config, shared, clock, stop_flag, stop);

  base::Status served = serve_run_pipe(paths, shared, stop_flag, stop, policy);

  // The orderly stop.
  stop_flag.store(true);
  BootFile record = ticker->join();
  ticker.reset();
  if (seat_thread.joinable()) seat_thread.join();
  resolver.reset();
  return end_run(paths, *shared, std::move(record), clock, std::move(served));
}

}  // namespace

}  // namespace selk::guardian
