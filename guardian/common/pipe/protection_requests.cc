#include "guardian/common/pipe/protection_requests.h"

#include <algorithm>
#include <array>

#include "base/codec.h"
#include "base/saturating.h"
#include "guardian/common/gate/gate.h"
#include "guardian/common/gate/gate_ticket.h"
#include "guardian/common/lockdown/lockdown_files.h"
#include "guardian/common/lockdown/lockdown_runtime.h"
#include "guardian/common/pipe/request_handler.h"
#include "guardian/common/state/log.h"
#include "guardian/common/state/protection_report.h"
#include "guardian/common/state/state_store.h"
#include "guardian/common/watch/watchdog.h"
#include "vantle/seat/convex.h"

namespace selk::guardian {
namespace {

using vantle::ProtectionPolicy;

GuardianToApp refusal(const base::Error& error) { return error_reply(error.code(), error.message()); }

// The approved settings' protection section, when it reads as a policy.
std::optional<ProtectionPolicy> approved_protection(const GuardianState& state) {
  const base::json::Value* protection = state.approved.settings.find("protection");
  if (!protection) return std::nullopt;
  base::Result<ProtectionPolicy> read = base::json::from_value<ProtectionPolicy>(*protection);
  if (!read.ok()) return std::nullopt;
  return *std::move(read);
}

// Redeems `ticket` for `action`; a ticket whose spending cannot be saved is not honoured.
base::Status redeem_and_save(GuardianState& state, const std::optional<vantle::GateTicket>& ticket,
                             std::string_view action, int64_t now_ms) {
  return redeem_ticket_saved(state, ticket, action, now_ms);
}

// Built by appending: GCC 12 warns wrongly about `"(" + text` (a restrict check of its own).
std::string ticket_words(const vantle::GateTicket& ticket) {
  std::string words = "(";
  words += ticket.action;
  words += " via ";
  words += ticket.method;
  words += ")";
  return words;
}

}  // namespace

bool seat_url_allowed(std::string_view url) { return vantle::seat_url_acceptable(url); }

GuardianToApp apply_protection_request(GuardianState& state, vantle::ApplyProtectionRequest request,
                                       int64_t now_ms) {
  ProtectionPolicy& offer = request.policy;
  // An older policy than the one in force never applies, whatever it carries.
  if (offer.version < state.policy.version) return vantle::ReportAnswer{state.report};
  if (ProtectionPolicy::is_loosening(state.policy, offer)) {
    if (state.gate.cloud_governed) {
      if (!state.household_policy || ProtectionPolicy::is_loosening(*state.household_policy, offer)) {
        state.seat_round_now = true;
        return error_reply(
            "managed",
            "this device follows its household's protection; the guardian reads it from the Portal "
            "itself");
      }
    } else if (approved_protection(state) != offer) {
      if (base::Status redeemed = redeem_and_save(state, request.ticket, "loosen_protection", now_ms);
          !redeemed.ok())
        return refusal(redeemed.error());
    }
  }
  // A policy that cannot be saved is not put in force: a restart would read the old one.
  if (base::Status saved = save_policy(state.paths.state_dir, offer); !saved.ok())
    return refusal(saved.error());
  state.policy = std::move(offer);
  build_protection_report(state);
  return vantle::ReportAnswer{state.report};
}

GuardianToApp set_seat_request(GuardianState& state, vantle::SetSeatRequest request, int64_t now_ms) {
  if (state.seat && (!request.seat || request.seat->convex_url != state.seat->convex_url ||
                     request.seat->seat_id != state.seat->seat_id)) {
    state.seat_round_now = true;
    record_tamper(state,
                  tamper_event(TamperKind::kOther, now_ms,
                               "the Vantle asked the guardian to drop its seat; kept until the household "
                               "removes this device",
                               false));
    return error_reply(
        "managed",
        "the household removes this device in the Selk portal; the guardian follows within a minute");
  }
  if (!state.seat && !request.seat) {
    if (base::Status saved = set_guardian_seat(state, std::nullopt, now_ms); !saved.ok())
      return refusal(saved.error());
    return vantle::OkAnswer{};
  }
  if (!seat_url_allowed(request.seat->convex_url)) {
    return error_reply("bad_seat", "the seat's Convex URL must be https");
  }
  if (!state.seat && gate_requires_tickets(state.gate)) {
    if (base::Status redeemed = redeem_and_save(state, request.ticket, "pair", now_ms); !redeemed.ok())
      return refusal(redeemed.error());
  }
  if (base::Status saved = set_guardian_seat(state, std::move(request.seat), now_ms); !saved.ok())
    return refusal(saved.error());
  return vantle::OkAnswer{};
}

GuardianToApp planned_stop_request(GuardianState& state, const vantle::PlannedStopRequest& request,
                                   int64_t now_ms) {
  if (base::Status redeemed = redeem_and_save(state, request.ticket, "stop", now_ms); !redeemed.ok())
    return refusal(redeemed.error());
  const int64_t until = std::min(request.until_ms, base::saturating_add(now_ms, kLongestPlannedStopMs));
  log_line("planned stop until " + std::to_string(until) + " " + ticket_words(request.ticket));
  state.watch.planned_stop_until_ms = until;
  return vantle::OkAnswer{};
}

GuardianToApp shield_request(GuardianState& state, const std::optional<vantle::Intervention>& intervention) {
  apply_shield_actions(state, set_shield_request(state.watch, intervention));
  return vantle::OkAnswer{};
}

GuardianToApp uninstall_request(GuardianState& state, const vantle::UninstallRequest& request,
                                int64_t now_ms) {
  // Before the ticket: a ticket refused here is still good once Lockdown is off.
  if (lockdown_is_on(state.paths.state_dir)) {
    return error_reply("lockdown_on", "Lockdown is on: turn it off (break glass) before removing Selk");
  }
  if (base::Status redeemed = redeem_and_save(state, request.ticket, "uninstall", now_ms); !redeemed.ok()) {
    record_tamper(state, tamper_event(TamperKind::kUninstallAttempt, now_ms,
                                      "uninstall refused: " + redeemed.error().message(), false));
    return refusal(redeemed.error());
  }
  log_line("uninstall allowed " + ticket_words(request.ticket));
  state.uninstall_requested = true;
  return vantle::OkAnswer{};
}

GuardianToApp lockdown_request(GuardianState& state, const vantle::LockdownRequest& request, int64_t now_ms) {
  return handle_lockdown(state, request, now_ms);
}

}  // namespace selk::guardian
