#include "guardian/common/gate/gate_config.h"

#include <algorithm>

#include "base/unicode.h"
#include "base/utf8.h"
#include "vantle/config/pass_sentence.h"

namespace selk::guardian {
namespace {

size_t word_count(const std::string& normalized) {
  if (normalized.empty()) return 0;
  return static_cast<size_t>(std::count(normalized.begin(), normalized.end(), ' ')) + 1;
}

bool same_schedule(const vantle::AccessSchedule& a, const vantle::AccessSchedule& b) {
  return a.weekday == b.weekday && a.hour == b.hour && a.minute == b.minute && a.duration_mins == b.duration_mins;
}

// Some method would open the gate, given the settings and which secrets exist.
bool has_usable_method(const vantle::AccessSettings& s, bool password, bool sentence) {
  return (s.password_enabled && password) || (s.sentence_enabled && sentence) || s.delayed_enabled ||
         (s.scheduled_enabled && !s.schedules.empty());
}

// What a secret field of the input does to the stored record.
enum class SecretChange { kKeep, kRemove, kCreate, kReplace };

}  // namespace

base::Status reconfigure_gate(GateFile& gate, const GateConfigInput& input, const std::optional<GateTicket>& ticket,
                              int64_t now_ms) {
  if (gate.cloud_governed)
    return GateError("managed", "this device is managed by your household: change it in the Selk portal");

  const vantle::AccessSettings old = gate.settings;
  vantle::AccessSettings next = input.settings ? vantle::limit_access_settings(*input.settings) : old;

  std::string normalized;
  if (input.sentence) {
    normalized = vantle::normalize_sentence(*input.sentence);
    const size_t words = word_count(normalized);
    if (words > 0 && words < kMinSentenceWords)
      return GateError("weak_sentence",
                       "a pass-sentence needs at least " + std::to_string(kMinSentenceWords) + " words");
  }

  SecretChange password = SecretChange::kKeep;
  if (input.password) {
    password = input.password->empty() ? SecretChange::kRemove : SecretChange::kCreate;
  } else if (input.password_record) {
    password = SecretChange::kReplace;
  }
  SecretChange sentence = SecretChange::kKeep;
  if (input.sentence) {
    sentence = normalized.empty() ? SecretChange::kRemove : SecretChange::kCreate;
  } else if (input.sentence_record) {
    sentence = SecretChange::kReplace;
  }
  const bool will_have_password =
      password == SecretChange::kKeep ? gate.password.has_value() : password != SecretChange::kRemove;
  const bool will_have_sentence =
      sentence == SecretChange::kKeep ? gate.sentence.has_value() : sentence != SecretChange::kRemove;
  const bool new_password = (input.password && !input.password->empty()) || input.password_record;
  const bool new_sentence = !normalized.empty() || input.sentence_record;

  // The settings as they will be stored: a new sentence switches its method on, and a stored
  // secret always keeps a way in.
  vantle::AccessSettings stored = next;
  if (new_sentence) stored.sentence_enabled = true;
  if (!has_usable_method(stored, will_have_password, will_have_sentence) &&
      (will_have_password || will_have_sentence)) {
    stored.password_enabled = will_have_password;
    stored.sentence_enabled = will_have_sentence && !will_have_password;
  }

  if (gate_requires_tickets(gate)) {
    const bool removes_secret = (gate.password && password == SecretChange::kRemove) ||
                                (gate.sentence && input.sentence && normalized.empty());
    const bool schedule_added =
        next.scheduled_enabled && std::any_of(next.schedules.begin(), next.schedules.end(), [&](const auto& s) {
          return std::none_of(old.schedules.begin(), old.schedules.end(),
                              [&](const auto& o) { return same_schedule(s, o); });
        });
    const bool loosens =
        removes_secret || new_password || new_sentence || (!old.password_enabled && next.password_enabled) ||
        (!old.sentence_enabled && next.sentence_enabled) || (!old.delayed_enabled && next.delayed_enabled) ||
        next.delay_mins < old.delay_mins || next.window_mins > old.window_mins ||
        (!old.scheduled_enabled && next.scheduled_enabled && !next.schedules.empty()) || schedule_added ||
        !has_usable_method(stored, will_have_password, will_have_sentence);
    if (loosens) SELK_TRY(redeem_gate_ticket(gate, ticket, "gate_configure", now_ms));
  }

  std::optional<vantle::PasswordRecord> password_record = gate.password;
  if (password == SecretChange::kCreate) {
    auto created = vantle::PasswordRecord::create(*input.password);
    if (!created.ok()) return GateError("internal", created.error().message());
    password_record = std::move(created).value();
  } else if (password == SecretChange::kRemove) {
    password_record.reset();
  } else if (password == SecretChange::kReplace) {
    password_record = input.password_record;
  }

  std::optional<vantle::PasswordRecord> sentence_record = gate.sentence;
  std::optional<std::string> sentence_text = gate.sentence_text;
  if (sentence == SecretChange::kCreate) {
    auto created = vantle::PasswordRecord::create(normalized);
    if (!created.ok()) return GateError("internal", created.error().message());
    sentence_record = std::move(created).value();
    sentence_text = base::single_spaced(*input.sentence);
  } else if (sentence == SecretChange::kRemove) {
    sentence_record.reset();
    sentence_text.reset();
  } else if (sentence == SecretChange::kReplace) {
    sentence_record = input.sentence_record;
    sentence_text = input.sentence_text;
  }

  if (!stored.delayed_enabled) gate.delay.reset();
  gate.settings = std::move(stored);
  gate.password = std::move(password_record);
  gate.sentence = std::move(sentence_record);
  gate.sentence_text = std::move(sentence_text);
  gate.configured = true;
  return base::ok_status();
}

base::Result<GateState> gate_configure(GuardianState& state, const base::json::Value& config,
                                       const std::optional<GateTicket>& ticket, int64_t now_ms) {
  base::Result<GateConfigInput> input = base::json::from_value<GateConfigInput>(config);
  if (!input.ok()) return GateError("bad_config", "gate settings: " + input.error().message());
  GateFile next = state.gate;
  base::Status status = reconfigure_gate(next, *input, ticket, now_ms);
  base::Status saved = save_gate_change(state, std::move(next), now_ms);
  if (!status.ok()) return status.error();
  SELK_TRY(saved);
  return gate_state(state.gate, now_ms);
}

}  // namespace selk::guardian
