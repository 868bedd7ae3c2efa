#include "engine/engine.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <utility>

#include "base/double_text.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace selk::engine {
namespace {

// Starts at 1, so a default PendingJudgement (generation 0) belongs to no engine.
std::atomic<uint64_t> g_generation_counter{0};

std::string quiet_trim(std::string_view text) { return std::string(base::trim_white_space(text)); }

// The cost as the shortest decimal that reads back to it: a whole cost has no point (38).
std::string cost_text(double cost) {
  char buf[32];
  return std::string(buf, base::shortest_text(cost, buf));
}

Escalator escalator_for(const EngineConfig& config) {
  LadderConfig ladder = config.ladder.value_or(LadderConfig{kDefaultGraceBaseMs, config.pact.strictness});
  return Escalator(ladder.base_ms, ladder.strictness);
}

}  // namespace

uint64_t Timeline::push_kind(int64_t time, TimelineKind kind, JudgeAction action, std::string text) {
  if (base::char_count(text) > kTimelineTextChars) text = base::truncate_chars(text, kTimelineTextChars);
  if (entries_.size() > kTimelineTrimAbove) {
    entries_.erase(entries_.begin(), entries_.end() - static_cast<std::ptrdiff_t>(kTimelineKept));
  }
  uint64_t seq = next_seq_++;
  TimelineEntry row{time, seq, kind, action, std::move(text)};
  fresh_.push_back(row);
  entries_.push_back(std::move(row));
  return seq;
}

uint64_t Timeline::push(int64_t time, TimelineKind kind, JudgeAction action, std::string_view text) {
  return push_kind(time, kind, action, std::string(text));
}

std::vector<TimelineEntry> Timeline::take_fresh() { return std::exchange(fresh_, {}); }

Engine::Engine(EngineConfig config, std::shared_ptr<Judge> judge)
    : escalator_(escalator_for(config)),
      pact_(std::move(config.pact)),
      episodes_(config.episode.value_or(EpisodeBuilderOptions{})),
      judge_(std::move(judge)),
      generation_(g_generation_counter.fetch_add(1) + 1) {}

void Engine::raise_clock_ms(int64_t t) { clock_ms_ = std::max(clock_ms_, t); }

std::string Engine::next_verdict_id() { return "v-" + std::to_string(verdict_seq_++); }

Episode Engine::close_episode(Episode episode) {
  episode.verdict = std::exchange(last_verdict_, std::nullopt);
  episode.rung = std::exchange(episode_rung_, 0);
  ledger_.append(EpisodePayload{episode_to_value(episode)});
  return episode;
}

SignalOutcome Engine::begin_signal(const SignalDto& raw) {
  auto normalized = normalize_signal(raw, clock_ms_);
  if (!normalized.ok()) return Invalid{normalized.error()};
  const Signal& signal = *normalized;
  raise_clock_ms(signal.timestamp);
  const int64_t now = signal.timestamp;

  Consumed consumed = episodes_.consume(signal);
  if (consumed.ended) close_episode(std::move(consumed.ended->episode));
  if (!episodes_.snapshot()) return NoEpisode{};

  // The pact check on the open episode's surface.
  std::optional<EpisodeSurface> surface = episodes_.open_surface();
  PolicyDecision decision = evaluate_policy(pact_, eval_input_from(consumed.open, surface));
  std::string verdict_id = next_verdict_id();
  std::vector<std::string> signals_used;
  for (const std::string& id : decision.matched_rule_ids) signals_used.push_back("pact:" + id);
  if (signals_used.empty()) signals_used.emplace_back("tier0");

  if (std::optional<std::string> typed = std::exchange(typed_text_, std::nullopt)) {
    std::string_view trimmed = base::trim_white_space(*typed);
    if (!trimmed.empty()) {
      timeline_.push_kind(now, TimelineKind::kTyped, JudgeAction::kNone,
                          "Typed: \"" + std::string(trimmed) + "\"");
    }
  }

  std::optional<Verdict> verdict;
  std::optional<uint64_t> timeline_seq;
  if (decision.disposition == Disposition::kAllow) {
    verdict = allow_verdict(decision, now, verdict_id, signals_used);
  } else if (decision.disposition == Disposition::kDeny) {
    const uint8_t rung = escalator_.current_rung();
    const bool grace_over = escalator_.grace_until_ms() <= now;
    JudgeAction action =
        (rung >= kRungLock || (rung == kRungCover && grace_over)) ? JudgeAction::kLock : JudgeAction::kCover;
    verdict = deny_verdict(decision, now, verdict_id, signals_used, action);
    timeline_seq = timeline_.push_kind(now, TimelineKind::kRule, action,
                                       std::string(label(action)) + ": " + verdict->reason);
  } else if (surface && surface->idle) {
    Verdict idle;
    idle.verdict_id = verdict_id;
    idle.timestamp = now;
    idle.action = JudgeAction::kNone;
    idle.reason = "Idle \u2014 nobody is at the screen.";
    idle.signals_used = signals_used;
    verdict = std::move(idle);
  }

  if (verdict) {
    frames_.clear();
    a11y_summary_.reset();
    change_flags_.reset();
    return Concluded{conclude(std::move(*verdict), now, timeline_seq)};
  }

  // Not settled by the pact: the request for the judge.
  JudgeRequest request;
  request.intention = pact_.intention;
  request.strictness = std::string(label(pact_.strictness));
  request.app = consumed.open.app;
  request.title = consumed.open.title;
  if (surface) {
    request.url = surface->url;
    request.category = surface->category;
  }
  request.a11y_summary = std::exchange(a11y_summary_, std::nullopt);
  request.now = now;
  request.change_flags = std::exchange(change_flags_, std::nullopt);
  request.timeline = timeline_.entries();
  request.frames = std::exchange(frames_, {});
  return NeedsJudgement{
      PendingJudgement{std::move(verdict_id), std::move(signals_used), std::move(request), generation_, now}};
}

std::optional<EngineEvent> Engine::finish_judgement(PendingJudgement pending, const JudgeAnswer& answer) {
  if (pending.generation != generation_) return std::nullopt;
  const JudgeCapabilities caps = judge_->capabilities();
  const size_t frame_count = pending.request.frames.size();
  pending.request = JudgeRequest{};

  const bool ok = answer.ok();
  Judgment judgment;
  if (ok) {
    judgment = *answer;
  } else {
    judgment.action = JudgeAction::kNone;
    judgment.message = "Judge unavailable: " + answer.error().message();
  }
  pending.signals_used.push_back("judge:" + caps.label + ":" + std::to_string(frame_count) + "frames");
  const std::string message = quiet_trim(judgment.message);
  const std::string note = quiet_trim(judgment.note);

  std::string reason;
  if (intervenes(judgment.action)) {
    if (!message.empty()) {
      reason = message;
      if (ok) last_message_ = message;
    } else if (last_message_) {
      reason = *last_message_;
    } else {
      reason = capitalize(label(judgment.action)) + " (no message).";
    }
  } else if (judgment.action == JudgeAction::kMessage) {
    reason = !message.empty() ? message : !note.empty() ? note : "Nothing new.";
  } else {
    reason = !note.empty() ? note : !message.empty() ? message : "Nothing new.";
  }

  std::optional<uint64_t> timeline_seq;
  if (ok) {
    const std::string memo = judgment.memo();
    const std::string prefix = std::string(label(judgment.action)) + ": ";
    if (!memo.empty()) {
      timeline_seq = timeline_.push_kind(pending.now, TimelineKind::kJudge, judgment.action, prefix + memo);
    } else if (judgment.action != JudgeAction::kNone) {
      timeline_seq = timeline_.push_kind(pending.now, TimelineKind::kJudge, judgment.action, prefix + reason);
    }
  }

  Verdict verdict;
  verdict.verdict_id = std::move(pending.verdict_id);
  verdict.timestamp = pending.now;
  verdict.action = judgment.action;
  verdict.reason = std::move(reason);
  verdict.note = note;
  verdict.signals_used = std::move(pending.signals_used);
  verdict.ai_invoked = true;
  verdict.ai_tier = caps.on_device ? 1 : 2;
  // A failed check is not a quiet answer: counted as one, an unreachable judge would take the
  // ladder back to nothing and restart the climb.
  return conclude(std::move(verdict), pending.now, timeline_seq, !ok);
}

SignalOutcome Engine::process_signal(const SignalDto& raw) {
  SignalOutcome outcome = begin_signal(raw);
  auto* needs = std::get_if<NeedsJudgement>(&outcome);
  if (needs == nullptr) return outcome;
  JudgeAnswer answer = judge_->judge(needs->pending.request);
  // The pending check was made by this engine a moment ago, so the answer always concludes.
  std::optional<EngineEvent> event = finish_judgement(std::move(needs->pending), answer);
  if (!event) return NoEpisode{};
  return Concluded{std::move(*event)};
}

EngineEvent Engine::conclude(Verdict verdict, int64_t time, std::optional<uint64_t> timeline_seq,
                             bool judge_failed) {
  if (!verdict.ai_invoked && verdict.action == JudgeAction::kNone &&
      escalator_.current_rung() != kRungNothing) {
    timeline_seq =
        timeline_.push_kind(time, TimelineKind::kRule, JudgeAction::kNone, "none: " + verdict.reason);
  }
  LadderStep step = judge_failed ? escalator_.hold_on_failure() : escalator_.decide(verdict.action, time);
  Episode episode = record_verdict(verdict, step.rung);
  return EngineEvent{std::move(episode), std::move(verdict), std::move(step), timeline_seq};
}

Episode Engine::record_verdict(const Verdict& verdict, uint8_t rung) {
  last_verdict_ = verdict;
  episode_rung_ = std::max(episode_rung_, rung);
  Episode episode;
  if (std::optional<Episode> open = episodes_.snapshot()) {
    episode = std::move(*open);
  } else {
    episode.episode_id = "none";
    episode.start_time = verdict.timestamp;
  }
  episode.verdict = verdict;
  episode.rung = episode_rung_;
  ledger_.append(VerdictPayload{verdict_to_value(verdict), episode.episode_id, rung});
  verdict_count_ += 1;
  return episode;
}

std::optional<EngineEvent> Engine::static_tick(int64_t t) {
  raise_clock_ms(t);
  std::optional<LadderStep> step = escalator_.static_step(t);
  if (!step) return std::nullopt;
  const uint8_t rung = step->rung;
  const JudgeAction action = from_rung(rung);

  Verdict verdict;
  verdict.verdict_id = next_verdict_id();
  verdict.timestamp = t;
  verdict.action = action;
  if (last_message_) {
    verdict.reason = *last_message_ + " Still there after the " +
                     std::string(label(from_rung(static_cast<uint8_t>(rung - 1)))) + ".";
  } else {
    verdict.reason = step->reason;
  }
  verdict.signals_used = {"static"};
  uint64_t seq = timeline_.push_kind(
      t, TimelineKind::kStatic, action,
      std::string(label(action)) + ": The screen did not change after the last intervention.");
  Episode episode = record_verdict(verdict, rung);
  return EngineEvent{std::move(episode), std::move(verdict), std::move(*step), seq};
}

double Engine::override_rung(uint8_t rung) {
  const int64_t now = clock_ms_;
  const double cost = escalator_.record_override(rung, now);
  const JudgeAction action = from_rung(rung);
  Verdict verdict;
  verdict.verdict_id = next_verdict_id();
  verdict.timestamp = now;
  verdict.action = action;
  verdict.reason = "Override of rung " + std::to_string(rung) + " (cost " + cost_text(cost) + ").";
  verdict.signals_used = {"override"};
  verdict.override = Override{now, cost};
  timeline_.push_kind(now, TimelineKind::kOverride, action,
                      "The person overrode the " + std::string(label(action)) + ".");
  ledger_.append(VerdictPayload{verdict_to_value(verdict), "override", rung});
  return cost;
}

std::optional<EngineEvent> Engine::flush() {
  std::optional<EndedEpisode> ended = episodes_.finalize(clock_ms_);
  if (!ended) return std::nullopt;
  std::optional<Verdict> kept = last_verdict_;
  Episode closed = close_episode(std::move(ended->episode));
  if (!kept) return std::nullopt;
  LadderStep step;
  step.reason = "Closed.";
  step.rung = escalator_.current_rung();
  step.safe_close = step.rung == kRungLock;
  return EngineEvent{std::move(closed), std::move(*kept), std::move(step), std::nullopt};
}

EngineState Engine::state() const {
  EngineState s;
  s.mode = pact_.mode;
  if (std::optional<Episode> open = episodes_.snapshot()) {
    open->verdict = last_verdict_;
    open->rung = episode_rung_;
    s.open_episode = std::move(open);
  }
  s.current_rung = escalator_.current_rung();
  s.consecutive_off_task = escalator_.consecutive_off_task();
  s.override_count = escalator_.override_count();
  s.verdict_count = verdict_count_;
  if (escalator_.grace_until_ms() > 0) s.grace_until_ms = escalator_.grace_until_ms();
  s.timeline = timeline_.entries();
  return s;
}

uint64_t Engine::note(int64_t time, std::string_view text) {
  return timeline_.push(time, TimelineKind::kHost, JudgeAction::kNone, text);
}

TakenTimeline Engine::take_timeline() { return TakenTimeline{timeline_.take_fresh(), generation_}; }

json::Value engine_state_to_value(const EngineState& state) { return json::to_value(state); }

}  // namespace selk::engine
