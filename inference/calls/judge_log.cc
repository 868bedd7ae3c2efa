#include "inference/calls/judge_log.h"

#include <limits>
#include <utility>

#include "base/utf8.h"
#include "engine/serialization.h"

namespace selk::inference {
namespace {

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

void add_present(uint64_t& sum, const std::optional<uint64_t>& figure) {
  if (figure) sum = saturating_add(sum, *figure);
}

std::string cut_valid(std::string_view text, size_t chars) {
  return base::to_valid_utf8(base::first_chars(text, chars));
}

std::string_view outcome_of(engine::JudgeAction action) {
  if (action == engine::JudgeAction::kNone) return "quiet";
  if (action == engine::JudgeAction::kMessage) return "message";
  return "intervene";
}

}  // namespace

std::string request_trigger_text(const engine::JudgeRequest& request, uint64_t frames) {
  if (!request.change_flags) return "check";
  const engine::ChangeFlags& f = *request.change_flags;
  // Not display_names(): the log's own order puts typing before pixels.
  const std::pair<bool, std::string_view> words[] = {{f.focus_changed, "focus changed"},
                                                     {f.text_changed, "text changed"},
                                                     {f.typed, "typed"},
                                                     {f.pixels_changed, "pixels changed"}};
  std::string text;
  for (const auto& [set, word] : words) {
    if (!set) continue;
    if (!text.empty()) text += ", ";
    text += word;
  }
  if (!text.empty()) return text;
  return frames > 0 ? "screen check" : "unchanged";
}

JudgeLogEntry log_entry_set_error(JudgeLogEntry entry, std::string_view text) {
  entry.outcome = "error";
  entry.error = cut_valid(text, kLogErrorChars);
  return entry;
}

JudgeLogEntry log_entry_set_action(JudgeLogEntry entry, const engine::Judgment& judgment) {
  entry.action = std::string(engine::label(judgment.action));
  entry.message = judgment.message;
  entry.note = judgment.note;
  entry.outcome = std::string(outcome_of(judgment.action));
  return entry;
}

JudgeRecords::JudgeRecords(const base::Clock& clock) : clock_(clock) {}

JudgeRecords& JudgeRecords::process() {
  static JudgeRecords* records = new JudgeRecords(base::SystemClock::instance());  // never destroyed
  return *records;
}

JudgeLogEntry JudgeRecords::new_entry(std::string_view layer, std::string_view judge,
                                      const engine::JudgeRequest& request, uint64_t frames) {
  JudgeLogEntry entry;
  entry.at_ms = base::clamp_epoch_ms(clock_.now_ms());
  entry.layer = std::string(layer);
  entry.judge = std::string(judge);
  std::optional<std::string> pending = take_llm_status_text();
  entry.trigger = pending ? std::move(*pending) : request_trigger_text(request, frames);
  entry.app = request.app;
  entry.title = request.title;
  entry.url = request.url;
  entry.screen_chars = request.a11y_summary ? base::char_count(*request.a11y_summary) : 0;
  entry.frames = frames;
  return entry;
}

uint64_t JudgeRecords::push(JudgeLogEntry entry) {
  if (entry.at_ms == 0) entry.at_ms = base::clamp_epoch_ms(clock_.now_ms());
  auto log = log_.lock();
  // Drawn under the lock, so the log holds its entries in the order of their numbers and a reader
  // paging on by the highest number it saw never skips one pushed meanwhile. A poisoned lock still
  // uses up a number.
  const uint64_t seq = next_seq_.fetch_add(1) + 1;
  if (log.poisoned()) return seq;
  entry.seq = seq;
  std::vector<JudgeLogEntry>& entries = log->entries;
  if (entries.capacity() < kJudgeLogCapacity) entries.reserve(kJudgeLogCapacity);
  if (entries.size() < kJudgeLogCapacity) {
    entries.push_back(std::move(entry));
  } else {
    entries[log->oldest] = std::move(entry);
    log->oldest = (log->oldest + 1) % kJudgeLogCapacity;
  }
  return seq;
}

std::vector<JudgeLogEntry> JudgeRecords::since(uint64_t since, uint64_t limit) {
  if (limit == 0) limit = 1;
  std::vector<JudgeLogEntry> out;
  auto log = log_.lock();
  if (log.poisoned()) return out;
  const std::vector<JudgeLogEntry>& entries = log->entries;
  for (size_t i = 0; i < entries.size() && out.size() < limit; ++i) {
    const JudgeLogEntry& entry = entries[(log->oldest + i) % entries.size()];
    if (entry.seq > since) out.push_back(entry);
  }
  return out;
}

void JudgeRecords::clear() {
  auto log = log_.lock();
  if (log.poisoned()) return;
  std::vector<JudgeLogEntry>().swap(log->entries);
  log->oldest = 0;
}

void JudgeRecords::set_llm_status_text(std::string text) {
  auto trigger = trigger_.lock();
  if (!trigger.poisoned()) *trigger = std::move(text);
}

std::optional<std::string> JudgeRecords::take_llm_status_text() {
  auto trigger = trigger_.lock();
  if (trigger.poisoned()) return std::nullopt;
  return std::exchange(*trigger, std::nullopt);
}

void JudgeRecords::record_model_usage(ModelCall call) {
  const int64_t now = base::clamp_epoch_ms(clock_.now_ms());
  auto usage = usage_.lock();
  if (usage.poisoned()) return;
  std::optional<Totals>& totals = usage->totals;
  if (!totals) {
    totals = Totals{};
    totals->summary.since_ms = now;
  }
  UsageSummary& s = totals->summary;
  s.calls = saturating_add(s.calls, 1);
  if (call.ok) {
    totals->ok_latency_sum = saturating_add(totals->ok_latency_sum, call.latency_ms);
    const uint64_t successes = s.calls - s.failures;
    s.avg_latency_ms = successes == 0 ? 0 : totals->ok_latency_sum / successes;
    s.max_latency_ms = std::max(s.max_latency_ms, call.latency_ms);
  } else {
    s.failures = saturating_add(s.failures, 1);
  }
  add_present(s.input_tokens, call.usage.input_tokens);
  add_present(s.output_tokens, call.usage.output_tokens);
  add_present(s.cached_tokens, call.usage.cached_tokens);
  add_present(s.reasoning_tokens, call.usage.reasoning_tokens);
  if (call.usage.cost_usd) {
    s.cost_usd += *call.usage.cost_usd;
    s.cost_calls = saturating_add(s.cost_calls, 1);
  }
  usage->last_call = std::move(call);
}

std::optional<UsageSummary> JudgeRecords::usage_totals_snapshot() {
  auto usage = usage_.lock();
  if (usage.poisoned() || !usage->totals) return std::nullopt;
  return usage->totals->summary;
}

std::optional<ModelCall> JudgeRecords::model_stats_snapshot() {
  auto usage = usage_.lock();
  if (usage.poisoned()) return std::nullopt;
  return usage->last_call;
}

void JudgeRecords::reset_usage_stats() {
  auto usage = usage_.lock();
  if (usage.poisoned()) return;
  *usage = UsageState{};
}

void JudgeRecords::record_model_call(std::string_view kind, std::string_view label,
                                     std::optional<std::string_view> error) {
  ModelCallAttempt attempt{std::string(kind), std::string(label), std::nullopt,
                           base::clamp_epoch_ms(clock_.now_ms())};
  if (error) attempt.error = cut_valid(*error, kAttemptErrorChars);
  auto attempts = attempts_.lock();
  if (attempts.poisoned()) return;
  attempts->count = saturating_add(attempts->count, 1);
  attempts->latest = std::move(attempt);
}

ModelCallAttempts JudgeRecords::model_calls_snapshot() {
  auto attempts = attempts_.lock();
  if (attempts.poisoned()) return {};
  return *attempts;
}

void JudgeRecords::store_last_decider_call(DeciderLogEntry entry) {
  auto last = last_decider_.lock();
  if (!last.poisoned()) *last = std::move(entry);
}

std::optional<DeciderLogEntry> JudgeRecords::decider_calls_snapshot() {
  auto last = last_decider_.lock();
  if (last.poisoned()) return std::nullopt;
  return *last;
}

void JudgeRecords::poison_locks_for_test() {
  log_.poison_for_test();
  trigger_.poison_for_test();
  usage_.poison_for_test();
  attempts_.poison_for_test();
  last_decider_.poison_for_test();
}

JudgeLogEntry new_judge_log_entry(std::string_view layer, std::string_view judge,
                                  const engine::JudgeRequest& request, uint64_t frames) {
  return JudgeRecords::process().new_entry(layer, judge, request, frames);
}
uint64_t push_judge_log_entry(JudgeLogEntry entry) { return JudgeRecords::process().push(std::move(entry)); }
std::vector<JudgeLogEntry> judge_log_since(uint64_t since, uint64_t limit) {
  return JudgeRecords::process().since(since, limit);
}
void clear_judge_log() { JudgeRecords::process().clear(); }
void set_llm_status_text(std::string text) { JudgeRecords::process().set_llm_status_text(std::move(text)); }
std::optional<std::string> take_llm_status_text() { return JudgeRecords::process().take_llm_status_text(); }
void record_model_usage(ModelCall call) { JudgeRecords::process().record_model_usage(std::move(call)); }
std::optional<UsageSummary> usage_totals_snapshot() {
  return JudgeRecords::process().usage_totals_snapshot();
}
std::optional<ModelCall> model_stats_snapshot() { return JudgeRecords::process().model_stats_snapshot(); }
void reset_usage_stats() { JudgeRecords::process().reset_usage_stats(); }
void record_model_call(std::string_view kind, std::string_view label, std::optional<std::string_view> error) {
  JudgeRecords::process().record_model_call(kind, label, error);
}
ModelCallAttempts model_calls_snapshot() { return JudgeRecords::process().model_calls_snapshot(); }
void store_last_decider_call(DeciderLogEntry entry) {
  JudgeRecords::process().store_last_decider_call(std::move(entry));
}
std::optional<DeciderLogEntry> decider_calls_snapshot() {
  return JudgeRecords::process().decider_calls_snapshot();
}

base::json::Value decider_log_entry_to_value(const DeciderLogEntry& entry) {
  return base::json::to_value(entry);
}
base::json::Value model_call_to_value(const ModelCall& call) { return base::json::to_value(call); }
base::json::Value usage_summary_to_value(const UsageSummary& summary) {
  return base::json::to_value(summary);
}
base::json::Value judge_log_entry_to_value(const JudgeLogEntry& entry) { return base::json::to_value(entry); }

base::json::Value judge_log_to_value(const std::vector<JudgeLogEntry>& entries) {
  base::json::Array out;
  out.reserve(entries.size());
  for (const JudgeLogEntry& entry : entries) out.push_back(judge_log_entry_to_value(entry));
  return base::json::Value(std::move(out));
}

base::json::Value timeline_to_value(const std::vector<engine::TimelineEntry>& timeline) {
  base::json::Array out;
  out.reserve(timeline.size());
  for (const engine::TimelineEntry& entry : timeline) out.push_back(engine::timeline_entry_to_value(entry));
  return base::json::Value(std::move(out));
}

base::json::Value timeline_kind_to_value(engine::TimelineKind kind) {
  return base::json::Value(std::string(engine::label(kind)));
}

}  // namespace selk::inference
