#include "guardian/common/pipe/request_handler.h"

#include <cstdio>

#include "base/saturating.h"
#include "guardian/common/gate/gate.h"
#include "guardian/common/gate/gate_config.h"
#include "guardian/common/pipe/protection_requests.h"
#include "guardian/common/pipe/settings_requests.h"
#include "guardian/common/state/log.h"
#include "guardian/common/state/protection_report.h"
#include "guardian/common/version.h"
#include "guardian/common/watch/watchdog.h"

namespace selk::guardian {
namespace {

constexpr std::string_view kCliPrefix = "cli:";

// What a heartbeat's status says about the app's sight: it watches, cannot see the screen, shows
// nothing that covers it already and is not paused.
bool app_is_blind(const vantle::AppStatus& status, int64_t now_ms) {
  if (!status.watching || status.sighted) return false;
  if (status.showing && (std::holds_alternative<vantle::InterventionCover>(*status.showing) ||
                         std::holds_alternative<vantle::InterventionLock>(*status.showing) ||
                         std::holds_alternative<vantle::InterventionHold>(*status.showing))) {
    return false;
  }
  return !status.paused_until_ms || *status.paused_until_ms <= now_ms;
}

GuardianToApp heartbeat_request(GuardianState& state, vantle::AppStatus status, int64_t now_ms) {
  WatchState& watch = state.watch;
  std::vector<ShieldAction> actions;
  if (watch.relaunches > 0) {
    actions.push_back(Record{tamper_event(
        TamperKind::kAppRelaunched, now_ms,
        "the Vantle is back after " + std::to_string(watch.relaunches) + " relaunch attempt(s)", true)});
  }
  if (watch.relaunches > 0 || watch.stop_reported) {
    watch.relaunches = 0;
    watch.stop_reported = false;
    watch.last_relaunch_ms.reset();
  }
  const auto drop = [&watch](CoverSource source) {
    std::erase_if(watch.covers, [source](const CoverRequest& c) { return c.source == source; });
  };
  drop(CoverSource::kWatchdogCover);
  watch.planned_stop_until_ms.reset();
  watch.last_heartbeat_ms = now_ms;

  if (state.policy.hold_when_blind && app_is_blind(status, now_ms)) {
    if (!watch.blind_since_ms) watch.blind_since_ms = now_ms;
    if (base::saturating_sub(now_ms, *watch.blind_since_ms) >=
        static_cast<int64_t>(state.policy.blind_grace_secs) * 1'000) {
      drop(CoverSource::kBlindHold);
      watch.covers.push_back(CoverRequest{CoverSource::kBlindHold, std::string(kBlindHoldText)});
    }
  } else {
    watch.blind_since_ms.reset();
    drop(CoverSource::kBlindHold);
  }
  const std::string app_hash = status.settings_hash;
  watch.last_status = std::move(status);
  reconcile_shield(watch, actions);
  apply_shield_actions(state, actions);

  if (!state.approved.hash.empty() && !app_hash.empty() && app_hash != state.approved.hash) {
    // One event per distinct mismatch, however many heartbeats carry it.
    if (state.reported_settings_hash != app_hash) {
      state.reported_settings_hash = app_hash;
      record_tamper(state,
                    tamper_event(TamperKind::kFilesModified, now_ms,
                                 "the Vantle's governed settings differ from the approved copy; the approved "
                                 "copy was sent back",
                                 true));
    }
    return settings_reply(state);
  }
  state.reported_settings_hash.reset();
  return vantle::OkAnswer{};
}

GuardianToApp gate_reply(const base::Result<GateState>& state) {
  if (!state.ok()) return error_reply(state.error().code(), state.error().message());
  return vantle::GateAnswer{*state};
}

}  // namespace

GuardianToApp error_reply(std::string_view code, std::string_view message) {
  return vantle::ErrorAnswer{std::string(code), std::string(message)};
}

GuardianToApp settings_reply(const GuardianState& state) {
  return vantle::SettingsAnswer{state.approved.settings, state.approved.version, state.approved.hash};
}

GuardianToApp handle_request(GuardianState& state, AppToGuardian request, int64_t now_ms) {
  using namespace vantle;
  if (const auto* hello = std::get_if<HelloRequest>(&request)) {
    if (hello->app_version.size() >= kCliPrefix.size() && hello->app_version.starts_with(kCliPrefix)) {
      log_line("selk-guardian " + hello->app_version + " (pid " + std::to_string(hello->pid) + ") connected");
    } else {
      log_line("the Vantle " + hello->app_version + " (pid " + std::to_string(hello->pid) + ", protocol " +
               std::to_string(hello->protocol) + ") connected");
      state.app_version = hello->app_version;
    }
    return WelcomeAnswer{kPipeProtocol, std::string(kGuardianVersion), status_reply(state)};
  }
  if (auto* heartbeat = std::get_if<HeartbeatRequest>(&request)) {
    return heartbeat_request(state, std::move(heartbeat->status), now_ms);
  }
  if (auto* apply = std::get_if<ApplyProtectionRequest>(&request)) {
    return apply_protection_request(state, std::move(*apply), now_ms);
  }
  if (auto* seat = std::get_if<SetSeatRequest>(&request))
    return set_seat_request(state, std::move(*seat), now_ms);
  if (const auto* stop = std::get_if<PlannedStopRequest>(&request))
    return planned_stop_request(state, *stop, now_ms);
  if (const auto* shield = std::get_if<ShieldRequest>(&request))
    return shield_request(state, shield->intervention);
  if (std::holds_alternative<UnshieldRequest>(request)) return shield_request(state, std::nullopt);
  if (std::holds_alternative<StatusRequest>(request)) {
    StatusAnswer answer;
    answer.status = status_reply(state);
    answer.tamper.assign(state.tamper.recent_tamper.begin(), state.tamper.recent_tamper.end());
    return answer;
  }
  if (const auto* uninstall = std::get_if<UninstallRequest>(&request)) {
    return uninstall_request(state, *uninstall, now_ms);
  }
  if (std::holds_alternative<GateStatusRequest>(request)) return GateAnswer{gate_status(state, now_ms)};
  if (const auto* configure = std::get_if<GateConfigureRequest>(&request)) {
    return gate_reply(gate_configure(state, configure->config, configure->ticket, now_ms));
  }
  if (const auto* unlock = std::get_if<GateUnlockRequest>(&request)) {
    base::Result<GateTicketAnswer> opened =
        gate_unlock(state, unlock->action, unlock->method, unlock->secret, now_ms);
    if (!opened.ok()) return error_reply(opened.error().code(), opened.error().message());
    return TicketAnswer{opened->ticket, opened->state};
  }
  if (std::holds_alternative<GateRequestDelayRequest>(request))
    return gate_reply(gate_request_delay(state, now_ms));
  if (std::holds_alternative<GateCancelDelayRequest>(request))
    return gate_reply(gate_cancel_delay(state, now_ms));
  if (std::holds_alternative<GateLockRequest>(request)) return gate_reply(gate_lock(state, now_ms));
  if (std::holds_alternative<GetSettingsRequest>(request)) return settings_reply(state);
  if (auto* propose = std::get_if<ProposeSettingsRequest>(&request)) {
    return propose_settings_request(state, std::move(*propose), now_ms);
  }
  return lockdown_request(state, std::get<LockdownRequest>(request), now_ms);
}

}  // namespace selk::guardian
