#include "guardian/common/gate/gate.h"

#include <cstdio>
#include <limits>

#include "base/saturating.h"
#include "base/utf8.h"
#include "guardian/common/state/state_file.h"
#include "vantle/config/pass_sentence.h"
#include "vantle/records/gate_codes.h"

namespace selk::guardian {
namespace {

constexpr int64_t kMinuteMs = 60'000;

// Gate values may come from a hand-edited gate.json: arithmetic holds at the ends of the range
// rather than overflowing.
using base::saturating_add;
using base::saturating_sub;

int64_t minutes_ms(uint64_t minutes) {
  if (minutes > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return std::numeric_limits<int64_t>::max();
  return base::saturating_mul(static_cast<int64_t>(minutes), kMinuteMs);
}

// The text in double quotes, `"` and `\` escaped and control characters written as escapes, so
// that whatever the app sent shows as one readable word.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  const std::string valid = base::to_valid_utf8(text);
  for (auto it = base::Utf8Chars(valid).begin(); it.offset() < valid.size(); ++it) {
    const char32_t c = *it;
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
      out += escape;
    } else {
      out.append(valid, it.offset(), it.length());
    }
  }
  out += '"';
  return out;
}

GateError refusal(std::string_view code, std::string message) {
  return GateError(std::string(code), std::move(message));
}

GateError managed() {
  return refusal(vantle::kManagedCode, "this device is managed by your household: ask in the Selk portal");
}

bool delay_window_open(const GateFile& gate) {
  if (!gate.settings.delayed_enabled || !gate.delay) return false;
  const int64_t start = minutes_ms(gate.settings.delay_mins);
  const int64_t end = saturating_add(start, minutes_ms(gate.settings.window_mins));
  return start <= gate.delay->elapsed_ms && gate.delay->elapsed_ms < end;
}

bool locked_out(const GateFile& gate, int64_t now_ms) {
  return gate.locked_out_until_ms && *gate.locked_out_until_ms > now_ms;
}

// A wrong password or pass-sentence: counted, and the fifth in a row starts a lock-out.
void count_wrong_attempt(GateFile& gate, int64_t now_ms) {
  ++gate.failures;  // wraps, as an unsigned count does
  if (gate.failures < kWrongAttemptsBeforeLockout) return;
  gate.locked_out_until_ms = saturating_add(now_ms, lockout_length_ms(gate.lockouts));
  ++gate.lockouts;
  gate.failures = 0;
}

}  // namespace

bool valid_action_word(std::string_view action) {
  if (action.empty() || action.size() > 32) return false;
  for (char c : action)
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  return true;
}

bool verify_sentence(std::string_view offered, const vantle::PasswordRecord& record) {
  return record.verify(vantle::normalize_sentence(offered));
}

int64_t lockout_length_ms(uint32_t lockouts) {
  const int64_t length = kLockoutBaseMs << (lockouts < 10 ? lockouts : 10);
  return length < kLockoutMaxMs ? length : kLockoutMaxMs;
}

GateState gate_state(const GateFile& gate, int64_t now_ms) {
  GateState state;
  state.methods = gate_methods(gate);
  if (gate.open_until_ms && *gate.open_until_ms > now_ms) state.open_until_ms = gate.open_until_ms;
  if (gate.delay && gate.settings.delayed_enabled)
    state.delay_ready_ms =
        saturating_sub(saturating_add(now_ms, minutes_ms(gate.settings.delay_mins)), gate.delay->elapsed_ms);
  if (locked_out(gate, now_ms)) state.locked_out_until_ms = gate.locked_out_until_ms;
  state.cloud_governed = gate.cloud_governed;
  return state;
}

base::Result<GateTicket> unlock_gate(GateFile& gate, const ScheduleClock* schedules, std::string_view action,
                                     std::string_view method, std::string_view secret, int64_t now_ms) {
  if (!valid_action_word(action)) return refusal(vantle::kBadActionCode, "not an action: " + quoted(action));
  if (gate.cloud_governed) return managed();
  if (!gate_requires_tickets(gate)) return mint_gate_ticket(gate.key_b64, action, "open", now_ms);

  const bool is_locked_out = locked_out(gate, now_ms);
  if (method == "timed") method = delay_window_open(gate) ? "delay" : "schedule";

  if (method == "password" || method == "sentence") {
    const bool password = method == "password";
    // Refused unchecked and uncounted during a lock-out.
    if (is_locked_out)
      return refusal(vantle::kLockedOutCode,
                     "too many wrong attempts: try again after " + std::to_string(*gate.locked_out_until_ms));
    const auto& record = password ? gate.password : gate.sentence;
    const bool enabled = password ? gate.settings.password_enabled : gate.settings.sentence_enabled;
    if (!enabled || !record)
      return refusal(vantle::kNotEnabledCode,
                     password ? "the password is not set up" : "the pass-sentence is not set up");
    const bool right = password ? record->verify(secret) : verify_sentence(secret, *record);
    if (!right) {
      count_wrong_attempt(gate, now_ms);
      return refusal(vantle::kDeniedCode, "that is not it");
    }
    gate.failures = 0;
    gate.lockouts = 0;
    gate.locked_out_until_ms.reset();
  } else if (method == "delay") {
    if (!delay_window_open(gate))
      return refusal(vantle::kDeniedCode, "the delayed-access window is not open");
    gate.delay.reset();
  } else if (method == "schedule") {
    const bool open = gate.settings.scheduled_enabled && schedules &&
                      schedules->schedule_open(gate.settings.schedules, now_ms);
    if (!open) return refusal(vantle::kDeniedCode, "no scheduled window is open now");
  } else if (method == "session") {
    if (!gate.open_until_ms || *gate.open_until_ms <= now_ms)
      return refusal(vantle::kDeniedCode, "the gate is not open");
    // The window keeps its end: a session ticket does not reopen it.
    return mint_gate_ticket(gate.key_b64, action, "session", now_ms);
  } else {
    return refusal(vantle::kBadMethodCode, "unknown method " + quoted(method));
  }

  gate.open_until_ms = saturating_add(now_ms, kOpenWindowMs);
  return mint_gate_ticket(gate.key_b64, action, method, now_ms);
}

base::Status request_gate_delay(GateFile& gate, int64_t now_ms) {
  if (gate.cloud_governed) return managed();
  if (!gate.settings.delayed_enabled) return refusal(vantle::kNotEnabledCode, "delayed access is not set up");
  if (!gate.delay) gate.delay = DelayRequest{now_ms, 0};
  return base::ok_status();
}

void cancel_gate_delay(GateFile& gate) { gate.delay.reset(); }

void lock_gate(GateFile& gate) { gate.open_until_ms.reset(); }

GateState gate_status(const GuardianState& state, int64_t now_ms) { return gate_state(state.gate, now_ms); }

base::Status save_gate_change(GuardianState& state, GateFile next, int64_t now_ms) {
  if (next == state.gate) return base::ok_status();
  SELK_TRY(save_state_file(state.paths.state_dir, kGateFile, gate_file_text(next)));
  state.gate = std::move(next);
  state.gate_saved_ms = now_ms;
  return base::ok_status();
}

base::Status redeem_ticket_saved(GuardianState& state, const std::optional<GateTicket>& ticket,
                                 std::string_view wanted, int64_t now_ms) {
  GateFile next = state.gate;
  base::Status redeemed = redeem_gate_ticket(next, ticket, wanted, now_ms);
  base::Status saved = save_gate_change(state, std::move(next), now_ms);
  if (!redeemed.ok()) return redeemed;
  return saved;
}

base::Result<GateTicketAnswer> gate_unlock(GuardianState& state, std::string_view action,
                                           std::string_view method, std::string_view secret, int64_t now_ms) {
  GateFile next = state.gate;
  base::Result<GateTicket> ticket =
      unlock_gate(next, state.schedule_check.get(), action, method, secret, now_ms);
  SELK_TRY(save_gate_change(state, std::move(next), now_ms));
  if (!ticket.ok()) return ticket.error();
  return GateTicketAnswer{gate_state(state.gate, now_ms), std::move(ticket).value()};
}

base::Result<GateState> gate_request_delay(GuardianState& state, int64_t now_ms) {
  GateFile next = state.gate;
  base::Status status = request_gate_delay(next, now_ms);
  SELK_TRY(save_gate_change(state, std::move(next), now_ms));
  if (!status.ok()) return status.error();
  return gate_state(state.gate, now_ms);
}

base::Result<GateState> gate_cancel_delay(GuardianState& state, int64_t now_ms) {
  GateFile next = state.gate;
  cancel_gate_delay(next);
  SELK_TRY(save_gate_change(state, std::move(next), now_ms));
  return gate_state(state.gate, now_ms);
}

base::Result<GateState> gate_lock(GuardianState& state, int64_t now_ms) {
  GateFile next = state.gate;
  lock_gate(next);
  SELK_TRY(save_gate_change(state, std::move(next), now_ms));
  return gate_state(state.gate, now_ms);
}

void advance_delay(GuardianState& state, int64_t now_ms, int64_t gap_ms) {
  GateFile& gate = state.gate;
  if (!gate.delay) return;
  gate.delay->elapsed_ms = saturating_add(gate.delay->elapsed_ms, gap_ms < 0 ? 0 : gap_ms);
  const int64_t end =
      saturating_add(minutes_ms(gate.settings.delay_mins), minutes_ms(gate.settings.window_mins));
  if (gate.delay->elapsed_ms >= end) gate.delay.reset();
  if (saturating_sub(now_ms, state.gate_saved_ms) >= kDelaySaveEveryMs) save_gate_file(state, now_ms);
}

}  // namespace selk::guardian
