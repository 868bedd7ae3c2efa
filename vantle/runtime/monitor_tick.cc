#include "vantle/runtime/monitor_tick.h"

#include <algorithm>
#include <variant>

#include "base/unicode.h"
#include "base/utf8.h"
#include "domaindb/taxonomy.h"
#include "engine/raw.h"
#include "engine/redaction.h"
#include "engine/serialization.h"
#include "vantle/runtime/observation.h"
#include "vantle/runtime/vantle.h"
#include "vantle/sites/site_checks.h"

namespace selk::vantle {

namespace {

constexpr std::string_view kDismissedNote = "The person dismissed the cover; the screen is back.";
constexpr std::string_view kLockEndedNote = "The lock ended; the screen is back.";
constexpr std::string_view kHoldLiftedNote = "Vantle can see and judge again; the hold lifted.";
constexpr std::string_view kReminderFailedNote = "The reminder could not be shown.";

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

template <typename T>
bool shows(const std::optional<Intervention>& i) {
  return i && std::holds_alternative<T>(*i);
}

base::json::Value or_null(const std::optional<std::string>& s) { return s ? base::json::Value(*s) : base::json::Value(); }

void set_error(MonitorState& state, std::string text) {
  state.update_status([&](MonitorStatus& s) { s.last_error = std::move(text); });
}

// A host row of the engine's timeline at `now`; nothing without an engine.
void engine_note(Vantle& v, std::int64_t now, std::string_view text) {
  (void)v.with_engine([&](std::unique_ptr<engine::Engine>& e) {
    if (!e) return;
    e->raise_clock_ms(now);
    e->note(now, text);
  });
}

bool is_nuvel_model(const std::string& model) {
  return model == "nuvel-1.5-0.8b" || model == "nuvel-1.5-2b" || model == "nuvel-1.5-4b";
}

std::uint8_t incident_level(const Intervention& shown) {
  return std::visit(Overloaded{[](const InterventionMessage&) -> std::uint8_t { return 0; },
                               [](const InterventionNudge&) -> std::uint8_t { return 1; },
                               [](const InterventionCover&) -> std::uint8_t { return 2; },
                               [](const InterventionLock&) -> std::uint8_t { return 3; },
                               [](const InterventionHold&) -> std::uint8_t { return 2; }},
                    shown);
}

base::json::Value ladder_step_value(const engine::LadderStep& step) {
  return base::json::Object{{"rung", step.rung},
                            {"escalated", step.escalated},
                            {"applied", step.applied},
                            {"reason", step.reason},
                            {"safe_close", step.safe_close},
                            {"blind_close", step.blind_close},
                            {"held_by_grace", step.held_by_grace}};
}

// The chain outcome of a judge that keeps none itself: the answer, as it came.
ChainOutcome outcome_of(const engine::JudgeAnswer& answer, const engine::Judge& judge, std::int64_t now) {
  ChainOutcome o;
  o.at_ms = now;
  o.answered = answer.ok();
  if (answer.ok()) {
    o.by = judge.capabilities().label;
    o.route = "act:" + std::string(engine::label(answer->action));
  } else {
    o.by = "error";
    o.route = "error";
    o.error = answer.error().message();
    if (!answer.error().code().empty()) o.code = answer.error().code();
  }
  return o;
}

}  // namespace

JudgingMode judging_mode(const VantleConfig& config) {
  const bool paired_without_decider =
      config.seat.has_value() && !(config.cloud_policy && config.cloud_policy->decider_delivered);
  if (config.decider.provider != DeciderProvider::kLocal || paired_without_decider) return JudgingMode::kRemote;
  return is_nuvel_model(config.decider.model) ? JudgingMode::kOnDeviceText : JudgingMode::kOnDeviceImage;
}

std::int64_t min_text_ms(const VantleConfig& config, JudgingMode mode) {
  if (mode == JudgingMode::kRemote) return 2000;
  return config.battery_saver ? 2000 : 1000;
}

void monitor_tick(Vantle& v, Device& d, MonitorSink& sink, MonitorState& state, TickState& t) {
  const std::int64_t now = base::clamp_epoch_ms(v.clock().now_ms());
  const VantleConfig config = v.config();

  // Overlay events, then the protector's tamper events.
  while (std::optional<OverlayEvent> event = d.enforcer->poll_events()) {
    std::visit(Overloaded{[&](const OverlayDismissed&) { engine_note(v, now, kDismissedNote); },
                          [&](const OverlayLockEnded&) { engine_note(v, now, kLockEndedNote); },
                          [&](const OverlayDefeated& e) {
                            v.report_tamper_async({TamperEvent{TamperKind::kOverlayDefeated,
                                                               now, e.detail, false}});
                          }},
               *event);
  }
  if (std::vector<TamperEvent> events = d.protector->tamper_events(); !events.empty()) {
    v.report_tamper_async(std::move(events));
  }

  // While a cover or a running lock shows, nothing is observed.
  const std::optional<Intervention> showing = d.enforcer->state();
  if (shows<InterventionCover>(showing)) {
    t.covered = true;
    return;
  }
  if (const auto* lock = showing ? std::get_if<InterventionLock>(&*showing) : nullptr) {
    if (lock->until_ms > now) {
      t.covered = true;
      return;
    }
    (void)d.enforcer->clear();
    engine_note(v, now, kLockEndedNote);
  }

  const JudgingMode mode = judging_mode(config);
  const bool on_device = mode != JudgingMode::kRemote;
  const bool text_modes = mode != JudgingMode::kOnDeviceImage;

  if (t.covered) {
    t.covered = false;
    const std::int64_t quiet = on_device && (t.blind_since_ms || t.unjudged_since_ms)
                                   ? 15'000
                                   : static_cast<std::int64_t>(std::min<std::uint64_t>(config.ladder.cooldown_secs, 600)) * 1000;
    t.quiet_until_ms = now + quiet;
    t.frame_checks.clear();
    t.text.text_hash.reset();
    t.reset = true;
  }
  if (now < t.quiet_until_ms) return;

  // Permissions, at most every 5 s.
  if (t.permissions.empty() || now - t.permissions_at_ms >= 5000) {
    t.permissions = d.sensor->permissions();
    t.permissions_at_ms = now;
  }
  std::vector<std::string> missing;
  for (const PermissionItem& p : t.permissions) {
    if (p.required && !p.granted) missing.push_back(p.label);
  }

  const SensorCaps caps = d.sensor->caps();
  std::optional<FocusContext> focus;
  if (base::Result<FocusContext> f = d.sensor->focus(); f.ok()) {
    focus = std::move(f).value();
  } else {
    set_error(state, "focus: " + f.error().message());
  }

  if (focus) {
    const std::vector<std::string>& protected_apps = config.protection.apps.protected_;
    if (focus->app_id && std::find(protected_apps.begin(), protected_apps.end(), *focus->app_id) != protected_apps.end()) {
      // Nothing of a protected program is read, captured or judged.
      t.blind_since_ms.reset();
      t.unjudged_since_ms.reset();
      t.text.text_hash.reset();
      t.frame_checks.clear();
      t.reset = true;
      const JudgeHandle judge = v.judge();
      if (judge->runs_decision_model()) judge->reset_worker();
      return;
    }
    if (focus->off_desktop) {
      t.blind_since_ms.reset();
      focus.reset();
    }
  }

  const std::int64_t min_text = min_text_ms(config, mode);

  // A new engine (or none where there was one) starts the screen-text state afresh.
  std::optional<std::uint64_t> current;
  bool engine_exists = false;
  (void)v.with_engine([&](std::unique_ptr<engine::Engine>& e) {
    engine_exists = e != nullptr;
    if (e && text_modes) current = e->generation();
  });
  const bool forced = (current && (!t.engine_marker || *t.engine_marker != *current)) || (!current && t.engine_marker);
  if (forced || !focus) {
    t.text.line_set.clear();
    t.text.snapshot_at_ms.reset();
    t.text.activity_at_ms.reset();
    t.focus_key.reset();
    t.engine_marker = current;
  }

  // Site rules.
  bool sites_active = false, new_site = false;
  std::optional<std::string> site_label;
  if (focus) {
    const SiteRules& rules = config.sites;
    sites_active = rules.enabled && (!rules.block_domains.empty() || !rules.allow_domains.empty() ||
                                     load_domain_database(v.site_cache(), rules) != nullptr);
    std::optional<std::string> key;
    if (focus->url) {
      if (std::optional<domaindb::SiteMatch> match = match_site(v.site_cache(), rules, *focus->url)) {
        site_label = site_match_label(*match);
        key = match->host + "|" + site_label.value_or("");
        const bool mixed_adult =
            (match->categories & domaindb::Category(domaindb::Category::kMixedAdult).bit()) != 0;
        new_site = key != t.site_key && (match->action != domaindb::SiteAction::kAllow || mixed_adult);
      }
    }
    t.site_key = key;
  }

  // Screen text.
  std::optional<ScreenText> read;
  std::optional<std::string> engine_text;
  std::uint64_t a11y_chars = 0;
  bool plain_changed = false;
  if (focus && caps.text && (sites_active || config.a11y_text)) {
    const ScreenTextRequest request{6000, 400, screen_text_budget_ms(static_cast<std::int64_t>(
                                                   std::min<std::uint64_t>(config.cadence.text_check_ms, 60'000)))};
    const std::int64_t started = v.clock().monotonic_ms();
    base::Result<std::optional<ScreenText>> r = d.sensor->screen_text(request);
    if (!r.ok()) {
      set_error(state, "accessibility text: " + r.error().message());
    } else if (r->has_value()) {
      ScreenText& text = **r;
      plain_changed = note_read(t.text, text);
      a11y_chars = screen_text_chars(text);
      A11yStats stats{now,
                      a11y_chars,
                      text.nodes,
                      text.images,
                      text.walk_ms != 0 ? text.walk_ms
                                        : static_cast<std::uint64_t>(std::max<std::int64_t>(0, v.clock().monotonic_ms() - started)),
                      focus->url.has_value(),
                      plain_changed};
      state.update_status([&](MonitorStatus& s) { s.a11y = stats; });
      if (config.a11y_text) {
        if (mode == JudgingMode::kRemote) engine_text = screen_text_block(text);
        if (text_modes) read = std::move(text);
      }
    }
  }

  // Did the context change?
  bool context_changed = forced;
  if (focus) {
    const bool key_changed = text_modes && focus_key_changed(t.focus_key, *focus);
    const bool app_or_title = focus_changed(t.focus_memory, focus);
    context_changed = key_changed || app_or_title || forced;
  } else {
    (void)focus_changed(t.focus_memory, std::nullopt);
  }

  const bool blind_or_unjudged = t.blind_since_ms.has_value() || t.unjudged_since_ms.has_value();

  bool text_changed = plain_changed;
  if (text_modes) {
    const bool forced_lines = context_changed || t.reset || new_site || blind_or_unjudged;
    LineSetChange change = line_set_test(t.text, read ? &*read : nullptr, forced_lines, now, min_text);
    text_changed = change.changed;
    if (mode == JudgingMode::kOnDeviceText && read) engine_text = std::move(change.text);
  }

  // Screenshots: when wanted and due, or when something changed.
  const bool frames_wanted = config.decider.send_screenshot || on_device || config.active_llm() != nullptr;
  bool due = false;
  if (config.cadence.screen_check || on_device) {
    const std::int64_t s = config.cadence.screen_check_secs == 0
                               ? 1000
                               : static_cast<std::int64_t>(std::min<std::uint64_t>(config.cadence.screen_check_secs, 3600)) * 1000;
    std::int64_t a = 5000;
    if (t.text.activity_at_ms) {
      const std::int64_t age = now - *t.text.activity_at_ms;
      if (age < 3000) {
        a = min_text;
      } else if (age < 8000) {
        a = 2 * min_text;
      }
    }
    due = now - t.last_capture_ms >= std::min(s, a);
  }
  std::string frame_label = frames_wanted ? "unchanged" : "skipped";
  std::vector<CapturedFrame> frames;
  bool captured = false, frame_changed = false, black = false;
  if (focus && frames_wanted && caps.frames &&
      (due || (text_modes && text_changed) || context_changed || new_site || t.reset || blind_or_unjudged)) {
    captured = true;
    t.last_capture_ms = now;
    base::Result<std::vector<CapturedFrame>> r = d.sensor->capture(mode == JudgingMode::kOnDeviceText ? 768 : 2048);
    if (!r.ok()) {
      set_error(state, "screen capture: " + r.error().message());
      frame_label = "unavailable";
    } else {
      frames = std::move(r).value();
      if (t.frame_checks.size() < frames.size()) t.frame_checks.resize(frames.size());
      for (std::size_t i = 0; i < frames.size(); ++i) {
        if (t.frame_checks[i].test(frames[i].width, frames[i].height, frames[i].pixels)) frame_changed = true;
      }
      frame_label = frames.empty() ? "unavailable" : frame_changed ? "attached" : "unchanged";
      black = sensing::all_black(frames);
      const auto displays = static_cast<std::uint32_t>(frames.size());
      state.update_status([&](MonitorStatus& st) { st.displays = displays; });
      if (!frames.empty() && state.preview_on.load()) {
        if (std::optional<std::string> jpeg = v.services().encode_jpeg_base64(frames[0], 640)) {
          state.set_preview_frame(base::json::Object{
              {"jpeg", "data:image/jpeg;base64," + *jpeg}, {"at_ms", now}, {"state", frame_label}});
        }
      }
    }
  }

  // Typed text, redacted before anything keeps it.
  std::optional<std::string> typed;
  std::uint64_t typed_chars = 0;
  if (std::optional<std::string> raw = d.sensor->take_typed(config.capture_keystrokes);
      raw && config.capture_keystrokes) {
    const std::string_view trimmed = base::trim_white_space(*raw);
    if (!trimmed.empty()) {
      typed = engine::redact(trimmed);
      typed_chars = base::char_count(*typed);
    }
  }
  if (text_modes && (typed || frame_changed)) t.text.activity_at_ms = now;

  // Can the app see?
  const bool judge_ready = v.judge()->ready();
  std::optional<std::string> blind;
  if (!missing.empty()) {
    std::string labels;
    for (std::size_t i = 0; i < missing.size(); ++i) labels += (i ? ", " : "") + missing[i];
    blind = "Vantle cannot see the screen: " + labels + " is not allowed.";
  } else if (on_device && !judge_ready) {
    blind = "On-device model unavailable. Download it again in Settings \xE2\x86\x92 Decision model.";
  } else if (on_device && focus && (!caps.frames || (captured && frames.empty()))) {
    blind = "On-device checks need screen access.";
  } else if (focus && captured && black) {
    blind = "Vantle cannot see the screen: the screenshots are black.";
  }
  if (blind) {
    if (!t.blind_since_ms) t.blind_since_ms = now;
  } else {
    t.blind_since_ms.reset();
  }
  state.update_status([&](MonitorStatus& s) {
    s.sighted = !blind;
    s.permissions = t.permissions;
    s.judge_ready = judge_ready;
  });

  // The on-device worker forgets what no longer applies.
  bool pending = false;
  if (const JudgeHandle judge = v.judge(); judge->runs_decision_model()) {
    if (context_changed || !focus || t.reset || blind) judge->reset_worker();
    pending = judge->result_pending();
  }

  // Something new?
  bool observing = false;
  if (focus && !blind) {
    observing = pending || context_changed || frame_changed || t.unjudged_since_ms.has_value() || new_site ||
                t.reset || blind_or_unjudged;
    if (text_modes) observing = observing || typed.has_value() || text_changed;
  }
  const bool was_reset = t.reset;
  t.reset = false;
  if (frame_changed) t.frames_attached += 1;
  // The pixels move into the engine's shared frames; the reports share them too.
  const std::size_t displays_captured = frames.size();
  std::vector<engine::RawCaptureRef> shared_frames;
  for (CapturedFrame& f : frames) {
    if (auto ref = engine::RawCapture::create(std::move(f.pixels), f.width, f.height, false); ref.ok()) {
      shared_frames.push_back(std::move(ref).value());
    }
  }

  // Judgement.
  std::optional<engine::EngineEvent> outcome;
  std::vector<engine::TimelineEntry> entries;
  std::uint64_t session = 0;
  auto take_timeline = [&](engine::Engine& e) {
    engine::TakenTimeline taken = e.take_timeline();
    entries.insert(entries.end(), std::make_move_iterator(taken.entries.begin()),
                   std::make_move_iterator(taken.entries.end()));
    session = taken.generation;
  };
  if (observing) {
    engine::SignalDto observation = focus_change_event(*focus, now);
    observation.category = site_label;
    sink.signal(base::json::Object{{"signal", observation_json(observation)},
                                   {"frame", frame_label},
                                   {"displays", displays_captured},
                                   {"typed_chars", typed_chars},
                                   {"a11y_chars", a11y_chars},
                                   {"a11y_changed", text_changed},
                                   {"site", or_null(site_label)},
                                   {"judged", engine_exists},
                                   {"app_id", or_null(focus->app_id)}});
    const std::uint64_t attached = t.frames_attached;
    state.update_status([&](MonitorStatus& s) {
      s.last_signal_ms = now;
      s.frames_attached = attached;
    });

    std::optional<engine::PendingJudgement> needs;
    bool fed = false;
    (void)v.with_engine([&](std::unique_ptr<engine::Engine>& e) {
      if (!e) return;
      fed = true;
      if (!shared_frames.empty()) e->set_frames(shared_frames);
      e->set_typed_text(typed);
      std::optional<std::string> text = engine_text;
      if (text && base::trim_white_space(*text).empty()) text.reset();
      e->set_a11y_summary(std::move(text));
      e->set_change_flags(engine::ChangeFlags{context_changed, text_changed || was_reset,
                                              frame_changed || was_reset || blind_or_unjudged, typed_chars > 0});
      engine::SignalOutcome step = e->begin_signal(observation);
      std::visit(Overloaded{[&](engine::Concluded& c) { outcome = std::move(c.event); },
                            [&](engine::NeedsJudgement& n) { needs = std::move(n.pending); },
                            [&](engine::NoEpisode&) {},
                            [&](engine::Invalid& i) { set_error(state, "engine: " + i.error.message()); }},
                 step);
      take_timeline(*e);
    });
    if (!fed && !t.unjudged_since_ms) t.unjudged_since_ms = now;

    if (needs) {
      const JudgeHandle judge = v.judge();
      const std::int64_t started = v.clock().monotonic_ms();
      const engine::JudgeAnswer answer = judge->judge(needs->request);
      const std::optional<ChainOutcome> recorded = judge->snapshot();
      const ChainOutcome chain = recorded ? *recorded : outcome_of(answer, *judge, now);
      if (chain.answered) {
        t.unjudged_since_ms.reset();
      } else if (!t.unjudged_since_ms) {
        t.unjudged_since_ms = now;
      }
      const bool by_model = chain.by == "local" && judge->runs_decision_model();
      const WorkerCounts counts = by_model ? judge->worker_counts() : WorkerCounts{0, std::nullopt};
      const std::int64_t took = std::max<std::int64_t>(0, v.clock().monotonic_ms() - started);
      state.update_status([&](MonitorStatus& s) {
        if (by_model) {
          s.nuvel_checks = counts.first;
          s.last_nuvel_ms = counts.second;
        }
        if (chain.route.find("image") != std::string::npos) {
          s.image_checks += 1;
          s.last_local_ms = static_cast<std::uint64_t>(took);
        }
        s.judge = chain;
        s.last_judged_ms = now;
      });
      (void)v.with_engine([&](std::unique_ptr<engine::Engine>& e) {
        if (!e) return;
        if (std::optional<engine::EngineEvent> event = e->finish_judgement(std::move(*needs), answer)) {
          outcome = std::move(event);
        }
        take_timeline(*e);
      });
    }
  } else if (focus && !blind) {
    (void)v.with_engine([&](std::unique_ptr<engine::Engine>& e) {
      if (!e) return;
      outcome = e->static_tick(now);
      take_timeline(*e);
    });
  }

  // Holds.
  std::int64_t grace_s = std::max<std::int64_t>(config.protection.blind_grace_secs, 1);
  if (on_device) grace_s = std::min<std::int64_t>(grace_s, 18);
  std::optional<std::string> hold_reason;
  if (on_device || config.protection.hold_when_blind) {
    if (blind) {
      if (now - *t.blind_since_ms >= grace_s * 1000) hold_reason = *blind;
    } else if (t.unjudged_since_ms && now - *t.unjudged_since_ms >= grace_s * 1000) {
      const JudgeHandle judge = v.judge();
      std::optional<std::string> last_error;
      if (std::optional<ChainOutcome> recorded = judge->snapshot()) last_error = recorded->error;
      if (!last_error) last_error = state.status().judge.error;
      hold_reason = "Vantle cannot judge the screen: " + last_error.value_or("no judge answered");
    }
  }
  if (hold_reason) {
    const Intervention hold = on_device ? Intervention(InterventionCover{*hold_reason}) : InterventionHold{*hold_reason};
    if (d.enforcer->state() != std::optional<Intervention>(hold)) {
      if (base::Status shown = d.enforcer->show(hold); !shown.ok()) set_error(state, "hold: " + shown.error().message());
      sink.intervention(base::json::Object{{"kind", "hold"}, {"intervention", intervention_to_value(hold)}, {"actuated", true}});
    }
  } else if (shows<InterventionHold>(d.enforcer->state())) {
    (void)d.enforcer->clear();
    sink.intervention(base::json::Object{{"kind", "release_hold"}, {"actuated", true}});
    engine_note(v, now, kHoldLiftedNote);
  }
  state.update_status([&](MonitorStatus& s) {
    s.holding = hold_reason.has_value();
    s.hold_reason = hold_reason;
  });

  if (!outcome) {
    if (!entries.empty()) v.sync_timeline_async(session, std::move(entries), std::nullopt);
    return;
  }

  // Escalation, then show or clear.
  const engine::EngineEvent& event = *outcome;
  std::string text(base::trim_white_space(event.verdict.reason));
  if (text.empty()) text = event.intervention.reason;
  std::optional<Intervention> shown;
  if (!hold_reason && event.intervention.applied) {
    const std::optional<Intervention> now_showing = d.enforcer->state();
    const std::uint64_t base_ms = std::clamp<std::uint64_t>(config.ladder.lock_base_secs, 5, 600) * 1000;
    shown = t.escalation.record(event.intervention.rung, text, now, base_ms, shows<InterventionCover>(now_showing));
    if (!shown) {
      if (shows<InterventionNudge>(now_showing)) (void)d.enforcer->clear();
    } else if (base::Status s = d.enforcer->show(*shown); !s.ok()) {
      set_error(state, "enforce: " + s.error().message());
      if (std::holds_alternative<InterventionNudge>(*shown)) {
        engine_note(v, now, kReminderFailedNote);
        t.reset = true;
      }
      shown.reset();
    }
  }
  if (event.verdict.action == engine::JudgeAction::kMessage && event.verdict.ai_invoked && config.allow_message &&
      !hold_reason) {
    const InterventionMessage message{event.verdict.reason};
    (void)d.enforcer->show(message);
    if (!shown) shown = message;
  }
  if (event.intervention.rung != 0 && event.intervention.applied && shown) {
    v.report_incident_async(text, incident_level(*shown), now);
  }
  std::optional<TimelineScreenshots> screenshots;
  if (event.intervention.rung != 0 && shown && event.intervention.applied && event.timeline_seq &&
      !shared_frames.empty()) {
    screenshots = TimelineScreenshots{*event.timeline_seq, shared_frames};
  }
  if (!entries.empty() || screenshots) v.sync_timeline_async(session, std::move(entries), std::move(screenshots));

  sink.intervention(base::json::Object{
      {"episode", engine::episode_to_value(event.episode)},
      {"verdict", engine::verdict_to_value(event.verdict)},
      {"intervention", ladder_step_value(event.intervention)},
      {"timeline_seq", event.timeline_seq ? base::json::Value(*event.timeline_seq) : base::json::Value()},
      {"kind", "verdict"},
      {"shown", shown ? intervention_to_value(*shown) : base::json::Value()},
      {"actuated", shown.has_value() && event.intervention.applied},
      {"tier", base::json::to_value(d.enforcer->tier())},
  });
}

MonitorTick VantleOptions::monitor_tick_default() { return &selk::vantle::monitor_tick; }

}  // namespace selk::vantle
