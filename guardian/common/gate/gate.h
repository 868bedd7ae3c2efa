// The guardian's access gate as the app talks to it: unlocking (with the lock-out after wrong
// passwords and pass-sentences), the delayed-access request whose wait counts guardian run time
// only, the open window after an unlock, locking, and the GateState every answer carries.
//
// Refusals (base::Error code word, then the sentence sent as it stands):
//   "bad_action"   "not an action: \"{action}\""   (quoted, `"` and `\` escaped, controls as escapes)
//   "managed"      "this device is managed by your household: ask in the Selk portal"
//   "bad_method"   "unknown method \"{method}\""   (quoted like the action)
//   "locked_out"   "too many wrong attempts: try again after {ms}"  (the lock-out's end)
//   "not_enabled"  "the password is not set up" / "the pass-sentence is not set up" /
//                  "delayed access is not set up"
//   "denied"       "that is not it" / "the delayed-access window is not open" /
//                  "no scheduled window is open now" / "the gate is not open"
//   "internal"     "the gate key is damaged" (minting; see gate_ticket.h)
// The secret is used for the check only: never stored, never logged.
//
// Thread: everything runs with the guardian state's lock held, including the scrypt check of a
// secret and the write of gate.json, so attempts on several pipe sessions are counted one by one.
// The check stays inside that one hold (never with the lock let go through run_unlocked): a try
// tested for a lock-out before a check outside the lock and counted after it would let concurrent
// tries outrun the lock-out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "guardian/common/gate/gate_file.h"
#include "guardian/common/gate/gate_ticket.h"
#include "guardian/common/gate/schedule_clock.h"
#include "guardian/common/state/guardian_state.h"
#include "vantle/records/gate_state.h"

namespace selk::guardian {

using vantle::GateState;

inline constexpr int64_t kOpenWindowMs = 900'000;
inline constexpr uint32_t kWrongAttemptsBeforeLockout = 5;
inline constexpr int64_t kLockoutBaseMs = 60'000;
inline constexpr int64_t kLockoutMaxMs = 3'600'000;
// While a delayed-access request is pending, gate.json is written at least this often.
inline constexpr int64_t kDelaySaveEveryMs = 30'000;

// 1 to 32 characters, each `a`–`z` or `_`.
bool valid_action_word(std::string_view action);

// The offered text normalised as pass-sentences are, checked against `record`.
bool verify_sentence(std::string_view offered, const vantle::PasswordRecord& record);

// The lock-out that the wrong attempt number 5 starts after `lockouts` earlier ones:
// min(60,000 × 2^min(lockouts, 10), 3,600,000) ms.
int64_t lockout_length_ms(uint32_t lockouts);

// The gate's summary at `now_ms`: the methods; the open window's end and the lock-out's end when
// later than now; when a request is pending and delayed access is on, now + delay − counted time.
GateState gate_state(const GateFile& gate, int64_t now_ms);

// The unlock rules on the gate alone (no write): the action checked, a household-governed gate
// refused, a gate that needs no tickets answering at once with an "open" ticket, then by method
// ("timed" taking "delay" while its window is open and "schedule" otherwise). A null `schedules`
// answers that no scheduled window is open. A refusal keeps what it changed (a counted wrong
// attempt, a lock-out).
base::Result<GateTicket> unlock_gate(GateFile& gate, const ScheduleClock* schedules, std::string_view action,
                                     std::string_view method, std::string_view secret, int64_t now_ms);

// A delayed-access request starting now unless one is pending (asking again keeps the first).
// Refused on a household-governed gate and while delayed access is off.
base::Status request_gate_delay(GateFile& gate, int64_t now_ms);

// Drops a pending request; also on a household-governed gate.
void cancel_gate_delay(GateFile& gate);

// Closes the open window; a pending request and a lock-out stay.
void lock_gate(GateFile& gate);

// Makes `next` the state's gate. An unchanged gate writes nothing; a changed one is written to
// gate.json first and replaces the state's only once it is saved (`gate_saved_ms` then becomes
// `now_ms`), so the gate in memory is always the one a restart would read. A failed write keeps
// the old gate and returns save_state_file's "internal" error ("could not save gate.json: ...").
[[nodiscard]] base::Status save_gate_change(GuardianState& state, GateFile next, int64_t now_ms);

// redeem_gate_ticket on a copy of the state's gate, kept with save_gate_change: a ticket that
// passes is honoured only once its spending is saved (otherwise the save's error is the answer). A
// refused ticket answers its refusal whether or not the pruning of `spent` could be saved.
[[nodiscard]] base::Status redeem_ticket_saved(GuardianState& state, const std::optional<GateTicket>& ticket,
                                               std::string_view wanted, int64_t now_ms);

// The requests as the pipe server answers them. Each but gate_status keeps what it changed with
// save_gate_change: a change that cannot be saved is answered with the save's error and leaves the
// gate as it was (a wrong attempt uncounted, no ticket, no new window); a request that changes
// nothing, such as a try refused during a lock-out, writes nothing.
struct GateTicketAnswer {
  GateState state;
  GateTicket ticket;
};
GateState gate_status(const GuardianState& state, int64_t now_ms);
base::Result<GateTicketAnswer> gate_unlock(GuardianState& state, std::string_view action,
                                           std::string_view method, std::string_view secret, int64_t now_ms);
base::Result<GateState> gate_request_delay(GuardianState& state, int64_t now_ms);
base::Result<GateState> gate_cancel_delay(GuardianState& state, int64_t now_ms);
base::Result<GateState> gate_lock(GuardianState& state, int64_t now_ms);

// One ticker pass: with a request pending, `gap_ms` (guardian run time since the previous pass; a
// negative gap counts as 0) joins its counted time; a request whose window has passed is dropped;
// and gate.json is written when 30,000 ms have passed since its last write. The wall clock moves
// neither the count nor the window.
void advance_delay(GuardianState& state, int64_t now_ms, int64_t gap_ms);

}  // namespace selk::guardian
