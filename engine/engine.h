// The engine: the core of the judgement path.
//
// It takes observations one at a time, groups them into episodes, asks the person's pact whether an
// observation is settled by a rule, and either concludes a verdict itself or hands a `JudgeRequest`
// to a judge and later concludes the judge's answer. Every conclusion passes the escalation ladder,
// is recorded in the in-memory hash-chained ledger and, where it says something, in a short running
// timeline. It also steps the ladder up for a screen that stayed unchanged after an intervention,
// takes the person's overrides at a cost, closes the open episode on request and reports its state.
//
// The engine does no input or output, keeps no files and reads no clock: every time comes from the
// signals or the caller, and `clock_ms` keeps the latest one seen. It has no lock of its own: one
// thread at a time, the runtime keeping each engine behind a mutex. The monitor holds that mutex for
// `begin_signal` and again for `finish_judgement` but not while the judge works; a judge answer for
// an engine that was replaced meanwhile is dropped (the `generation` check). No operation fails except
// `begin_signal`/`process_signal` on a signal that cannot be normalized, which changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/codec.h"
#include "base/result.h"
#include "engine/episode.h"
#include "engine/judge.h"
#include "engine/ladder.h"
#include "engine/ledger.h"
#include "engine/pact.h"
#include "engine/serialization.h"
#include "engine/types.h"

namespace selk::engine {

// A timeline longer than this is trimmed, before the next row is added, to its newest kTimelineKept.
inline constexpr size_t kTimelineTrimAbove = 15;
inline constexpr size_t kTimelineKept = 10;
// A row's text is cut to this many characters, the last being "…".
inline constexpr size_t kTimelineTextChars = 240;
// The ladder's grace base when the config gives none (the runtime always gives this value).
inline constexpr int64_t kDefaultGraceBaseMs = 90000;

// The engine's short running log. `entries` holds the recent rows (at most 16, oldest first); `fresh`
// every row pushed since the runtime last took it, never trimmed here.
class Timeline {
 public:
  // Appends a row and gives its `seq` (0, 1, ...). Cannot fail.
  uint64_t push_kind(int64_t time, TimelineKind kind, JudgeAction action, std::string text);
  // The same for text the caller keeps.
  uint64_t push(int64_t time, TimelineKind kind, JudgeAction action, std::string_view text);

  const std::vector<TimelineEntry>& entries() const { return entries_; }
  const std::vector<TimelineEntry>& fresh() const { return fresh_; }
  // The fresh rows; the list is empty afterwards.
  std::vector<TimelineEntry> take_fresh();
  uint64_t next_seq() const { return next_seq_; }

 private:
  std::vector<TimelineEntry> entries_;
  std::vector<TimelineEntry> fresh_;
  uint64_t next_seq_ = 0;
};

struct LadderConfig {
  int64_t base_ms = kDefaultGraceBaseMs;
  Strictness strictness = Strictness::kGentle;
};

struct EngineConfig {
  Pact pact;
  std::optional<EpisodeBuilderOptions> episode;  // absent: the builder's defaults
  std::optional<LadderConfig> ladder;            // absent: 90,000 ms and the pact's strictness
};

// A check waiting for the judge; it belongs to the engine generation that made it.
struct PendingJudgement {
  std::string verdict_id;
  std::vector<std::string> signals_used;
  JudgeRequest request;
  uint64_t generation = 0;
  int64_t now = 0;
};

// What `begin_signal` did.
struct Concluded {
  EngineEvent event;
};
struct NeedsJudgement {
  PendingJudgement pending;
};
// No episode is open after the signal (a guard: the episode builder always leaves one open).
struct NoEpisode {};
// The signal could not be normalized; carries the `NormalizeError`. The engine is unchanged.
struct Invalid {
  base::Error error;
};
using SignalOutcome = std::variant<Concluded, NeedsJudgement, NoEpisode, Invalid>;

// The judge's answer: a judgment or a `JudgeError`.
using JudgeAnswer = base::Result<Judgment>;

struct EngineState {
  Mode mode = Mode::kSelf;
  std::optional<Episode> open_episode;  // with the last verdict and the episode's rung; not written
  uint8_t current_rung = 0;
  uint32_t consecutive_off_task = 0;
  uint32_t override_count = 0;
  uint64_t verdict_count = 0;
  std::optional<int64_t> grace_until_ms;  // absent unless a grace end is set
  std::vector<TimelineEntry> timeline;
};

// The timeline rows written since the last take, and the generation of the engine that wrote them.
struct TakenTimeline {
  std::vector<TimelineEntry> entries;
  uint64_t generation = 0;
};

class Engine {
 public:
  // `judge` must not be null. Takes the next value of the process-wide generation counter.
  Engine(EngineConfig config, std::shared_ptr<Judge> judge);

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The first half of a check: normalizes `raw` (an absent timestamp takes `clock_ms`), advances the
  // episodes, and concludes by the pact's rules (allow, deny, or an idle screen under review) or
  // gives the request for the judge. Concluded and NeedsJudgement consume the frames, the screen text
  // and the change flags; NoEpisode and Invalid leave them.
  SignalOutcome begin_signal(const SignalDto& raw);

  // The second half: concludes the judge's answer to `pending`. Nothing when `pending` was made by
  // another engine generation (it is dropped with its frames). A judge error concludes as a quiet
  // verdict "Judge unavailable: {text}" without a timeline row, and the ladder holds where it
  // stands (`Escalator::hold_on_failure`).
  std::optional<EngineEvent> finish_judgement(PendingJudgement pending, const JudgeAnswer& answer);

  // Both halves with the judge called in between; never gives NeedsJudgement.
  SignalOutcome process_signal(const SignalDto& raw);

  // The step for a screen unchanged after an intervention at time `t`: nothing, or one rung above
  // the last judged one (recorded as a verdict with the signal "static").
  std::optional<EngineEvent> static_tick(int64_t t);

  // The person's override of rung `rung` at `clock_ms`: restarts the grace, records an override
  // verdict (episode "override") and gives its cost. Cannot fail.
  double override_rung(uint8_t rung);

  // Closes the open episode at `clock_ms` and records it. Gives the closing event when the episode
  // had a verdict; nothing otherwise or when no episode was open.
  std::optional<EngineEvent> flush();

  // A copy of what the engine reports of itself; changes nothing.
  EngineState state() const;

  // The runtime's own timeline note: a row of kind host, action none. Gives its seq. It does not move
  // `clock_ms`; a caller raises it first with `raise_clock_ms`.
  uint64_t note(int64_t time, std::string_view text);

  // The latest time the engine has seen (epoch ms, 0 at start), and raising it to at least `t`.
  int64_t clock_ms() const { return clock_ms_; }
  void raise_clock_ms(int64_t t);

  // The check inputs for the next `begin_signal`, set by the runtime. `set_frames` releases the old
  // handles.
  void set_frames(std::vector<RawCaptureRef> frames) { frames_ = std::move(frames); }
  void set_typed_text(std::optional<std::string> text) { typed_text_ = std::move(text); }
  void set_a11y_summary(std::optional<std::string> text) { a11y_summary_ = std::move(text); }
  void set_change_flags(std::optional<ChangeFlags> flags) { change_flags_ = flags; }

  // The fresh timeline rows (the list is empty afterwards) and this engine's generation.
  TakenTimeline take_timeline();

  // The judge for the checks from now on (`judge` must not be null). A check under way keeps its
  // generation, so its answer still concludes; the ladder, episodes and ledger stay.
  void set_judge(std::shared_ptr<Judge> judge) { judge_ = std::move(judge); }

  uint64_t generation() const { return generation_; }
  const Ledger& ledger() const { return ledger_; }
  const Timeline& timeline() const { return timeline_; }
  const Escalator& escalator() const { return escalator_; }
  const Pact& pact() const { return pact_; }
  const std::optional<Verdict>& last_verdict() const { return last_verdict_; }
  const std::optional<std::string>& last_message() const { return last_message_; }
  uint64_t verdict_count() const { return verdict_count_; }
  uint8_t episode_rung() const { return episode_rung_; }
  const std::vector<RawCaptureRef>& frames() const { return frames_; }

 private:
  Episode close_episode(Episode episode);
  std::string next_verdict_id();
  EngineEvent conclude(Verdict verdict, int64_t time, std::optional<uint64_t> timeline_seq,
                       bool judge_failed = false);
  Episode record_verdict(const Verdict& verdict, uint8_t rung);

  Escalator escalator_;
  std::optional<Verdict> last_verdict_;
  Pact pact_;
  EpisodeBuilder episodes_;
  Ledger ledger_;
  Timeline timeline_;
  std::vector<RawCaptureRef> frames_;
  std::optional<std::string> last_message_;
  std::optional<std::string> typed_text_;
  std::optional<std::string> a11y_summary_;
  std::shared_ptr<Judge> judge_;
  uint64_t generation_;
  uint64_t verdict_seq_ = 0;
  uint64_t verdict_count_ = 0;
  int64_t clock_ms_ = 0;
  std::optional<ChangeFlags> change_flags_;
  uint8_t episode_rung_ = 0;
};

// The engine state as the engine-state command writes it: `mode`, `current_rung`,
// `consecutive_off_task`, `override_count`, `verdict_count`, `grace_until_ms` (null when absent) and
// `timeline`, in that order with `json::to_compact_text` / `to_pretty_text`; `open_episode` is not
// written.
json::Value engine_state_to_value(const EngineState& state);

constexpr auto json_record(json::Tag<EngineState>) {
  return json::record<EngineState>("EngineState", json::required("mode", &EngineState::mode),
                                   json::required("current_rung", &EngineState::current_rung),
                                   json::required("consecutive_off_task", &EngineState::consecutive_off_task),
                                   json::required("override_count", &EngineState::override_count),
                                   json::required("verdict_count", &EngineState::verdict_count),
                                   json::optional_null("grace_until_ms", &EngineState::grace_until_ms),
                                   json::required("timeline", &EngineState::timeline));
}

}  // namespace selk::engine
