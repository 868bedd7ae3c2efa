// The guardian's state store: the five state files read once at start-up into the GuardianState,
// and the writers of the seat, the protection policy and the approved settings.
//
// Files in the state folder, each the record's pretty JSON written through write_file_atomically
// (private from its first byte: gate.json holds the key that seals every ticket, seat.json the
// device token): gate.json (GateFile), seat.json (SeatCredential or null), settings.json
// (Approved), policy.json (ProtectionPolicy), tamper-queue.json (SeatQueue).
//
// Reading a file at start-up: absent gives the record's defaults silently; content that does not
// decode is set aside as {stem}.corrupt and logged as
//   "{file} was unreadable ({error}); set aside as .corrupt, starting fresh"
// with the JSON reader's message; a file that exists but cannot be read (a sharing violation, a
// file over 16 MiB) is set aside too, so that the next save cannot overwrite what may still be
// good, and logged as
//   "{file} could not be read ({error}); set aside as .corrupt, starting fresh".
// Either way the record starts from its defaults. The log never receives a secret: for gate.json
// and seat.json a reader's message loses the texts it quotes from the file.
//
// A failed save is logged as "could not save {file}: {error}" and returned with that sentence (code
// word "internal"); the writers below then leave the state as it was, so that what the guardian
// holds is what its next start reads, and the request that asked for the change answers the error.
//
// Thread: load_guardian_state runs on the start-up thread before any other thread exists; the
// writers run with the state's lock held by their caller.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "guardian/common/state/guardian_state.h"
#include "guardian/common/state/tamper.h"

namespace selk::guardian {

// Reads the five files from `paths.state_dir` in the order gate, seat, settings, policy, tamper
// queue (each file's log line written as it is read) and builds the state: the approved copy, the
// policy and the queue as read (however long the queue is), `seat_round_now` when a seat was
// read, `gate_saved_ms` `now_ms`, the schedule check on the PC's local time zone, everything else
// at its start value; the platform passes to the state and the watchdog's bookkeeping starts from
// `watchdog` with its wait for the app at `now_ms`. Then:
//   - a `key_b64` that is not strict Base64 of exactly 32 bytes is replaced by 32 fresh random
//     bytes (a random source that fails stops the program);
//   - the gate's `cloud_governed` becomes whether a seat was read;
// and gate.json is written when either changed it, and only then. Never fails.
// What the load found missing or set aside, for the start to tell the household about.
struct StateLoadReport {
  bool gate_missing = false;    // no gate.json
  bool gate_set_aside = false;  // gate.json could not be read and went to gate.corrupt
  bool seat_dropped = false;    // the gate read was household-governed but no seat could be read
};
GuardianState load_guardian_state(GuardianPaths paths, std::unique_ptr<Platform> platform,
                                  const WatchdogConfig& watchdog, int64_t now_ms,
                                  StateLoadReport* report = nullptr);

// The events of a start whose previous run left state behind (`earlier_start`): "files_modified",
// not repaired, at `now_ms`, for a gate.json that was missing ("gate.json was missing at start;
// the access gate starts unconfigured") or set aside ("gate.json was unreadable at start (set aside
// as gate.corrupt); the access gate starts unconfigured"), and for a household pairing lost with it
// ("seat.json was missing at start; the household pairing was dropped"). None on a first start.
std::vector<TamperEvent> state_load_events(const StateLoadReport& report, bool earlier_start, int64_t now_ms);

// Stores or clears the household seat: seat.json is written (the three texts in the order
// convex_url, seat_id, device_token, or null), and when that fails nothing changes and the save's
// error is returned; then the gate's `cloud_governed` becomes whether `seat` is given and gate.json
// is written (a failure there is only logged: the next start sets the flag from seat.json); the
// seat replaces the state's; `seat_round_now` becomes whether a seat is given; without a seat the
// household document and policy fetched for it are dropped; the needs are rebuilt from the
// unchanged report (refresh_protection_needs). No content is checked here.
[[nodiscard]] base::Status set_guardian_seat(GuardianState& state, std::optional<vantle::SeatCredential> seat,
                                             int64_t now_ms);

// Writes `policy` to policy.json in `state_dir`. The caller makes it the policy in force once this
// succeeded.
[[nodiscard]] base::Status save_policy(const std::string& state_dir, const vantle::ProtectionPolicy& policy);

// Makes `settings` the approved copy once settings.json holds it: `policy_version` becomes
// `household_version` when given (a household proposal the guardian vouched for) and stays
// otherwise, whatever the value claims; `settings` replaced; `hash` the settings hash of the value
// (approved_settings_hash); `version` one higher; settings.json written, then the state's
// `approved` replaced and its `reported_settings_hash` cleared. A failed write changes nothing.
[[nodiscard]] base::Status save_approved_settings(GuardianState& state, base::json::Value settings,
                                                  std::optional<uint64_t> household_version = std::nullopt);

// The settings hash of a settings value as proposed, equal to the app's hash of the same governed
// settings: the governed settings read from the value, hashed as the app hashes them (so the
// app's `source` and `policy_version` beside them, and any key the record does not know, never
// count); a value that does not read as governed settings is hashed by its canonical text without
// those two top-level keys. 64 lower-case hexadecimal digits.
std::string approved_settings_hash(const base::json::Value& settings);

}  // namespace selk::guardian
