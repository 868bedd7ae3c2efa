// The records the engine core passes between its parts and out to the rest of the app: what was
// observed, the episode it belongs to, the decision on it, the engine's running log, a step's report
// and the exchange with the judge. They are plain values: copying one copies every text and list in
// it, and any thread may use its own copy.
//
// Times are signed 64-bit Unix epoch milliseconds. Text is UTF-8. An optional value may be absent,
// which differs from empty unless a field says otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/codec.h"
#include "base/json.h"
#include "base/result.h"
#include "engine/raw.h"

namespace selk::engine {

enum class SignalType : uint8_t {
  kFocusChange = 0,
  kUrlChange = 1,
  kAppChange = 2,
  kIdle = 3,
  kMedia = 4,
  kInput = 5,
};

constexpr auto json_enum(base::json::Tag<SignalType>) {
  return base::json::enumeration<SignalType>({{SignalType::kFocusChange, "focus_change"},
                                              {SignalType::kUrlChange, "url_change"},
                                              {SignalType::kAppChange, "app_change"},
                                              {SignalType::kIdle, "idle"},
                                              {SignalType::kMedia, "media"},
                                              {SignalType::kInput, "input"}});
}
constexpr std::string_view label(SignalType type) { return base::json::enum_text(type); }

enum class JudgeAction : uint8_t {
  kNone = 0,
  kMessage = 1,
  kNudge = 2,
  kCover = 3,
  kLock = 4,
};

constexpr auto json_enum(base::json::Tag<JudgeAction>) {
  return base::json::enumeration<JudgeAction>({{JudgeAction::kNone, "none"},
                                               {JudgeAction::kMessage, "message"},
                                               {JudgeAction::kNudge, "nudge"},
                                               {JudgeAction::kCover, "cover"},
                                               {JudgeAction::kLock, "lock"}});
}
// A byte outside 0–4 gives "none".
constexpr std::string_view label(JudgeAction action) { return base::json::enum_text(action); }
// The action of a ladder rung: 0 none, 1 nudge, 2 cover, 3 and above lock.
JudgeAction from_rung(uint8_t rung);
// True for nudge, cover and lock.
bool intervenes(JudgeAction action);
// True for every action but none.
bool speaks(JudgeAction action);

enum class TimelineKind : uint8_t {
  kJudge = 0,
  kRule = 1,
  kStatic = 2,
  kTyped = 3,
  kOverride = 4,
  kHost = 5,
};

constexpr auto json_enum(base::json::Tag<TimelineKind>) {
  return base::json::enumeration<TimelineKind>({{TimelineKind::kJudge, "judge"},
                                                {TimelineKind::kRule, "rule"},
                                                {TimelineKind::kStatic, "static"},
                                                {TimelineKind::kTyped, "typed"},
                                                {TimelineKind::kOverride, "override"},
                                                {TimelineKind::kHost, "host"}});
}
constexpr std::string_view label(TimelineKind kind) { return base::json::enum_text(kind); }

// The ladder's rungs.
inline constexpr uint8_t kRungNothing = 0;
inline constexpr uint8_t kRungNudge = 1;
inline constexpr uint8_t kRungCover = 2;
inline constexpr uint8_t kRungLock = 3;

// One observation, already normalized (see episode.h for the raw form).
struct Signal {
  int64_t timestamp = 0;
  SignalType type = SignalType::kFocusChange;
  std::optional<std::string> app;
  std::optional<std::string> url;
  std::optional<std::string> title;
  std::optional<std::string> category;
  std::optional<double> idle_seconds;
  std::optional<bool> media_playing;

  friend bool operator==(const Signal&, const Signal&) = default;
};

// The person's override of the ladder.
struct Override {
  int64_t overridden_at = 0;
  double cost = 0.0;

  friend bool operator==(const Override&, const Override&) = default;
};

// The decision on one check.
struct Verdict {
  std::string verdict_id;  // "v-" and the engine's verdict number
  int64_t timestamp = 0;
  JudgeAction action = JudgeAction::kNone;
  std::string reason;  // shown to the person
  std::string note;    // empty when there is none
  std::vector<std::string> signals_used;
  bool ai_invoked = false;
  uint8_t ai_tier = 0;               // 0 no judge, 1 on-device judge, 2 remote judge
  std::optional<Override> override;  // present only on override verdicts

  friend bool operator==(const Verdict&, const Verdict&) = default;
};

// A stretch of activity on one surface.
struct Episode {
  std::string episode_id;
  int64_t start_time = 0;
  std::optional<int64_t> end_time;  // absent while the episode is open
  int64_t duration_ms = 0;
  std::optional<std::string> app;
  std::optional<std::string> title;
  std::optional<Verdict> verdict;  // the episode's last verdict
  uint8_t rung = 0;                // the highest rung applied while it was open
  bool frozen = false;

  friend bool operator==(const Episode&, const Episode&) = default;
};

// What the pact check needs of an episode besides its record.
struct EpisodeSurface {
  std::optional<std::string> url;
  std::optional<std::string> category;
  bool idle = false;

  friend bool operator==(const EpisodeSurface&, const EpisodeSurface&) = default;
};

// What a pact rule is tested against.
struct EvalInput {
  std::optional<std::string> app;
  std::optional<std::string> url;
  std::optional<std::string> title;
  std::optional<std::string> category;

  friend bool operator==(const EvalInput&, const EvalInput&) = default;
};

// One row of the engine's running log.
struct TimelineEntry {
  int64_t timestamp = 0;
  uint64_t seq = 0;
  TimelineKind kind = TimelineKind::kJudge;
  JudgeAction action = JudgeAction::kNone;
  std::string text;  // at most 240 characters

  friend bool operator==(const TimelineEntry&, const TimelineEntry&) = default;
};

// What one step of the escalation ladder did.
struct LadderStep {
  std::string reason;
  bool escalated = false;
  bool applied = false;
  bool safe_close = false;   // exactly when the step's rung is lock
  bool blind_close = false;  // never set by the engine
  bool held_by_grace = false;
  uint8_t rung = 0;  // the rung in force after the step

  friend bool operator==(const LadderStep&, const LadderStep&) = default;
};

// The report of one concluded step.
struct EngineEvent {
  Episode episode;
  Verdict verdict;
  LadderStep intervention;
  std::optional<uint64_t> timeline_seq;

  friend bool operator==(const EngineEvent&, const EngineEvent&) = default;
};

// What one ledger entry records: a verdict with its episode id and the rung the step left in force
// (for an override, the rung given), or a closed episode. The records are held as their JSON values,
// over which the ledger computes its hashes.
struct VerdictPayload {
  base::json::Value verdict;
  std::string episode_id;
  uint8_t rung = 0;

  friend bool operator==(const VerdictPayload&, const VerdictPayload&) = default;
};
struct EpisodePayload {
  base::json::Value episode;

  friend bool operator==(const EpisodePayload&, const EpisodePayload&) = default;
};
using LedgerPayload = std::variant<VerdictPayload, EpisodePayload>;

// What the runtime saw change since its previous check.
struct ChangeFlags {
  bool focus_changed = false;
  bool text_changed = false;
  bool pixels_changed = false;
  bool typed = false;

  friend bool operator==(const ChangeFlags&, const ChangeFlags&) = default;
};

// The display names of the flags that are set, in field order ("focus changed", "text changed",
// "pixels changed", "typed").
std::vector<std::string> display_names(const ChangeFlags& flags);

// Everything the judge receives for one check.
struct JudgeRequest {
  std::string intention;
  std::optional<std::string> strictness;  // "gentle", "firm" or "strict"
  std::optional<std::string> app;
  std::optional<std::string> title;
  std::optional<std::string> url;
  std::optional<std::string> category;
  std::optional<std::string> a11y_summary;
  std::optional<std::string> fast_reading;
  int64_t now = 0;
  std::optional<ChangeFlags> change_flags;
  std::vector<TimelineEntry> timeline;  // oldest first
  std::vector<RawCaptureRef> frames;
};

// The judge's answer.
struct Judgment {
  JudgeAction action = JudgeAction::kNone;
  std::string message;
  std::string note;

  // The note trimmed of white space at both ends when that is not empty, else the message trimmed.
  std::string memo() const;

  friend bool operator==(const Judgment&, const Judgment&) = default;
};

// A judge failure: its message is the judge's text, displayed unchanged.
using JudgeError = base::Error;

// What the judge reports of itself before a judgement is applied.
struct JudgeCapabilities {
  std::string label;
  bool on_device = false;

  friend bool operator==(const JudgeCapabilities&, const JudgeCapabilities&) = default;
};

// The pact's input for an episode: app and title from the episode, url and category from the surface
// (absent without a surface).
EvalInput eval_input_from(const Episode& episode, const std::optional<EpisodeSurface>& surface);

// `text` with its first character replaced by its full upper-case mapping (possibly several
// characters); empty text stays empty.
std::string capitalize(std::string_view text);

}  // namespace selk::engine
