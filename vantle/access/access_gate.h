// The gate that must approve every loosening, and the tickets that prove it did. The guardian's
// gate (over the guardian link) and the app's own `LocalGate` implement it; the rest of the app
// does not know which one it talks to.
//
// Errors are values whose sentence is what the person sees. A sentence beginning "locked: " means
// the gate refused (or the guardian holding it did not answer) and the person must open the gate
// first; one beginning "managed: " means the household governs what was asked. Callers test with
// `is_locked_error` / `is_managed_error`, never by comparing sentences.
//
// Every operation may be called from any thread at any time; each implementation does its own
// locking. The runtime holds the gate by shared handle and never calls it with its slot lock held.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "vantle/records/gate_state.h"
#include "vantle/records/gate_ticket.h"

namespace selk::vantle {

inline constexpr std::string_view kLockedPrefix = "locked: ";
inline constexpr std::string_view kManagedPrefix = "managed: ";
// The refusal of every loosening while the gate is closed.
inline constexpr std::string_view kUnlockFirstText = "locked: unlock settings first";

bool is_locked_error(const base::Error& error);
bool is_managed_error(const base::Error& error);

class AccessGate {
 public:
  virtual ~AccessGate() = default;
  // Never fails; a gate that cannot be reached answers the state it last knew.
  virtual GateState status() = 0;
  // A ticket for `action` after the method ("password", "sentence", "delay", "schedule", ...)
  // accepts `secret` (empty for the methods that need none); also opens the gate for a while. The
  // secret is used for the check alone: never logged, never kept.
  virtual base::Result<GateTicket> unlock(std::string_view action, std::string_view method,
                                          std::string_view secret) = 0;
  // Starts delayed access.
  virtual base::Result<GateState> request_delay() = 0;
  // Withdraws a pending delayed-access request.
  virtual base::Result<GateState> cancel_delay() = 0;
  // Closes the open window at once. Never fails.
  virtual GateState lock() = 0;
  // Changes the unlock methods, schedules and secrets (a gate configuration object: `settings`,
  // `password`, `sentence`, ...). A caller holding a "configure_gate" ticket passes it.
  virtual base::Result<GateState> configure(const base::json::Value& config,
                                            const std::optional<GateTicket>& ticket) = 0;
  // A ticket for `action` without a secret, only while the gate is open.
  virtual base::Result<GateTicket> session_ticket(std::string_view action) = 0;
  // Whether the gate accepts `ticket` for `action` now.
  virtual bool verify_ticket(const GateTicket& ticket, std::string_view action) = 0;
  // When the pending delayed-access request was made, if one is pending.
  virtual std::optional<int64_t> delay_requested_at() = 0;
};

}  // namespace selk::vantle
