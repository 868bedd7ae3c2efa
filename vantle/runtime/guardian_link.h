// The guardian link's start and heartbeat. Started once by the app's set-up step, right after the
// runtime opened: when the guardian answers (or at least is installed) the link replaces the
// runtime's local gate and settings authority with the guardian-backed ones, and the thread
// `selk-guardian-heartbeat` then tells the guardian every 2 s that the app is alive, what it is
// doing, and keeps the household-governed settings of both sides in step. A started link is never
// stopped in the app; only tests end one (GuardianLinkRun).
//
// Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/os/service_query.h"
#include "base/os/thread.h"
#include "base/result.h"
#include "vantle/guardian_client/guardian_client.h"
#include "vantle/records/app_status.h"
#include "vantle/runtime/guardian_gate.h"
#include "vantle/runtime/guardian_settings_authority.h"
#include "vantle/runtime/vantle.h"

namespace selk::vantle {

inline constexpr std::chrono::milliseconds kLinkStartLimit{3000};
inline constexpr std::chrono::milliseconds kHeartbeatInterval{2000};

// The installed guardian's program: %ProgramFiles% (when unset "C:\Program Files") joined with
// Selk\Guardian\selk-guardian.exe.
std::string guardian_exe_path();
// Whether a guardian is installed: whether the service manager knows the SelkGuardian service (a
// variable of the person's environment cannot make it so or not). Only when the manager cannot be
// asked does the program at guardian_exe_path() decide.
bool guardian_installed();
// The rule of guardian_installed over the manager's answer and the program's presence.
bool guardian_installed_from(const base::Result<std::optional<base::ServiceFacts>>& service,
                             const std::function<bool()>& program_exists);

// The result of starting the link.
struct GuardianLink {
  std::string endpoint;
  std::shared_ptr<GuardianClient> client;
  bool answered = false;  // the guardian answered the first request
};

// What the heartbeat tells the guardian: the app's version and process, the monitor's state, and
// the hash of the governed settings in the settings file.
AppStatus build_app_status(Vantle& vantle);

// The one-time push of a run: the gate's configuration when the guardian's gate is unconfigured,
// then the settings' seat when there is one. Results are dropped: the guardian stays as it was.
void resync_guardian(GuardianGate& gate, Vantle& vantle, GuardianClient& client);

// What a link may be given in place of the product's (tests, the development program).
struct GuardianLinkOptions {
  std::optional<std::string> endpoint;  // none: guardian_endpoint()
  std::optional<ServerPolicy> policy;   // none: the real rule for this installation
  std::function<bool()> installed;      // empty: guardian_installed
  LinkLimits limits;
  std::chrono::milliseconds start_limit = kLinkStartLimit;
  std::chrono::milliseconds beat_interval = kHeartbeatInterval;
  std::chrono::milliseconds heartbeat_limit{8000};
  // Told each beat's heartbeat outcome, on the heartbeat thread.
  std::function<void(const GuardianResult&)> on_beat;
};

// One started link: the client, its guardian-backed gate and authority, and the heartbeat thread.
// Dropping it stops the heartbeat (after the beat under way) and, with the last client handle, the
// worker.
// Why a link cannot start with an empty endpoint and no guardian installed (POSIX without a
// development run's endpoint in the environment).
inline constexpr std::string_view kNoGuardianEndpoint =
    "no guardian to reach: SELK_GUARDIAN_ENDPOINT is not set (a development run names its socket in "
    "pipe-name.txt) and no guardian is installed";

class GuardianLinkRun {
 public:
  // Starts the client, asks the guardian for its gate state within `start_limit`, and goes on when
  // it answered or the guardian is installed ("no guardian at {endpoint} (not installed)"
  // otherwise; kNoGuardianEndpoint, asking nothing, for an empty endpoint); then resyncs and offers
  // the settings when it answered, starts the heartbeat and installs the gate and authority into
  // `vantle`. A thread that cannot start fails the start with "could not start the guardian link:
  // {system error}"; nothing of the link remains then and the runtime keeps its gate.
  [[nodiscard]] static base::Result<std::unique_ptr<GuardianLinkRun>> start(std::shared_ptr<Vantle> vantle,
                                                                            GuardianLinkOptions options = {});
  ~GuardianLinkRun();
  GuardianLinkRun(const GuardianLinkRun&) = delete;
  GuardianLinkRun& operator=(const GuardianLinkRun&) = delete;

  const GuardianLink& link() const { return link_; }
  const std::shared_ptr<GuardianGate>& gate() const { return gate_; }
  const std::shared_ptr<GuardianSettingsAuthority>& authority() const { return authority_; }

 private:
  GuardianLinkRun(std::shared_ptr<Vantle> vantle, GuardianLinkOptions options, GuardianLink link);
  void heartbeat();
  void beat();

  const std::shared_ptr<Vantle> vantle_;
  const GuardianLinkOptions options_;
  const GuardianLink link_;
  const std::shared_ptr<GuardianGate> gate_;
  const std::shared_ptr<GuardianSettingsAuthority> authority_;
  bool resynced_ = false;  // heartbeat thread only, once it runs
  std::atomic<bool> stop_{false};
  base::Thread thread_;
};

// The process's link: started on the first call (the product's options), the same link from then
// on, with `answered` as the link is connected at the moment. Fails as GuardianLinkRun::start; a
// failed start may be tried again.
[[nodiscard]] base::Result<GuardianLink> start_guardian_link(const std::shared_ptr<Vantle>& vantle);
// The process's client, or null when no link was started or its start failed.
std::shared_ptr<GuardianClient> guardian_client();

}  // namespace selk::vantle
