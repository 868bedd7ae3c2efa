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
  return a.weekday == b.weekday && a.hour == b.hour && a.minute == b.minute &&
         a.duration_mins == b.duration_mins;
}

// Some method would open the gate, given the settings and which secrets exist.
bool has_usable_method(const vantle::AccessSettings& s, bool password, bool sentence) {
  return (s.password_enabled && password) || (s.sentence_enabled && sentence) || s.delayed_enabled ||
         (s.scheduled_enabled && !s.schedules.empty());
}

// What a secret field of the input does to the stored record.
enum class SecretChange { kKeep, kRemove, kCreate, kReplace };

// What the input does to the two secrets, and which of them the gate will hold afterwards.
struct SecretPlan {
  std::string normalized_sentence;  // the input's sentence, normalized; empty without one
  SecretChange password = SecretChange::kKeep;
  SecretChange sentence = SecretChange::kKeep;
  bool will_have_password = false;
  bool will_have_sentence = false;
  bool new_password = false;
  bool new_sentence = false;
};

// The stored sentence and the text shown for it.
struct SentenceSecret {
  std::optional<vantle::PasswordRecord> record;
  std::optional<std::string> text;
};

base::Status refuse_managed(const GateFile& gate) {
  if (gate.cloud_governed)
    return GateError("managed", "this device is managed by your household: change it in the Selk portal");
  return base::ok_status();
}

// The input's sentence, normalized, refused when it has too few words (an empty one removes it).
base::Result<std::string> checked_sentence(const GateConfigInput& input) {
  if (!input.sentence) return std::string();
  std::string normalized = vantle::normalize_sentence(*input.sentence);
  const size_t words = word_count(normalized);
  if (words > 0 && words < kMinSentenceWords)
    return GateError("weak_sentence",
                     "a pass-sentence needs at least " + std::to_string(kMinSentenceWords) + " words");
  return normalized;
}

SecretPlan plan_secrets(const GateFile& gate, const GateConfigInput& input, std::string normalized) {
  SecretPlan plan;
  if (input.password) {
    plan.password = input.password->empty() ? SecretChange::kRemove : SecretChange::kCreate;
  } else if (input.password_record) {
    plan.password = SecretChange::kReplace;
  }
  if (input.sentence) {
    plan.sentence = normalized.empty() ? SecretChange::kRemove : SecretChange::kCreate;
  } else if (input.sentence_record) {
    plan.sentence = SecretChange::kReplace;
  }
  plan.will_have_password = plan.password == SecretChange::kKeep ? gate.password.has_value()
                                                                 : plan.password != SecretChange::kRemove;
  plan.will_have_sentence = plan.sentence == SecretChange::kKeep ? gate.sentence.has_value()
                                                                 : plan.sentence != SecretChange::kRemove;
  plan.new_password = (input.password && !input.password->empty()) || input.password_record;
  plan.new_sentence = !normalized.empty() || input.sentence_record;
  plan.normalized_sentence = std::move(normalized);
  return plan;
}

// The settings as they will be stored: a new sentence switches its method on, and a stored
// secret always keeps a way in.
vantle::AccessSettings settings_to_store(vantle::AccessSettings next, const SecretPlan& plan) {
  if (plan.new_sentence) next.sentence_enabled = true;
  if (!has_usable_method(next, plan.will_have_password, plan.will_have_sentence) &&
      (plan.will_have_password || plan.will_have_sentence)) {
    next.password_enabled = plan.will_have_password;
    next.sentence_enabled = plan.will_have_sentence && !plan.will_have_password;
  }
  return next;
}

bool adds_schedule(const vantle::AccessSettings& old, const vantle::AccessSettings& next) {
  return next.scheduled_enabled &&
         std::any_of(next.schedules.begin(), next.schedules.end(), [&](const auto& s) {
           return std::none_of(old.schedules.begin(), old.schedules.end(),
                               [&](const auto& o) { return same_schedule(s, o); });
         });
}

// Whether the change makes the gate easier to open than it is now.
bool loosens_gate(const GateFile& gate, const vantle::AccessSettings& next,
                  const vantle::AccessSettings& stored, const SecretPlan& plan) {
  const vantle::AccessSettings& old = gate.settings;
  const bool removes_secret = (gate.password && plan.password == SecretChange::kRemove) ||
                              (gate.sentence && plan.sentence == SecretChange::kRemove);
  return removes_secret || plan.new_password || plan.new_sentence ||
         (!old.password_enabled && next.password_enabled) ||
         (!old.sentence_enabled && next.sentence_enabled) || (!old.delayed_enabled && next.delayed_enabled) ||
         next.delay_mins < old.delay_mins || next.window_mins > old.window_mins ||
         (!old.scheduled_enabled && next.scheduled_enabled && !next.schedules.empty()) ||
         adds_schedule(old, next) ||
         !has_usable_method(stored, plan.will_have_password, plan.will_have_sentence);
}

base::Result<std::optional<vantle::PasswordRecord>> password_to_store(const GateFile& gate,
                                                                      const GateConfigInput& input,
                                                                      const SecretPlan& plan) {
  switch (plan.password) {
    case SecretChange::kKeep:
      return gate.password;
    case SecretChange::kRemove:
      return std::optional<vantle::PasswordRecord>();
    case SecretChange::kReplace:
      return input.password_record;
    case SecretChange::kCreate:
      break;
  }
  auto created = vantle::PasswordRecord::create(*input.password);
  if (!created.ok()) return GateError("internal", created.error().message());
  return std::optional<vantle::PasswordRecord>(std::move(created).value());
}

base::Result<SentenceSecret> sentence_to_store(const GateFile& gate, const GateConfigInput& input,
                                               const SecretPlan& plan) {
  switch (plan.sentence) {
    case SecretChange::kKeep:
      return SentenceSecret{gate.sentence, gate.sentence_text};
    case SecretChange::kRemove:
      return SentenceSecret{};
    case SecretChange::kReplace:
      return SentenceSecret{input.sentence_record, input.sentence_text};
    case SecretChange::kCreate:
      break;
  }
  auto created = vantle::PasswordRecord::create(plan.normalized_sentence);
  if (!created.ok()) return GateError("internal", created.error().message());
  return SentenceSecret{std::move(created).value(), base::single_spaced(*input.sentence)};
}

void store_configuration(GateFile& gate, vantle::AccessSettings stored,
                         std::optional<vantle::PasswordRecord> password, SentenceSecret sentence) {
  if (!stored.delayed_enabled) gate.delay.reset();
  gate.settings = std::move(stored);
  gate.password = std::move(password);
  gate.sentence = std::move(sentence.record);
  gate.sentence_text = std::move(sentence.text);
  gate.configured = true;
}

}  // namespace

base::Status reconfigure_gate(GateFile& gate, const GateConfigInput& input,
                              const std::optional<GateTicket>& ticket, int64_t now_ms) {
  SELK_TRY(refuse_managed(gate));
  const vantle::AccessSettings next =
      input.settings ? vantle::limit_access_settings(*input.settings) : gate.settings;
  SELK_ASSIGN_OR_RETURN(std::string normalized, checked_sentence(input));
  const SecretPlan plan = plan_secrets(gate, input, std::move(normalized));
  vantle::AccessSettings stored = settings_to_store(next, plan);
  if (gate_requires_tickets(gate) && loosens_gate(gate, next, stored, plan)) {
    SELK_TRY(redeem_gate_ticket(gate, ticket, "gate_configure", now_ms));
  }
  SELK_ASSIGN_OR_RETURN(std::optional<vantle::PasswordRecord> password, password_to_store(gate, input, plan));
  SELK_ASSIGN_OR_RETURN(SentenceSecret sentence, sentence_to_store(gate, input, plan));
  store_configuration(gate, std::move(stored), std::move(password), std::move(sentence));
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
