// The JSON forms of the engine's records, on base's record codec.
//
// Read and written: the guidelines (`Pact` with its rules and matchers, `PlainPact` with its
// clauses). Read only: the raw observation `SignalDto`. Written only: `Verdict` (with its
// `Override`), `Episode`, `TimelineEntry`, `LadderStep`, `EngineEvent` and `LedgerPayload`.
// Enumerations are their lower-case texts; reading compares them exactly or takes {"text":null}.
//
// Writers never fail: every field has a JSON form and a non-finite double becomes null. A JSON value
// holds its keys in bytewise order; `json::to_compact_text` / `to_pretty_text` of a record writes the
// keys in the order declared here. Readers take a JSON object (unknown keys skipped, a missing
// required key "missing field `key`", the first in declaration order) or the array form, and yield the
// whole record or one reading error. All functions are pure; any thread may call them.
#pragma once

#include "base/codec.h"
#include "base/json.h"
#include "base/result.h"
#include "engine/episode.h"
#include "engine/pact.h"
#include "engine/types.h"

namespace selk::engine {

namespace json = base::json;

// ---- Readers and writers -------------------------------------------------------------------------

[[nodiscard]] base::Result<SignalDto> signal_dto_from_value(const json::Value& value);
[[nodiscard]] base::Result<Pact> pact_from_value(const json::Value& value);
[[nodiscard]] base::Result<PlainPact> plain_pact_from_value(const json::Value& value);

json::Value pact_to_value(const Pact& pact);
json::Value plain_pact_to_value(const PlainPact& plain);
// The `Mode` text: "self", "family" or "partner".
json::Value mode_to_value(Mode mode);

// `note` only when not empty, `override` only when present.
json::Value verdict_to_value(const Verdict& verdict);
// `end_time` and `verdict` null when absent, `app` and `title` left out when absent.
json::Value episode_to_value(const Episode& episode);

json::Value timeline_entry_to_value(const TimelineEntry& entry);
json::Value ladder_step_to_value(const LadderStep& step);
json::Value engine_event_to_value(const EngineEvent& event);
json::Value ledger_payload_to_value(const LedgerPayload& payload);

// ---- Declarations for the codec ------------------------------------------------------------------

constexpr auto json_record(json::Tag<SignalDto>) {
  return json::record<SignalDto>(
      "SignalDto", json::optional_omitted("timestamp", &SignalDto::timestamp),
      json::optional_omitted("type", &SignalDto::type), json::optional_omitted("app", &SignalDto::app),
      json::optional_omitted("url", &SignalDto::url), json::optional_omitted("title", &SignalDto::title),
      json::optional_omitted("category", &SignalDto::category),
      json::optional_omitted("idle_seconds", &SignalDto::idle_seconds),
      json::optional_omitted("media_playing", &SignalDto::media_playing));
}

constexpr auto json_record(json::Tag<PactMatcher>) {
  return json::record<PactMatcher>("PactMatcher",
                                   json::optional_omitted("categories", &PactMatcher::categories),
                                   json::optional_omitted("apps", &PactMatcher::apps),
                                   json::optional_omitted("url_contains", &PactMatcher::url_contains),
                                   json::optional_omitted("title_contains", &PactMatcher::title_contains));
}
constexpr auto json_record(json::Tag<PactRule>) {
  return json::record<PactRule>(
      "PactRule", json::required("id", &PactRule::id), json::required("disposition", &PactRule::disposition),
      json::required("matcher", &PactRule::matcher), json::optional_omitted("note", &PactRule::note));
}
constexpr auto json_record(json::Tag<Pact>) {
  return json::record<Pact>(
      "Pact", json::required("version", &Pact::version), json::required("mode", &Pact::mode),
      json::required("intention", &Pact::intention), json::required("strictness", &Pact::strictness),
      json::required("commitment_strength", &Pact::commitment_strength),
      json::required("rules", &Pact::rules));
}
constexpr auto json_record(json::Tag<PlainClause>) {
  return json::record<PlainClause>("PlainClause", json::required("disposition", &PlainClause::disposition),
                                   json::optional_omitted("categories", &PlainClause::categories),
                                   json::optional_omitted("apps", &PlainClause::apps),
                                   json::optional_omitted("url_contains", &PlainClause::url_contains),
                                   json::optional_omitted("title_contains", &PlainClause::title_contains),
                                   json::optional_omitted("note", &PlainClause::note));
}
constexpr auto json_record(json::Tag<PlainPact>) {
  return json::record<PlainPact>("PlainPact", json::required("mode", &PlainPact::mode),
                                 json::required("intention", &PlainPact::intention),
                                 json::required("strictness", &PlainPact::strictness),
                                 json::required("commitment_strength", &PlainPact::commitment_strength),
                                 json::required("clauses", &PlainPact::clauses));
}

// The written-only records: the treatments below serve the writers.
constexpr auto json_record(json::Tag<Override>) {
  return json::record<Override>("Override", json::required("overridden_at", &Override::overridden_at),
                                json::required("cost", &Override::cost));
}
constexpr auto json_record(json::Tag<Verdict>) {
  return json::record<Verdict>(
      "Verdict", json::required("verdict_id", &Verdict::verdict_id),
      json::required("timestamp", &Verdict::timestamp), json::required("action", &Verdict::action),
      json::required("reason", &Verdict::reason), json::omit_empty("note", &Verdict::note),
      json::required("signals_used", &Verdict::signals_used),
      json::required("ai_invoked", &Verdict::ai_invoked), json::required("ai_tier", &Verdict::ai_tier),
      json::optional_omitted("override", &Verdict::override));
}
constexpr auto json_record(json::Tag<Episode>) {
  return json::record<Episode>(
      "Episode", json::required("episode_id", &Episode::episode_id),
      json::required("start_time", &Episode::start_time), json::optional_null("end_time", &Episode::end_time),
      json::required("duration_ms", &Episode::duration_ms), json::optional_omitted("app", &Episode::app),
      json::optional_omitted("title", &Episode::title), json::optional_null("verdict", &Episode::verdict),
      json::required("rung", &Episode::rung), json::required("frozen", &Episode::frozen));
}
constexpr auto json_record(json::Tag<TimelineEntry>) {
  return json::record<TimelineEntry>(
      "TimelineEntry", json::required("timestamp", &TimelineEntry::timestamp),
      json::required("seq", &TimelineEntry::seq), json::required("kind", &TimelineEntry::kind),
      json::required("action", &TimelineEntry::action), json::required("text", &TimelineEntry::text));
}
constexpr auto json_record(json::Tag<LadderStep>) {
  return json::record<LadderStep>(
      "LadderStep", json::required("rung", &LadderStep::rung),
      json::required("escalated", &LadderStep::escalated), json::required("applied", &LadderStep::applied),
      json::required("reason", &LadderStep::reason), json::required("safe_close", &LadderStep::safe_close),
      json::required("blind_close", &LadderStep::blind_close),
      json::required("held_by_grace", &LadderStep::held_by_grace));
}
constexpr auto json_record(json::Tag<EngineEvent>) {
  return json::record<EngineEvent>("EngineEvent", json::required("episode", &EngineEvent::episode),
                                   json::required("verdict", &EngineEvent::verdict),
                                   json::required("intervention", &EngineEvent::intervention),
                                   json::optional_null("timeline_seq", &EngineEvent::timeline_seq));
}
constexpr auto json_record(json::Tag<VerdictPayload>) {
  return json::record<VerdictPayload>("VerdictPayload", json::required("verdict", &VerdictPayload::verdict),
                                      json::required("episode_id", &VerdictPayload::episode_id),
                                      json::required("rung", &VerdictPayload::rung));
}
constexpr auto json_record(json::Tag<EpisodePayload>) {
  return json::record<EpisodePayload>("EpisodePayload", json::required("episode", &EpisodePayload::episode));
}
constexpr auto json_tagged(json::Tag<LedgerPayload>) {
  return json::tagged<LedgerPayload>("LedgerPayload", json::kind<VerdictPayload>("verdict"),
                                     json::kind<EpisodePayload>("episode"));
}

}  // namespace selk::engine
