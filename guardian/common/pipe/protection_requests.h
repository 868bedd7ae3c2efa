// The requests that change what the guardian enforces or how long it stays: the protection
// policy, the household pairing, a planned stop of the app, the app's own shield, the uninstall
// and the Lockdown hand-off. Loosening needs a gate ticket (redeemed, gate.json written after
// every redemption); a household-governed device takes a loosening only as far as the household's
// own policy allows and keeps its seat whatever the app asks.
//
// Refusals (code, message):
//   apply_protection  "managed"    "this device follows its household's protection; the guardian
//                                   reads it from the Portal itself" (also asks for a seat round)
//   set_seat          "managed"    "the household removes this device in the Selk portal; the
//                                   guardian follows within a minute" (a drop or swap of the held
//                                   seat; recorded as an `other` event, a seat round asked for)
//                     "bad_seat"   "the seat's Convex URL must be https" (seat_url_allowed
//                                   refuses the address; nothing is stored)
//   uninstall         "lockdown_on" "Lockdown is on: turn it off (break glass) before removing Selk"
//   lockdown          the answers of handle_lockdown (lockdown/lockdown_runtime.h)
//   and the ticket refusals of verify_gate_ticket. A refused uninstall ticket is recorded as
//   `uninstall_attempt` "uninstall refused: {message}".
//
// Pairing anew (a seat stored while none is held) hands the device to a household, so on a gate
// that requires tickets it takes a "pair" ticket, like the app's own pairing.
//
// Log lines quote a ticket's words (escaped by the log's writer): "planned stop until {ms} ({action} via
// {method})", "uninstall allowed ({action} via {method})". The Lockdown administrator password is
// never logged, kept or echoed.
//
// Thread: with the state's lock held, like handle_request.
#pragma once

#include <cstdint>

#include "guardian/common/pipe/message_codec.h"
#include "guardian/common/state/guardian_state.h"

namespace selk::guardian {

// The longest planned stop, counted from the request.
inline constexpr int64_t kLongestPlannedStopMs = 43'200'000;

GuardianToApp apply_protection_request(GuardianState& state, vantle::ApplyProtectionRequest request,
                                       int64_t now_ms);
GuardianToApp set_seat_request(GuardianState& state, vantle::SetSeatRequest request, int64_t now_ms);
GuardianToApp planned_stop_request(GuardianState& state, const vantle::PlannedStopRequest& request,
                                   int64_t now_ms);
// `intervention` none: unshield.
GuardianToApp shield_request(GuardianState& state, const std::optional<vantle::Intervention>& intervention);
GuardianToApp uninstall_request(GuardianState& state, const vantle::UninstallRequest& request,
                                int64_t now_ms);
GuardianToApp lockdown_request(GuardianState& state, const vantle::LockdownRequest& request, int64_t now_ms);

// Whether a household backend address may be used: the household transport's own rule
// (vantle::seat_url_acceptable: https, or plain http to 127.0.0.1 or localhost, and an address
// its HTTP client takes), so that no seat is stored that no household call could reach.
bool seat_url_allowed(std::string_view url);

}  // namespace selk::guardian
