#include "guardian/common/pipe/request_handler.h"

#include <cstdio>

#include "guardian/common/version.h"
#include "guardian/common/gate/gate.h"
#include "guardian/common/gate/gate_config.h"
#include "guardian/common/lockdown/lockdown_runtime.h"
#include "guardian/common/state/log.h"
#include "guardian/common/state/protection_report.h"

namespace selk::guardian {
namespace {

constexpr std::string_view kCliPrefix = "cli:";

GuardianToApp not_yet(const AppToGuardian& request) {
  return error_reply("internal", std::string(vantle::request_kind(request)) + " is not available in this build yet");
}

GuardianToApp gate_reply(const base::Result<GateState>& state) {
  if (!state.ok()) return error_reply(state.error().code(), state.error().message());
  return vantle::GateAnswer{*state};
}

}  // namespace

std::string log_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    }
  }
  return out;
}

GuardianToApp error_reply(std::string_view code, std::string_view message) {
  return vantle::ErrorAnswer{std::string(code), std::string(message)};
}

GuardianToApp settings_reply(const GuardianState& state) {
  return vantle::SettingsAnswer{state.approved.settings, state.approved.version, state.approved.hash};
}

GuardianToApp handle_request(GuardianState& state, const AppToGuardian& request, int64_t now_ms) {
  using namespace vantle;
  if (const auto* hello = std::get_if<HelloRequest>(&request)) {
    if (hello->app_version.rfind(kCliPrefix, 0) != 0) {
      state.app_version = hello->app_version;
      log_line("the Vantle " + log_safe(hello->app_version) + " (pid " + std::to_string(hello->pid) + ", protocol " +
               std::to_string(hello->protocol) + ") connected");
    }
    return WelcomeAnswer{kPipeProtocol, std::string(kGuardianVersion), status_reply(state)};
  }
  if (const auto* heartbeat = std::get_if<HeartbeatRequest>(&request)) {
    state.app_version = heartbeat->status.app_version;
    // The app's copy differs from the approved one: the approved one goes back.
    if (!state.approved.settings.is_null() && heartbeat->status.settings_hash != state.approved.hash) {
      return settings_reply(state);
    }
    return OkAnswer{};
  }
  if (std::holds_alternative<StatusRequest>(request)) {
    StatusAnswer answer;
    answer.status = status_reply(state);
    answer.tamper.assign(state.tamper.recent_tamper.begin(), state.tamper.recent_tamper.end());
    return answer;
  }
  if (std::holds_alternative<GateStatusRequest>(request)) return GateAnswer{gate_status(state, now_ms)};
  if (const auto* configure = std::get_if<GateConfigureRequest>(&request)) {
    return gate_reply(gate_configure(state, configure->config, configure->ticket, now_ms));
  }
  if (const auto* unlock = std::get_if<GateUnlockRequest>(&request)) {
    base::Result<GateTicketAnswer> opened = gate_unlock(state, unlock->action, unlock->method, unlock->secret, now_ms);
    if (!opened.ok()) return error_reply(opened.error().code(), opened.error().message());
    return TicketAnswer{opened->ticket, opened->state};
  }
  if (std::holds_alternative<GateRequestDelayRequest>(request)) return gate_reply(gate_request_delay(state, now_ms));
  if (std::holds_alternative<GateCancelDelayRequest>(request)) return GateAnswer{gate_cancel_delay(state, now_ms)};
  if (std::holds_alternative<GateLockRequest>(request)) return GateAnswer{gate_lock(state, now_ms)};
  if (std::holds_alternative<GetSettingsRequest>(request)) return settings_reply(state);
  if (const auto* lockdown = std::get_if<LockdownRequest>(&request)) return handle_lockdown(state, *lockdown, now_ms);
  return not_yet(request);
}

}  // namespace selk::guardian
