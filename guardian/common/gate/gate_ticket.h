// The guardian gate's tickets: minting one when the gate opens, checking a presented ticket against
// the action a request wants, and redeeming it, which keeps a single-use ticket from working twice.
//
// The ticket record and its seal are the app's own (vantle/records/gate_ticket.h); the guardian
// seals under the key of its gate.json, so the app's local tickets are refused here as not minted by
// this guardian, and a new gate key makes every earlier ticket "bad_ticket".
//
// A refusal is a base::Error whose code word (vantle/records/gate_codes.h) and sentence the pipe
// server sends unchanged:
//   "gated"         "{action} needs the access gate first"
//   "wrong_ticket"  "a {ticket action} ticket does not allow {action}"
//   "bad_ticket"    "the ticket was not minted by this guardian"
//   "expired"       "the ticket has expired"
//   "spent"         "the ticket was already used"
//
// Thread: every function works on the GateFile inside the guardian's state with its lock held by
// the caller, so a single-use ticket presented on two pipe sessions at once is redeemed once.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "guardian/common/gate/gate_file.h"
#include "vantle/records/gate_ticket.h"

namespace selk::guardian {

using vantle::GateTicket;

// A refusal of the gate: a code word and the sentence for the person.
using GateError = base::Error;

inline constexpr int64_t kTicketLifetimeMs = 600'000;
// The longest `expires_ms` − `issued_ms` accepted.
inline constexpr int64_t kTicketMaxLifetimeMs = 600'000;
// How far ahead of this clock `issued_ms` may lie.
inline constexpr int64_t kTicketClockSlackMs = 60'000;

// A ticket for `action` that expires kTicketLifetimeMs after `now_ms`, sealed under the 32 bytes
// that `key_b64` decodes to. A key that does not decode to exactly 32 bytes (the state store
// repairs it at start-up, so only a damaged state gets here) fails with "internal", "the gate key
// is damaged", rather than minting a ticket nobody could check.
base::Result<GateTicket> mint_gate_ticket(std::string_view key_b64, std::string_view action,
                                          std::string_view method, int64_t now_ms);

// Whether the gate checks tickets at all: while a household governs it, and while it is configured
// with at least one unlock method. Otherwise every check passes, with or without a ticket.
bool gate_requires_tickets(const GateFile& gate);

// Whether a ticket for `ticket_action` allows `wanted`: the same word; "break_glass", which allows
// everything; or one of the fixed one-way alternatives (an "uninstall" ticket allows "stop", a
// "stop" ticket does not allow "uninstall").
bool ticket_satisfies(std::string_view ticket_action, std::string_view wanted);

// "uninstall" and "break_glass": spent by their first redemption.
bool is_single_use_action(std::string_view action);

// Whether `mac` equals, byte for byte, the mac of an entry of `spent`.
bool is_spent_mac(const GateFile& gate, std::string_view mac);

// Checks `ticket` for `wanted` at `now_ms`, in this order, the first failure being the result: no
// ticket needed; no ticket ("gated"); the action does not allow `wanted` ("wrong_ticket"); the seal
// is not this gate's ("bad_ticket": the mac does not decode to 32 bytes, differs from the seal,
// the key is damaged, or the action or method holds "|"); the time ("expired": now ≥ expires, or
// issued more than 60,000 ms ahead of now, or a lifetime above 600,000 ms, all without overflow);
// a single-use ticket already spent ("spent"). Changes nothing.
base::Status verify_gate_ticket(const GateFile& gate, const std::optional<GateTicket>& ticket,
                                std::string_view wanted, int64_t now_ms);

// Drops the entries of `spent` that have expired by `now_ms` (keeping the others in order), then
// verifies; when a ticket passed, the gate requires tickets and its action is single-use, its mac
// and expiry join `spent`. A refusal changes nothing else. The caller writes gate.json afterwards,
// whatever the outcome.
base::Status redeem_gate_ticket(GateFile& gate, const std::optional<GateTicket>& ticket,
                                std::string_view wanted, int64_t now_ms);

}  // namespace selk::guardian
