// One household seat round of the guardian: the heartbeat, the queued tamper events, the household's
// protection policy and, under Lockdown with BitLocker, the escrow of the recovery key and the
// seal that follows it. A round has three phases so that no network call runs under the state
// lock: `seat_snapshot` copies what the round needs (lock held), `seat_exchange` makes the calls
// (no lock), `apply_seat_results` puts the answers into the state (lock held again).
//
// The state may change between snapshot and apply. Results are applied only while the held seat
// is still the snapshot's (same `convex_url` and `seat_id`); a revocation drops the seat only when
// the held credential is the very one that was refused (token included). The backend's "revoked"
// is read from free text, and the heartbeat carries values a pipe peer sets, so the seat goes only
// when "seats:getPolicy" (whose arguments are the credential alone) says so: a revoked heartbeat
// still asks for the policy, and is only logged when the policy query disagrees.
//
// Secrets: the device token and the recovery key travel in the calls' arguments and never reach a
// log line; every error text is cleaned first (seat_log_text).
//
// Thread: seat_snapshot and apply_seat_results need the state lock held by the caller;
// seat_exchange must run without it (it blocks for up to four calls of 15 s each).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "guardian/common/seat/convex_transport.h"
#include "guardian/common/state/guardian_state.h"

namespace selk::guardian {

inline constexpr size_t kSeatEventsPerRound = 50;
inline constexpr int64_t kSealRetryMs = 21'600'000;
inline constexpr uint32_t kMinBlindGraceSecs = 5;
inline constexpr uint32_t kMaxBlindGraceSecs = 600;
inline constexpr std::string_view kSeatDroppedLine =
    "the household removed this device (credential revoked): dropping the seat";

// The guardian's BitLocker key as the household keeps it. `recovery_key` is a secret.
struct EscrowKey {
  std::string key_id;  // the key protector's identifier, in braces
  std::string recovery_key;
};

struct SeatSnapshot {
  vantle::SeatCredential credential;  // secret: its device token
  std::vector<std::string> needs;
  std::optional<std::string> app_version;
  uint64_t policy_version = 0;
  vantle::ProtectionLevel protection_level = vantle::ProtectionLevel::kStandard;
  bool app_alive = false;
  std::vector<TamperEvent> events;  // the oldest queued events, then possibly the dropped note
  size_t taken = 0;                 // how many of `events` came from the queue
  bool carries_note = false;
  std::optional<EscrowKey> escrow;
  bool cloud_governed = false;
};

struct SeatResults {
  bool tamper_sent = false;
  base::Result<base::json::Value> heartbeat = base::json::Value();
  std::optional<base::Result<base::json::Value>> policy;  // none: not asked
  std::optional<base::Result<base::json::Value>> escrow;  // none: not asked
};

// What an attempt of the BitLocker seal came to: whether the plan completed, and its outcome text
// for the log line "bitlocker seal: {text}".
struct SealOutcome {
  bool completed = false;
  std::string text;
};

// Runs the seal plan with the recovery key as its secret input. Called from apply_seat_results
// only, with the state lock let go (the state's run_unlocked): it may read the state's paths and
// its platform's dry-run flag, nothing else.
class SealRunner {
 public:
  virtual ~SealRunner() = default;
  virtual SealOutcome seal(GuardianState& state, const std::string& recovery_key) = 0;
};

// The seal plan (bitlocker_seal_steps) run with the system's executor, or only rehearsed on a
// development platform; completed when the plan ran through.
std::shared_ptr<SealRunner> build_seal_runner();

// The round's input, or none while no seat is held (then `seat_round_now` is left as it is).
// Clears `seat_round_now`. The app counts as alive when its last heartbeat is younger than the
// watchdog's silence threshold. Events: the first 50 of the queue, oldest first; when the queue
// has dropped events and fewer than 50 were taken, the note "{n} older tamper events were dropped
// while offline" (kind other, at `now_ms`, not repaired) follows them. Escrow: only while Lockdown
// is on and bitlocker-escrowed.json does not exist, with the identifier from bitlocker.id
// (escrow_key_id) and the key from bitlocker.key; either missing means no escrow.
std::optional<SeatSnapshot> seat_snapshot(GuardianState& state, int64_t now_ms);

// The identifier in the text of bitlocker.id: the first line (line feeds end lines, a carriage
// return before one is dropped) whose trimmed text begins "id:", its rest trimmed; none without
// such a line or when that rest is not "{...}".
std::optional<std::string> escrow_key_id(std::string_view text);

// The calls, each carrying "seatId" and "deviceToken": the mutation "seats:guardianHeartbeat"
// {guardianVersion, appAlive, protectionLevel, policyVersion, needs, and appVersion when known};
// unless the heartbeat was refused as revoked, "seats:reportTamper" {events} when there are events
// (a failure logged as "tamper report failed (kept for later): {error}"); the query
// "seats:getPolicy" when the device is household-governed or the heartbeat was refused as revoked
// (to confirm it); unless the heartbeat was refused as revoked, "seats:escrowRecoveryKey" {kind
// "bitlocker", keyId, recoveryKey, volume "system"} when the snapshot carries a key.
SeatResults seat_exchange(const SeatSnapshot& snapshot, ConvexTransport& transport);

// Applies a round (nothing at all when the held seat is no longer the snapshot's):
//   - "seats:getPolicy" refused as revoked, for the held credential: the log line
//     kSeatDroppedLine, the seat cleared (set_guardian_seat with none), `household_policy` none;
//     nothing else of the round.
//   - otherwise, in order: a failed heartbeat logged ("seat heartbeat failed: {error}"); sent
//     events removed from the queue's front (those queued meanwhile stay; the dropped count reset
//     when the note went) and the queue saved; the escrow's outcome (a failure or an answer of
//     JSON false logged as "storing the BitLocker recovery key with the household failed (kept for
//     later): {error}"; any other answer logged as "the household holds Selk's BitLocker recovery
//     key {key_id}" and recorded in bitlocker-escrowed.json as {"key_id","at_ms"}); the seal, when
//     Lockdown is on, the key is escrowed, the drive not sealed and `seal_retry_after_ms` reached
//     (an attempt that does not complete waits six hours; the report is rebuilt after every
//     attempt); the household policy (read_household_policy) stored as `household_policy` and,
//     when it is new and differs from the policy in force, put in force: "household protection
//     v{version} ({Level}) put in force", policy.json saved, the report rebuilt.
void apply_seat_results(GuardianState& state, const SeatSnapshot& snapshot, const SeatResults& results,
                        int64_t now_ms, SealRunner& seal);

// The protection policy of a "seats:getPolicy" answer: an object holding an object "policy" whose
// "protection" is present, not null and reads as a ProtectionPolicy; its version the answer's
// "policyVersion" when that is a non-negative integer, else its own; `blind_grace_secs` clamped
// into 5..600. None for any other answer.
std::optional<vantle::ProtectionPolicy> read_household_policy(const base::json::Value& answer);

// `text` fit for the guardian's log: the device token and the recovery key (when given and not
// empty) become "<device-token>" and "<recovery-key>", lines beginning "num:" (the drive's other
// recovery passwords) are left out, any other recovery password (eight groups of six digits
// joined by "-") becomes "<recovery-key>", and control characters are escaped (\n, \r, \t, \xHH).
std::string seat_log_text(std::string_view text, std::string_view device_token,
                          std::string_view recovery_key = {});

}  // namespace selk::guardian
