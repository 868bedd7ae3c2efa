#include "vantle/runtime/guardian_link.h"

#include <cstdlib>
#include <thread>

#include "base/files.h"
#include "base/mutex.h"
#include "base/os/file_ops.h"
#include "vantle/seat/convex.h"

namespace selk::vantle {
namespace {

constexpr std::chrono::milliseconds kWaitStep{100};

base::Mutex g_link_mutex;  // also serialises the process's start
// Never freed: the link lives as long as the process.
GuardianLinkRun* g_link GUARDED_BY(g_link_mutex) = nullptr;

}  // namespace

std::string guardian_exe_path() {
  const char* env = std::getenv("ProgramFiles");
  std::string folder = env != nullptr && *env != '\0' ? env : "C:\\Program Files";
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder + "Selk\\Guardian\\selk-guardian.exe";
}

bool guardian_installed_from(const base::Result<std::optional<base::ServiceFacts>>& service,
                             const std::function<bool()>& program_exists) {
  if (service.ok()) return service->has_value();
  return program_exists();
}

bool guardian_installed() {
  return guardian_installed_from(base::query_service(kGuardianServiceName),
                                 [] { return base::path_exists(guardian_exe_path()); });
}

AppStatus build_app_status(Vantle& vantle) {
  const MonitorStatus monitor = vantle.monitor_status();
  AppStatus status;
  status.app_version = vantle.app_version();
  status.pid = base::os::process_id();
  status.watching = monitor.running && !monitor.paused;
  status.paused_until_ms = monitor.paused_until_ms;
  status.sighted = monitor.sighted;
  status.judge_ready = monitor.judge_ready;
  status.showing = monitor.showing;
  status.last_judged_ms = monitor.last_judged_ms;
  status.settings_hash = governed_settings_hash(GovernedSettings::from_config(vantle.config()));
  return status;
}

void resync_guardian(GuardianGate& gate, Vantle& vantle, GuardianClient& client) {
  (void)gate.sync_configuration();
  // The one-time push carries no "pair" ticket: the seat is the one already in the settings.
  if (std::optional<SeatCredential> seat = seat_credential(vantle.config()))
    (void)client.set_seat(seat, std::nullopt);
}

GuardianLinkRun::GuardianLinkRun(std::shared_ptr<Vantle> vantle, GuardianLinkOptions options,
                                 GuardianLink link)
    : vantle_(std::move(vantle)),
      options_(std::move(options)),
      link_(std::move(link)),
      gate_(std::make_shared<GuardianGate>(link_.client, vantle_->store())),
      authority_(std::make_shared<GuardianSettingsAuthority>(link_.client, vantle_->store())) {}

GuardianLinkRun::~GuardianLinkRun() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

base::Result<std::unique_ptr<GuardianLinkRun>> GuardianLinkRun::start(std::shared_ptr<Vantle> vantle,
                                                                      GuardianLinkOptions options) {
  const std::string endpoint = options.endpoint ? *options.endpoint : guardian_endpoint();
  const std::function<bool()> installed = options.installed ? options.installed : guardian_installed;
  ServerPolicy policy =
      options.policy
          ? *options.policy
          : real_server_policy(guardian_installed() ? std::optional(guardian_exe_path()) : std::nullopt,
                               guardian_endpoint_from_environment());
  // Without a service, the only guardian is a development run, named by the environment.
  if (endpoint.empty() && !installed()) return base::Error(std::string(kNoGuardianEndpoint));
  base::Result<std::shared_ptr<GuardianClient>> client =
      GuardianClient::start(endpoint, vantle->app_version(), std::move(policy), options.limits);
  if (!client.ok()) return base::Error("could not start the guardian link: " + client.error().message());

  // The first request makes the worker connect and say hello; only its kind of answer matters.
  GuardianResult first = (*client)->request(GateStatusRequest{}, options.start_limit);
  const auto* answer = std::get_if<GuardianToApp>(&first);
  const bool answered = answer != nullptr && std::holds_alternative<GateAnswer>(*answer);
  if (!answered && !installed()) return base::Error("no guardian at " + endpoint + " (not installed)");

  std::unique_ptr<GuardianLinkRun> run(
      new GuardianLinkRun(std::move(vantle), std::move(options), GuardianLink{endpoint, *client, answered}));
  if (answered) {
    run->resynced_ = true;
    resync_guardian(*run->gate_, *run->vantle_, *run->link_.client);
    (void)run->authority_->offer_governed_settings();
  }
  base::Result<base::Thread> thread =
      base::start_thread("selk-guardian-heartbeat", 0, [raw = run.get()] { raw->heartbeat(); });
  if (!thread.ok()) return base::Error("could not start the guardian link: " + thread.error().message());
  run->thread_ = std::move(*thread);
  run->vantle_->install_authorities(run->gate_, run->authority_);
  return run;
}

void GuardianLinkRun::heartbeat() {
  while (!stop_.load()) {
    beat();
    // Measured from the end of the beat, so a beat that waited out its limit still rests.
    for (auto left = options_.beat_interval; left.count() > 0 && !stop_.load(); left -= kWaitStep) {
      std::this_thread::sleep_for(std::min(left, kWaitStep));
    }
  }
}

void GuardianLinkRun::beat() {
  if (!resynced_ && link_.client->link().connected.load()) {
    resynced_ = true;
    resync_guardian(*gate_, *vantle_, *link_.client);
  }
  (void)authority_->offer_governed_settings();
  GuardianResult result =
      link_.client->request(HeartbeatRequest{build_app_status(*vantle_)}, options_.heartbeat_limit);
  if (const auto* answer = std::get_if<GuardianToApp>(&result)) {
    if (const auto* settings = std::get_if<SettingsAnswer>(answer)) {
      base::Result<bool> changed = authority_->adopt_governed_settings(*settings);
      if (changed.ok() && *changed) (void)vantle_->reload();
    }
  }
  if (options_.on_beat) options_.on_beat(result);
}

base::Result<GuardianLink> start_guardian_link(const std::shared_ptr<Vantle>& vantle) {
  base::MutexLock lock(g_link_mutex);
  if (g_link == nullptr) {
    SELK_ASSIGN_OR_RETURN(std::unique_ptr<GuardianLinkRun> run, GuardianLinkRun::start(vantle));
    g_link = run.release();
  }
  GuardianLink link = g_link->link();
  link.answered = link.client->link().connected.load();
  return link;
}

std::shared_ptr<GuardianClient> guardian_client() {
  base::MutexLock lock(g_link_mutex);
  return g_link != nullptr ? g_link->link().client : nullptr;
}

}  // namespace selk::vantle
