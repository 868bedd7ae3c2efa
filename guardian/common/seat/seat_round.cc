#include "guardian/common/seat/seat_round.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

#include "base/codec.h"
#include "base/files.h"
#include "base/unicode.h"
#include "guardian/common/lockdown/lockdown_executor.h"
#include "guardian/common/lockdown/lockdown_files.h"
#include "guardian/common/lockdown/lockdown_plan.h"
#include "guardian/common/lockdown/lockdown_plans.h"
#include "guardian/common/lockdown/lockdown_runtime.h"
#include "guardian/common/state/log.h"
#include "guardian/common/state/protection_report.h"
#include "guardian/common/state/state_file.h"
#include "guardian/common/state/state_store.h"
#include "guardian/common/version.h"

namespace selk::guardian {
namespace {

namespace json = base::json;

constexpr std::string_view kDeviceTokenMark = "<device-token>";
constexpr std::string_view kRecoveryKeyMark = "<recovery-key>";
// bitlocker.id is a few lines a script printed; anything much larger is not one.
constexpr size_t kKeyIdFileMaxBytes = 64 * 1024;

class PlanSealRunner final : public SealRunner {
 public:
  SealOutcome seal(GuardianState& state, const std::string& recovery_key) override {
    PlanSecrets secrets;
    secrets.recovery_key = recovery_key;
    SystemExecutor executor(build_command_runner(), base::user_data_protection());
    PlanRun run = execute_lockdown_plan(state.platform->is_dry_run(),
                                        bitlocker_seal_steps(lockdown_files(state.paths.state_dir)).steps,
                                        secrets, executor);
    return {run.ok, plan_outcome_text(run)};
  }
};

std::string_view level_word(vantle::ProtectionLevel level) {
  switch (level) {
    case vantle::ProtectionLevel::kStandard:
      return "Standard";
    case vantle::ProtectionLevel::kStrict:
      return "Strict";
    case vantle::ProtectionLevel::kLockdown:
      return "Lockdown";
  }
  return "Standard";
}

bool same_seat(const vantle::SeatCredential& a, const vantle::SeatCredential& b) {
  return a.convex_url == b.convex_url && a.seat_id == b.seat_id;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Eight groups of six digits joined by "-" starting at `at`.
bool recovery_password_at(std::string_view text, size_t at) {
  constexpr size_t kLength = 8 * 6 + 7;
  if (text.size() - at < kLength) return false;
  for (size_t i = 0; i < kLength; ++i) {
    const char c = text[at + i];
    if ((i % 7 == 6) ? c != '-' : !is_digit(c)) return false;
  }
  return true;
}

json::Value with_credential(const vantle::SeatCredential& credential, json::Object extra) {
  return vantle::merge_args(vantle::seat_args(credential), json::Value(std::move(extra)));
}

json::Value heartbeat_args(const SeatSnapshot& snapshot) {
  json::Object extra;
  extra.set("guardianVersion", std::string(kGuardianVersion));
  extra.set("appAlive", snapshot.app_alive);
  extra.set("protectionLevel", std::string(vantle::protection_level_name(snapshot.protection_level)));
  extra.set("policyVersion", snapshot.policy_version);
  json::Array needs;
  for (const std::string& need : snapshot.needs) needs.emplace_back(need);
  extra.set("needs", json::Value(std::move(needs)));
  if (snapshot.app_version) extra.set("appVersion", *snapshot.app_version);
  return with_credential(snapshot.credential, std::move(extra));
}

std::string error_text(const SeatSnapshot& snapshot, const ConvexError& error) {
  return seat_log_text(
      error.message(), snapshot.credential.device_token,
      snapshot.escrow ? std::string_view(snapshot.escrow->recovery_key) : std::string_view());
}

void apply_escrow(GuardianState& state, const SeatSnapshot& snapshot, const base::Result<json::Value>& escrow,
                  int64_t now_ms) {
  // A backend that answers false has refused the key; counting that as held would let the seal
  // remove the disk's other recovery keys while nobody keeps this one.
  if (escrow.ok() && !(escrow->is_bool() && !escrow->as_bool())) {
    log_line("the household holds Selk's BitLocker recovery key " + snapshot.escrow->key_id);
    json::Object record;
    record.set("key_id", snapshot.escrow->key_id);
    record.set("at_ms", now_ms);
    // A failed write only means the key is escrowed again at a later round.
    (void)write_file_atomically(lockdown_files(state.paths.state_dir).bitlocker_escrowed,
                                json::to_compact_text(json::Value(std::move(record))) + "\n");
    return;
  }
  const std::string why =
      escrow.ok() ? "the household refused the key" : error_text(snapshot, escrow.error());
  log_line("storing the BitLocker recovery key with the household failed (kept for later): " + why);
}

void attempt_seal(GuardianState& state, const SeatSnapshot& snapshot, int64_t now_ms, SealRunner& runner) {
  const std::string& dir = state.paths.state_dir;
  const LockdownFiles files = lockdown_files(dir);
  if (!lockdown_is_on(dir) || !base::path_exists(files.bitlocker_escrowed) ||
      base::path_exists(files.bitlocker_sealed) || now_ms < state.seal_retry_after_ms) {
    return;
  }
  std::optional<std::string> key = read_bitlocker_key(dir);
  if (!key) return;
  std::unique_lock<std::mutex> work(lockdown_tool_work(), std::try_to_lock);
  if (!work.owns_lock()) return;  // a Lockdown step runs its tools: a later round seals
  SealOutcome outcome;
  // The seal's tools run for minutes with the state lock let go; the runner reads only the state
  // folder and the platform's dry-run flag, which never change during a run.
  state.run_unlocked([&] { outcome = runner.seal(state, *key); });
  log_line("bitlocker seal: " + seat_log_text(outcome.text, snapshot.credential.device_token, *key));
  if (!outcome.completed) state.seal_retry_after_ms = now_ms + kSealRetryMs;
  build_protection_report(state);
}

void apply_policy(GuardianState& state, const json::Value& answer) {
  std::optional<vantle::ProtectionPolicy> policy = read_household_policy(answer);
  if (!policy) return;
  const bool is_new = !state.household_policy || *state.household_policy != *policy;
  if (!is_new || *policy == state.policy) {
    state.household_policy = std::move(*policy);
    return;
  }
  // Unsaved, it is not put in force nor recorded as seen, so the next round tries again.
  if (!save_policy(state.paths.state_dir, *policy).ok()) return;
  log_line("household protection v" + std::to_string(policy->version) + " (" +
           std::string(level_word(policy->level)) + ") put in force");
  state.household_policy = *policy;
  state.policy = std::move(*policy);
  build_protection_report(state);
}

}  // namespace

std::shared_ptr<SealRunner> build_seal_runner() { return std::make_shared<PlanSealRunner>(); }

std::optional<std::string> escrow_key_id(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = base::trim_white_space(line);
    if (!line.starts_with("id:")) continue;
    std::string_view id = base::trim_white_space(line.substr(3));
    if (id.size() < 2 || id.front() != '{' || id.back() != '}') return std::nullopt;
    return std::string(id);
  }
  return std::nullopt;
}

std::optional<SeatSnapshot> seat_snapshot(GuardianState& state, int64_t now_ms) {
  if (!state.seat) return std::nullopt;
  state.seat_round_now = false;
  SeatSnapshot snap;
  snap.credential = *state.seat;
  snap.needs = state.needs;
  snap.app_version = state.app_version;
  snap.policy_version = state.policy.version;
  snap.protection_level = state.policy.level;
  snap.cloud_governed = state.gate.cloud_governed;
  snap.app_alive =
      state.watch.last_heartbeat_ms && now_ms - *state.watch.last_heartbeat_ms < state.watch.silence_ms;

  const SeatQueue& queue = state.tamper.seat_queue;
  snap.taken = std::min(queue.events.size(), kSeatEventsPerRound);
  snap.events.assign(queue.events.begin(), queue.events.begin() + static_cast<std::ptrdiff_t>(snap.taken));
  if (queue.dropped > 0 && snap.taken < kSeatEventsPerRound) {
    snap.events.push_back(tamper_event(
        TamperKind::kOther, now_ms,
        std::to_string(queue.dropped) + " older tamper events were dropped while offline", false));
    snap.carries_note = true;
  }

  const std::string& dir = state.paths.state_dir;
  const LockdownFiles files = lockdown_files(dir);
  if (lockdown_is_on(dir) && !base::path_exists(files.bitlocker_escrowed)) {
    base::Result<std::string> id_text = base::read_file(files.bitlocker_id, kKeyIdFileMaxBytes);
    std::optional<std::string> key_id = id_text.ok() ? escrow_key_id(*id_text) : std::nullopt;
    std::optional<std::string> key = key_id ? read_bitlocker_key(dir) : std::nullopt;
    if (key) snap.escrow = EscrowKey{std::move(*key_id), std::move(*key)};
  }
  return snap;
}

SeatResults seat_exchange(const SeatSnapshot& snapshot, ConvexTransport& transport) {
  const vantle::SeatCredential& credential = snapshot.credential;
  SeatResults results;
  results.heartbeat =
      transport.call(credential.convex_url, "mutation", "seats:guardianHeartbeat", heartbeat_args(snapshot));
  const bool heartbeat_revoked = !results.heartbeat.ok() && is_revoked(results.heartbeat.error());

  if (!heartbeat_revoked && !snapshot.events.empty()) {
    json::Object extra;
    extra.set("events", vantle::tamper_events_to_convex_args(snapshot.events));
    auto sent = transport.call(credential.convex_url, "mutation", "seats:reportTamper",
                               with_credential(credential, std::move(extra)));
    results.tamper_sent = sent.ok();
    if (!sent.ok()) log_line("tamper report failed (kept for later): " + error_text(snapshot, sent.error()));
  }
  if (snapshot.cloud_governed || heartbeat_revoked) {
    results.policy =
        transport.call(credential.convex_url, "query", "seats:getPolicy", vantle::seat_args(credential));
  }
  if (!heartbeat_revoked && snapshot.escrow) {
    json::Object extra;
    extra.set("kind", "bitlocker");
    extra.set("keyId", snapshot.escrow->key_id);
    extra.set("recoveryKey", snapshot.escrow->recovery_key);
    extra.set("volume", "system");
    results.escrow = transport.call(credential.convex_url, "mutation", "seats:escrowRecoveryKey",
                                    with_credential(credential, std::move(extra)));
  }
  return results;
}

void apply_seat_results(GuardianState& state, const SeatSnapshot& snapshot, const SeatResults& results,
                        int64_t now_ms, SealRunner& seal) {
  // A round for a seat that was replaced or dropped meanwhile says nothing about the held one.
  if (!state.seat || !same_seat(*state.seat, snapshot.credential)) return;
  const bool revoked = results.policy && !results.policy->ok() && is_revoked(results.policy->error());
  if (revoked) {
    if (state.seat->device_token != snapshot.credential.device_token) return;
    // Unsaved, the seat stays, and the next round finds the revocation again.
    if (!set_guardian_seat(state, std::nullopt, now_ms).ok()) return;
    log_line(kSeatDroppedLine);
    state.household_policy.reset();
    return;
  }

  if (!results.heartbeat.ok())
    log_line("seat heartbeat failed: " + error_text(snapshot, results.heartbeat.error()));

  if (results.tamper_sent) {
    SeatQueue& queue = state.tamper.seat_queue;
    const size_t remove = std::min(snapshot.taken, queue.events.size());
    queue.events.erase(queue.events.begin(), queue.events.begin() + static_cast<std::ptrdiff_t>(remove));
    if (snapshot.carries_note) queue.dropped = 0;
    save_seat_queue(state.paths.state_dir, queue);
  }

  if (results.escrow && snapshot.escrow) apply_escrow(state, snapshot, *results.escrow, now_ms);
  attempt_seal(state, snapshot, now_ms, seal);
  // The seal let go of the lock: the seat may have changed meanwhile.
  if (!state.seat || !same_seat(*state.seat, snapshot.credential)) return;

  if (snapshot.cloud_governed && results.policy && results.policy->ok())
    apply_policy(state, **results.policy);
}

std::optional<vantle::ProtectionPolicy> read_household_policy(const json::Value& answer) {
  const json::Value* document = answer.is_object() ? answer.find("policy") : nullptr;
  if (document == nullptr || !document->is_object()) return std::nullopt;
  const json::Value* protection = document->find("protection");
  if (protection == nullptr || protection->is_null()) return std::nullopt;
  base::Result<vantle::ProtectionPolicy> read = json::from_value<vantle::ProtectionPolicy>(*protection);
  if (!read.ok()) return std::nullopt;
  vantle::ProtectionPolicy policy = std::move(read).value();
  if (const json::Value* version = answer.find("policyVersion");
      version != nullptr && version->kind() == json::Kind::kUint) {
    policy.version = version->as_uint();
  }
  policy.blind_grace_secs = std::clamp(policy.blind_grace_secs, kMinBlindGraceSecs, kMaxBlindGraceSecs);
  return policy;
}

std::string seat_log_text(std::string_view text, std::string_view device_token,
                          std::string_view recovery_key) {
  std::string cleaned(text);
  replace_all(cleaned, device_token, kDeviceTokenMark);
  replace_all(cleaned, recovery_key, kRecoveryKeyMark);

  const std::string kept = without_recovery_lines(cleaned);

  std::string out;
  out.reserve(kept.size());
  for (size_t i = 0; i < kept.size();) {
    if (is_digit(kept[i]) && recovery_password_at(kept, i)) {
      out += kRecoveryKeyMark;
      i += 8 * 6 + 7;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(kept[i++]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace selk::guardian
