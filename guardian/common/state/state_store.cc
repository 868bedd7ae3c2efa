#include "guardian/common/state/state_store.h"

#include <memory>
#include <utility>

#include "base/codec.h"
#include "base/crypto/base64.h"
#include "base/crypto/sha256.h"
#include "base/path.h"
#include "engine/crypto.h"
#include "guardian/common/gate/local_schedule_clock.h"
#include "guardian/common/state/log.h"
#include "guardian/common/state/protection_report.h"
#include "guardian/common/state/state_file.h"
#include "vantle/config/governed_settings.h"
#include "vantle/records/gate_ticket.h"

namespace selk::guardian {
namespace {

// The message without the texts it quotes: a reader's message repeats a string value it found in
// the wrong place ("invalid type: string \"...\""), which in gate.json or seat.json may be a secret.
std::string without_quoted_texts(const std::string& message) {
  std::string out;
  out.reserve(message.size());
  for (size_t i = 0; i < message.size(); ++i) {
    if (message[i] != '"') {
      out.push_back(message[i]);
      continue;
    }
    // Skip to the closing quote, past escaped characters; then drop the blank before the quote.
    for (++i; i < message.size() && message[i] != '"'; ++i)
      if (message[i] == '\\') ++i;
    if (!out.empty() && out.back() == ' ') out.pop_back();
  }
  return out;
}

// Reads one state file as of the store's rules (see the header) and logs what went wrong.
template <typename T>
T load_state_file(const std::string& state_dir, std::string_view name, bool holds_secrets,
                  StateFileOutcome* outcome = nullptr) {
  const std::string path = base::join_path(state_dir, name);
  StateFileRead<T> read = read_state_file<T>(path);
  if (outcome) *outcome = read.outcome;
  if (read.outcome != StateFileOutcome::kUnreadable) return std::move(read.value);
  const std::string error = holds_secrets ? without_quoted_texts(read.error) : read.error;
  if (read.undecodable) {
    log_line(std::string(name) + " was unreadable (" + error + "); set aside as .corrupt, starting fresh");
  } else {
    set_aside_corrupt(path);
    log_line(std::string(name) + " could not be read (" + error + "); set aside as .corrupt, starting fresh");
  }
  return T{};
}

bool key_is_usable(const std::string& key_b64) {
  auto key = base::from_base64(key_b64);
  return key.ok() && key->size() == vantle::kGateKeyBytes;
}

}  // namespace

GuardianState load_guardian_state(GuardianPaths paths, std::unique_ptr<Platform> platform,
                                  const WatchdogConfig& watchdog, int64_t now_ms, StateLoadReport* report) {
  GuardianState state;
  state.paths = std::move(paths);
  state.platform = std::move(platform);
  state.watch = new_watch_state(watchdog, now_ms);
  const std::string& dir = state.paths.state_dir;

  StateFileOutcome gate_outcome = StateFileOutcome::kAbsent;
  state.gate = load_state_file<GateFile>(dir, kGateFile, true, &gate_outcome);
  const bool gate_was_governed = state.gate.cloud_governed;
  const bool key_replaced = !key_is_usable(state.gate.key_b64);
  if (key_replaced) {
    // Without a key the gate mints no ticket: it stays shut until a later start draws one.
    if (auto key = engine::generate_symmetric_key(); key.ok()) {
      state.gate.key_b64 = base::to_base64(*key);
    } else {
      log_line("the gate key could not be made: " + key.error().message());
    }
  }

  state.seat = load_state_file<std::optional<vantle::SeatCredential>>(dir, kSeatFile, true);
  if (report) {
    report->gate_missing = gate_outcome == StateFileOutcome::kAbsent;
    report->gate_set_aside = gate_outcome == StateFileOutcome::kUnreadable;
    report->seat_dropped = gate_was_governed && !state.seat;
  }
  state.approved = load_state_file<Approved>(dir, kApprovedFile, false);
  state.policy = load_state_file<vantle::ProtectionPolicy>(dir, kPolicyFile, false);
  state.tamper.seat_queue = load_state_file<SeatQueue>(dir, kTamperQueueFile, false);

  state.gate_saved_ms = now_ms;
  state.schedule_check = std::make_unique<LocalScheduleClock>();
  state.seat_round_now = state.seat.has_value();
  const bool governed = state.seat.has_value();
  if (key_replaced || state.gate.cloud_governed != governed) {
    state.gate.cloud_governed = governed;
    save_gate_file(state, now_ms);
  }
  return state;
}

std::vector<TamperEvent> state_load_events(const StateLoadReport& report, bool earlier_start,
                                           int64_t now_ms) {
  std::vector<TamperEvent> events;
  if (!earlier_start) return events;
  if (report.gate_missing) {
    events.push_back(tamper_event(TamperKind::kFilesModified, now_ms,
                                  "gate.json was missing at start; the access gate starts unconfigured",
                                  false));
  } else if (report.gate_set_aside) {
    events.push_back(tamper_event(
        TamperKind::kFilesModified, now_ms,
        "gate.json was unreadable at start (set aside as gate.corrupt); the access gate starts unconfigured",
        false));
  }
  if (report.seat_dropped) {
    events.push_back(tamper_event(TamperKind::kFilesModified, now_ms,
                                  "seat.json was missing at start; the household pairing was dropped",
                                  false));
  }
  return events;
}

base::Status set_guardian_seat(GuardianState& state, std::optional<vantle::SeatCredential> seat,
                               int64_t now_ms) {
  // seat.json first: it is what a restart reads, and the start repairs the gate's household flag
  // from it, so a gate.json that then fails to save is put right by the next start.
  SELK_TRY(save_state_file(state.paths.state_dir, kSeatFile, base::json::to_pretty_text(seat)));
  const bool held = seat.has_value();
  state.gate.cloud_governed = held;
  save_gate_file(state, now_ms);
  state.seat = std::move(seat);
  state.seat_round_now = held;
  if (!held) {
    state.household_document.reset();
    state.household_policy.reset();
  }
  refresh_protection_needs(state);
  return base::ok_status();
}

base::Status save_policy(const std::string& state_dir, const vantle::ProtectionPolicy& policy) {
  return save_state_file(state_dir, kPolicyFile, base::json::to_pretty_text(policy));
}

std::string approved_settings_hash(const base::json::Value& settings) {
  base::Result<vantle::GovernedSettings> governed =
      base::json::from_value<vantle::GovernedSettings>(settings);
  if (governed.ok()) return vantle::governed_settings_hash(*governed);
  std::string canonical;
  if (const base::json::Object* object = settings.object_if()) {
    base::json::Object kept;
    for (const base::json::Member& m : *object) {
      if (m.key != "source" && m.key != "policy_version") kept.set(m.key, m.value);
    }
    vantle::canonical_json_text(base::json::Value(std::move(kept)), canonical);
  } else {
    vantle::canonical_json_text(settings, canonical);
  }
  return base::hex_lower(base::sha256(canonical));
}

base::Status save_approved_settings(GuardianState& state, base::json::Value settings,
                                    std::optional<uint64_t> household_version) {
  Approved approved = state.approved;
  if (household_version) approved.policy_version = household_version;
  approved.hash = approved_settings_hash(settings);
  approved.settings = std::move(settings);
  ++approved.version;
  SELK_TRY(save_state_file(state.paths.state_dir, kApprovedFile, base::json::to_pretty_text(approved)));
  state.approved = std::move(approved);
  state.reported_settings_hash.reset();
  return base::ok_status();
}

}  // namespace selk::guardian
