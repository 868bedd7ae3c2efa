// What the app remembers about its judgements while it runs: the numbered judge log (the newest
// 500 entries), the usage totals with the last model call, the count and latest of the model-call
// attempts, the last decision-model exchange and the one-shot trigger text of the next log entry.
// Nothing is written to disk; everything starts empty with the process.
//
// `JudgeRecords` holds one set of these records; the process's own set stands behind the free
// functions below, and tests make their own with a fake clock. Each record has its own lock, held
// only to copy or update, never two at once and never across a call out, so there is no lock order.
// When a lock is poisoned because a holder failed (base/poisonable.h) the operation is
// skipped: a push drops its entry but uses up and returns its number, reads give nothing, stores
// and resets do nothing.
//
// Texts from outside (error texts) are cut by characters and kept valid UTF-8: they go into the
// front end's JSON. Every function may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/codec.h"
#include "base/poisonable.h"
#include "engine/types.h"
#include "inference/decision.h"

namespace selk::inference {

// One model call, as its caller built it.
struct ModelCall {
  int64_t at_ms = 0;  // when the call ended, Unix epoch milliseconds
  std::string judge;  // the caller's label
  std::optional<std::string> served_model;
  std::optional<std::string> served_provider;
  uint64_t latency_ms = 0;  // request sent to answer in
  uint64_t prepare_ms = 0;  // step start to request ready
  uint64_t total_ms = 0;    // step start to step end
  uint64_t request_bytes = 0;
  uint64_t images = 0;
  Usage usage;
  std::optional<double> tps;  // output tokens per second
  uint64_t history_turns = 0;
  bool ok = false;
  std::optional<std::string> error;

  friend bool operator==(const ModelCall&, const ModelCall&) = default;
};

// The usage totals since `since_ms`. Sums saturate at the largest 64-bit value instead of wrapping.
struct UsageSummary {
  uint64_t calls = 0;
  uint64_t failures = 0;
  uint64_t input_tokens = 0;
  uint64_t output_tokens = 0;
  uint64_t cached_tokens = 0;
  uint64_t reasoning_tokens = 0;
  uint64_t avg_latency_ms = 0;  // of the successful calls, the fraction dropped; 0 before the first
  uint64_t max_latency_ms = 0;
  double cost_usd = 0.0;
  uint64_t cost_calls = 0;  // calls that reported a cost
  int64_t since_ms = 0;     // when the first call after start or reset was recorded

  friend bool operator==(const UsageSummary&, const UsageSummary&) = default;
};

// The judge's record of its newest decision-model result, kept whole.
struct DeciderLogEntry {
  int64_t at_ms = 0;
  std::string judge;
  std::optional<std::string> choice;
  std::map<std::string, double> probabilities;  // by action word
  std::optional<double> breach;
  std::optional<std::string> content;
  std::optional<std::string> explanation;
  std::string decision;  // what the judge made of the answer, in the short route form
  uint64_t latency_ms = 0;
  uint64_t screen_chars = 0;
  uint64_t images = 0;

  friend bool operator==(const DeciderLogEntry&, const DeciderLogEntry&) = default;
};

// One judge step.
struct JudgeLogEntry {
  uint64_t seq = 0;   // set when pushed: 1, 2, ... for the life of the records
  int64_t at_ms = 0;  // creation time; 0 is replaced by the time of the push
  std::string layer;  // "decide", "ai", "hold", ...
  std::string judge;  // the judge's label
  std::string trigger;
  std::optional<std::string> app;
  std::optional<std::string> title;
  std::optional<std::string> url;
  uint64_t screen_chars = 0;  // characters of the request's screen text
  uint64_t frames = 0;
  std::string outcome = "quiet";  // "quiet", "message", "intervene", "error", ...
  std::string action = "none";
  std::string message;
  std::string note;
  std::optional<std::string> error;  // at most 300 characters
  std::optional<uint64_t> latency_ms;
  base::json::Value detail;  // null unless the layer kept details
  std::optional<std::string> next;

  friend bool operator==(const JudgeLogEntry&, const JudgeLogEntry&) = default;
};

// A model call attempt as the judge step counts it ("decide" or "llm"), apart from the usage totals.
struct ModelCallAttempt {
  std::string kind;
  std::string label;
  std::optional<std::string> error;  // at most 200 characters
  int64_t at_ms = 0;

  friend bool operator==(const ModelCallAttempt&, const ModelCallAttempt&) = default;
};

struct ModelCallAttempts {
  uint64_t count = 0;
  std::optional<ModelCallAttempt> latest;

  friend bool operator==(const ModelCallAttempts&, const ModelCallAttempts&) = default;
};

inline constexpr size_t kJudgeLogCapacity = 500;
inline constexpr size_t kLogErrorChars = 300;
inline constexpr size_t kAttemptErrorChars = 200;

// What started the check, when no pending trigger text is set: "check" without change flags, else
// the set flags' words in the order "focus changed", "text changed", "typed", "pixels changed"
// joined by ", ", or with none set "screen check" when `frames` > 0 and "unchanged" when not.
std::string request_trigger_text(const engine::JudgeRequest& request, uint64_t frames);

// `outcome` "error" and `error` the first 300 characters of `text`, mended to valid UTF-8.
JudgeLogEntry log_entry_set_error(JudgeLogEntry entry, std::string_view text);

// `action` the judgment's action word, `message` and `note` the judgment's, and `outcome` "quiet"
// for none, "message" for message, "intervene" for nudge, cover and lock.
JudgeLogEntry log_entry_set_action(JudgeLogEntry entry, const engine::Judgment& judgment);

class JudgeRecords {
 public:
  explicit JudgeRecords(const base::Clock& clock);
  JudgeRecords(const JudgeRecords&) = delete;
  JudgeRecords& operator=(const JudgeRecords&) = delete;

  // The process's records, on the system clock.
  static JudgeRecords& process();

  // A fresh entry: `seq` 0, `at_ms` now, the request's app, title and address, its screen text's
  // character count, and as trigger the pending trigger text (taking it) or the request's own.
  JudgeLogEntry new_entry(std::string_view layer, std::string_view judge, const engine::JudgeRequest& request,
                          uint64_t frames);
  // Numbers the entry, fills a zero `at_ms` with now, appends it (dropping the oldest of 500) and
  // returns its number.
  uint64_t push(JudgeLogEntry entry);
  // The oldest `limit` entries (0 counts as 1) whose `seq` is above `since`, oldest first.
  std::vector<JudgeLogEntry> since(uint64_t since, uint64_t limit);
  // Empties the log; the numbering goes on.
  void clear();

  // The one-shot trigger text of the next new entry, replacing any still pending.
  void set_llm_status_text(std::string text);
  std::optional<std::string> take_llm_status_text();

  // Adds the call to the totals (starting them, with `since_ms` now, when there are none) and keeps
  // it as the last call.
  void record_model_usage(ModelCall call);
  // None before the first recorded call and after a reset.
  std::optional<UsageSummary> usage_totals_snapshot();
  std::optional<ModelCall> model_stats_snapshot();
  // Drops the totals and the last call.
  void reset_usage_stats();

  // Counts one more call attempt and keeps it as the latest (the error cut to 200 characters).
  void record_model_call(std::string_view kind, std::string_view label,
                         std::optional<std::string_view> error);
  ModelCallAttempts model_calls_snapshot();

  void store_last_decider_call(DeciderLogEntry entry);
  std::optional<DeciderLogEntry> decider_calls_snapshot();

  // Marks every lock as a failing holder would, so tests can see the skipped operations.
  void poison_locks_for_test();

 private:
  struct Totals {
    UsageSummary summary;
    uint64_t ok_latency_sum = 0;
  };

  const base::Clock& clock_;
  std::atomic<uint64_t> next_seq_{0};  // never reset; drawn while the log's lock is taken

  struct Log {
    std::vector<JudgeLogEntry> entries;  // a ring once it holds 500
    size_t oldest = 0;                   // index of the oldest entry of a full ring
  };
  struct UsageState {
    std::optional<Totals> totals;
    std::optional<ModelCall> last_call;
  };

  // One lock per record, never two held at once.
  base::PoisonableCell<Log> log_;
  base::PoisonableCell<std::optional<std::string>> trigger_;
  base::PoisonableCell<UsageState> usage_;
  base::PoisonableCell<ModelCallAttempts> attempts_;
  base::PoisonableCell<std::optional<DeciderLogEntry>> last_decider_;
};

// The process's records (JudgeRecords::process()) under their own names.
JudgeLogEntry new_judge_log_entry(std::string_view layer, std::string_view judge,
                                  const engine::JudgeRequest& request, uint64_t frames);
uint64_t push_judge_log_entry(JudgeLogEntry entry);
std::vector<JudgeLogEntry> judge_log_since(uint64_t since, uint64_t limit);
void clear_judge_log();
void set_llm_status_text(std::string text);
std::optional<std::string> take_llm_status_text();
void record_model_usage(ModelCall call);
std::optional<UsageSummary> usage_totals_snapshot();
std::optional<ModelCall> model_stats_snapshot();
void reset_usage_stats();
void record_model_call(std::string_view kind, std::string_view label, std::optional<std::string_view> error);
ModelCallAttempts model_calls_snapshot();
void store_last_decider_call(DeciderLogEntry entry);
std::optional<DeciderLogEntry> decider_calls_snapshot();

// ---- JSON values ---------------------------------------------------------------------------------
// Every key always present, absent optionals null, non-finite numbers null, keys in bytewise order
// (as every JSON value); `usage` through usage_to_value. Building cannot fail.

base::json::Value decider_log_entry_to_value(const DeciderLogEntry& entry);
base::json::Value model_call_to_value(const ModelCall& call);
base::json::Value usage_summary_to_value(const UsageSummary& summary);
base::json::Value judge_log_entry_to_value(const JudgeLogEntry& entry);
base::json::Value judge_log_to_value(const std::vector<JudgeLogEntry>& entries);
base::json::Value timeline_to_value(const std::vector<engine::TimelineEntry>& timeline);
base::json::Value timeline_kind_to_value(engine::TimelineKind kind);

constexpr auto json_record(base::json::Tag<ModelCall>) {
  using namespace base::json;
  return record<ModelCall>(
      "ModelCall", defaulted("at_ms", &ModelCall::at_ms), defaulted("judge", &ModelCall::judge),
      optional_null("served_model", &ModelCall::served_model),
      optional_null("served_provider", &ModelCall::served_provider),
      defaulted("latency_ms", &ModelCall::latency_ms), defaulted("prepare_ms", &ModelCall::prepare_ms),
      defaulted("total_ms", &ModelCall::total_ms), defaulted("request_bytes", &ModelCall::request_bytes),
      defaulted("images", &ModelCall::images), defaulted("usage", &ModelCall::usage),
      optional_null("tps", &ModelCall::tps), defaulted("history_turns", &ModelCall::history_turns),
      defaulted("ok", &ModelCall::ok), optional_null("error", &ModelCall::error));
}

constexpr auto json_record(base::json::Tag<UsageSummary>) {
  using namespace base::json;
  return record<UsageSummary>(
      "UsageSummary", defaulted("calls", &UsageSummary::calls),
      defaulted("failures", &UsageSummary::failures), defaulted("input_tokens", &UsageSummary::input_tokens),
      defaulted("output_tokens", &UsageSummary::output_tokens),
      defaulted("cached_tokens", &UsageSummary::cached_tokens),
      defaulted("reasoning_tokens", &UsageSummary::reasoning_tokens),
      defaulted("avg_latency_ms", &UsageSummary::avg_latency_ms),
      defaulted("max_latency_ms", &UsageSummary::max_latency_ms),
      defaulted("cost_usd", &UsageSummary::cost_usd), defaulted("cost_calls", &UsageSummary::cost_calls),
      defaulted("since_ms", &UsageSummary::since_ms));
}

constexpr auto json_record(base::json::Tag<DeciderLogEntry>) {
  using namespace base::json;
  return record<DeciderLogEntry>(
      "DeciderLogEntry", defaulted("at_ms", &DeciderLogEntry::at_ms),
      defaulted("judge", &DeciderLogEntry::judge), optional_null("choice", &DeciderLogEntry::choice),
      defaulted("probabilities", &DeciderLogEntry::probabilities),
      optional_null("breach", &DeciderLogEntry::breach), optional_null("content", &DeciderLogEntry::content),
      optional_null("explanation", &DeciderLogEntry::explanation),
      defaulted("decision", &DeciderLogEntry::decision),
      defaulted("latency_ms", &DeciderLogEntry::latency_ms),
      defaulted("screen_chars", &DeciderLogEntry::screen_chars),
      defaulted("images", &DeciderLogEntry::images));
}

constexpr auto json_record(base::json::Tag<JudgeLogEntry>) {
  using namespace base::json;
  return record<JudgeLogEntry>(
      "JudgeLogEntry", defaulted("seq", &JudgeLogEntry::seq), defaulted("at_ms", &JudgeLogEntry::at_ms),
      defaulted("layer", &JudgeLogEntry::layer), defaulted("judge", &JudgeLogEntry::judge),
      defaulted("trigger", &JudgeLogEntry::trigger), optional_null("app", &JudgeLogEntry::app),
      optional_null("title", &JudgeLogEntry::title), optional_null("url", &JudgeLogEntry::url),
      defaulted("screen_chars", &JudgeLogEntry::screen_chars), defaulted("frames", &JudgeLogEntry::frames),
      defaulted("outcome", &JudgeLogEntry::outcome), defaulted("action", &JudgeLogEntry::action),
      defaulted("message", &JudgeLogEntry::message), defaulted("note", &JudgeLogEntry::note),
      optional_null("error", &JudgeLogEntry::error), optional_null("latency_ms", &JudgeLogEntry::latency_ms),
      defaulted("detail", &JudgeLogEntry::detail), optional_null("next", &JudgeLogEntry::next));
}

}  // namespace selk::inference
