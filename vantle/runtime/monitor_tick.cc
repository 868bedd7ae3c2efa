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
#include "vantle/runtime/tick_pass.h"
#include "vantle/runtime/vantle.h"
#include "vantle/sites/site_checks.h"

namespace selk::vantle {

namespace {

constexpr std::string_view kDismissedNote = "The person dismissed the cover; the screen is back.";
constexpr std::string_view kLockEndedNote = "The lock ended; the screen is back.";
constexpr std::string_view kHoldLiftedNote = "Vantle can see and judge again; the hold lifted.";
constexpr std::string_view kReminderFailedNote = "The reminder could not be shown.";

constexpr std::int64_t kMsPerSecond = 1000;
// The shortest interval at which the screen text may count as changed, in ms: remotely, on the
// device, and on the device with battery saver.
constexpr std::int64_t kRemoteMinTextMs = 2000;
constexpr std::int64_t kOnDeviceMinTextMs = 1000;
constexpr std::int64_t kBatterySaverMinTextMs = 2000;
// The quiet after a cover or lock ends: kOnDeviceRecoveryQuietMs (ms) when the on-device judge was
// blind or unanswered, otherwise the ladder's cooldown (s), at most kMaxCooldownSecs.
constexpr std::int64_t kOnDeviceRecoveryQuietMs = 15'000;
constexpr std::uint64_t kMaxCooldownSecs = 600;
// The sensor's permissions are asked again after this many ms.
constexpr std::int64_t kPermissionsEveryMs = 5000;
// One read of the screen text holds at most this many characters and accessibility nodes.
constexpr std::uint64_t kTextMaxChars = 6000;
constexpr std::uint32_t kTextMaxNodes = 400;
// The text check interval the read's time budget follows, in ms, at most.
constexpr std::uint64_t kMaxTextCheckMs = 60'000;
// The screenshot interval: the settings' interval in seconds (at most kMaxScreenCheckSecs; none set
// means every kUnsetScreenCheckMs), shortened while the screen is busy: at most kIdleCaptureMs
// apart; once per min_text within kRecentActivityMs of the last activity, twice that within
// kWarmActivityMs (all ms).
constexpr std::uint64_t kMaxScreenCheckSecs = 3600;
constexpr std::int64_t kUnsetScreenCheckMs = 1000;
constexpr std::int64_t kIdleCaptureMs = 5000;
constexpr std::int64_t kRecentActivityMs = 3000;
constexpr std::int64_t kWarmActivityMs = 8000;
// The width in pixels a display is captured at: for the on-device text model, and otherwise.
constexpr std::uint32_t kTextModelCaptureWidth = 768;
constexpr std::uint32_t kCaptureWidth = 2048;
// The width in pixels of the settings' preview of the first display.
constexpr std::uint32_t kPreviewWidth = 640;
// Blindness or no judge answering holds after the settings' grace, in seconds: at least
// kMinBlindGraceSecs, and on the device at most kOnDeviceMaxBlindGraceSecs.
constexpr std::int64_t kMinBlindGraceSecs = 1;
constexpr std::int64_t kOnDeviceMaxBlindGraceSecs = 18;
// The length of a first lock (later ones double it), in seconds, kept within these bounds whatever
// the settings say.
constexpr std::uint64_t kMinLockBaseSecs = 5;
constexpr std::uint64_t kMaxLockBaseSecs = 600;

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

base::json::Value or_null(const std::optional<std::string>& s) {
  return s ? base::json::Value(*s) : base::json::Value();
}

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

// Moves the engine's new timeline rows into the pass, which reports them at its end.
void take_timeline(TickPass& p, engine::Engine& e) {
  engine::TakenTimeline taken = e.take_timeline();
  p.entries.insert(p.entries.end(), std::make_move_iterator(taken.entries.begin()),
                   std::make_move_iterator(taken.entries.end()));
  p.session = taken.generation;
}

// Overlay events, then the protector's tamper events.
void overlay_events(TickPass& p) {
  while (std::optional<OverlayEvent> event = p.d.enforcer->poll_events()) {
    std::visit(
        Overloaded{
            [&](const OverlayDismissed&) { engine_note(p.v, p.now, kDismissedNote); },
            [&](const OverlayLockEnded&) { engine_note(p.v, p.now, kLockEndedNote); },
            [&](const OverlayDefeated& e) {
              p.v.report_tamper_async({TamperEvent{TamperKind::kOverlayDefeated, p.now, e.detail, false}});
            }},
        *event);
  }
  if (std::vector<TamperEvent> events = p.d.protector->tamper_events(); !events.empty()) {
    p.v.report_tamper_async(std::move(events));
  }
}

// While a cover or a running lock shows, nothing is observed; nor for a quiet while after one ends,
// which also makes the next observation count as new.
PassGoes quiet_period(TickPass& p) {
  TickState& t = p.t;
  const std::optional<Intervention> showing = p.d.enforcer->state();
  if (shows<InterventionCover>(showing)) {
    t.covered = true;
    return PassGoes::kEnds;
  }
  if (const auto* lock = showing ? std::get_if<InterventionLock>(&*showing) : nullptr) {
    if (lock->until_ms > p.now) {
      t.covered = true;
      return PassGoes::kEnds;
    }
    (void)p.d.enforcer->clear();
    engine_note(p.v, p.now, kLockEndedNote);
  }
  if (t.covered) {
    t.covered = false;
    const std::int64_t cooldown_ms =
        static_cast<std::int64_t>(std::min<std::uint64_t>(p.config.ladder.cooldown_secs, kMaxCooldownSecs)) *
        kMsPerSecond;
    const std::int64_t quiet =
        p.on_device && (t.blind_since_ms || t.unjudged_since_ms) ? kOnDeviceRecoveryQuietMs : cooldown_ms;
    t.quiet_until_ms = p.now + quiet;
    t.frame_checks.clear();
    t.text.text_hash.reset();
    t.reset = true;
  }
  return p.now < t.quiet_until_ms ? PassGoes::kEnds : PassGoes::kOn;
}

// Permissions (asked again only now and then) and the focus. Nothing of a protected program is
// read, captured or judged: the pass ends there. A screen that is not the desktop has no focus.
PassGoes permissions_and_focus(TickPass& p) {
  TickState& t = p.t;
  if (t.permissions.empty() || p.now - t.permissions_at_ms >= kPermissionsEveryMs) {
    t.permissions = p.d.sensor->permissions();
    t.permissions_at_ms = p.now;
  }
  for (const PermissionItem& item : t.permissions) {
    if (item.required && !item.granted) p.missing.push_back(item.label);
  }

  p.caps = p.d.sensor->caps();
  if (base::Result<FocusContext> f = p.d.sensor->focus(); f.ok()) {
    p.focus = std::move(f).value();
  } else {
    set_error(p.state, "focus: " + f.error().message());
  }
  if (!p.focus) return PassGoes::kOn;

  const std::vector<std::string>& protected_apps = p.config.protection.apps.protected_;
  if (p.focus->app_id &&
      std::find(protected_apps.begin(), protected_apps.end(), *p.focus->app_id) != protected_apps.end()) {
    t.blind_since_ms.reset();
    t.unjudged_since_ms.reset();
    t.text.text_hash.reset();
    t.frame_checks.clear();
    t.reset = true;
    const JudgeHandle judge = p.v.judge();
    if (judge->runs_decision_model()) judge->reset_worker();
    return PassGoes::kEnds;
  }
  if (p.focus->off_desktop) {
    t.blind_since_ms.reset();
    p.focus.reset();
  }
  return PassGoes::kOn;
}

// A new engine (or none where there was one) starts the screen-text state afresh.
void engine_change(TickPass& p) {
  TickState& t = p.t;
  std::optional<std::uint64_t> current;
  (void)p.v.with_engine([&](std::unique_ptr<engine::Engine>& e) {
    p.engine_exists = e != nullptr;
    if (e && p.text_modes) current = e->generation();
  });
  p.forced = (current && (!t.engine_marker || *t.engine_marker != *current)) || (!current && t.engine_marker);
  if (p.forced || !p.focus) {
    t.text.line_set.clear();
    t.text.snapshot_at_ms.reset();
    t.text.activity_at_ms.reset();
    t.focus_key.reset();
    t.engine_marker = current;
  }
}

// Site rules: whether any apply, and whether the focus's address reached a site that counts.
void site_rules(TickPass& p) {
  if (!p.focus) return;
  const SiteRules& rules = p.config.sites;
  p.sites_active = rules.enabled && (!rules.block_domains.empty() || !rules.allow_domains.empty() ||
                                     load_domain_database(p.v.site_cache(), rules) != nullptr);
  std::optional<std::string> key;
  if (p.focus->url) {
    if (std::optional<domaindb::SiteMatch> match = match_site(p.v.site_cache(), rules, *p.focus->url)) {
      p.site_label = site_match_label(*match);
      key = match->host + "|" + p.site_label.value_or("");
      const bool mixed_adult =
          (match->categories & domaindb::Category(domaindb::Category::kMixedAdult).bit()) != 0;
      p.new_site = key != p.t.site_key && (match->action != domaindb::SiteAction::kAllow || mixed_adult);
    }
  }
  p.t.site_key = key;
}

// Screen text, when the sensor reads it and the site rules or the settings want it.
void screen_text(TickPass& p) {
  if (!(p.focus && p.caps.text && (p.sites_active || p.config.a11y_text))) return;
  const ScreenTextRequest request{kTextMaxChars, kTextMaxNodes,
                                  screen_text_budget_ms(static_cast<std::int64_t>(std::min<std::uint64_t>(
                                      p.config.cadence.text_check_ms, kMaxTextCheckMs)))};
  const std::int64_t started = p.v.clock().monotonic_ms();
  base::Result<std::optional<ScreenText>> r = p.d.sensor->screen_text(request);
  if (!r.ok()) {
    set_error(p.state, "accessibility text: " + r.error().message());
    return;
  }
  if (!r->has_value()) return;
  ScreenText& text = **r;
  p.plain_changed = note_read(p.t.text, text);
  p.a11y_chars = screen_text_chars(text);
  A11yStats stats{p.now,
                  p.a11y_chars,
                  text.nodes,
                  text.images,
                  text.walk_ms != 0 ? text.walk_ms
                                    : static_cast<std::uint64_t>(
                                          std::max<std::int64_t>(0, p.v.clock().monotonic_ms() - started)),
                  p.focus->url.has_value(),
                  p.plain_changed};
  p.state.update_status([&](MonitorStatus& s) { s.a11y = stats; });
  if (p.config.a11y_text) {
    if (p.mode == JudgingMode::kRemote) p.engine_text = screen_text_block(text);
    if (p.text_modes) p.read = std::move(text);
  }
}

// Did the context change? And, in the text modes, did the screen text?
void context_change(TickPass& p) {
  TickState& t = p.t;
  p.context_changed = p.forced;
  if (p.focus) {
    const bool key_changed = p.text_modes && focus_key_changed(t.focus_key, *p.focus);
    const bool app_or_title = focus_changed(t.focus_memory, p.focus);
    p.context_changed = key_changed || app_or_title || p.forced;
  } else {
    (void)focus_changed(t.focus_memory, std::nullopt);
  }

  p.blind_or_unjudged = t.blind_since_ms.has_value() || t.unjudged_since_ms.has_value();

  p.text_changed = p.plain_changed;
  if (p.text_modes) {
    const bool forced_lines = p.context_changed || t.reset || p.new_site || p.blind_or_unjudged;
    LineSetChange change =
        line_set_test(t.text, p.read ? &*p.read : nullptr, forced_lines, p.now, p.min_text);
    p.text_changed = change.changed;
    if (p.mode == JudgingMode::kOnDeviceText && p.read) p.engine_text = std::move(change.text);
  }
}

// Whether the screenshot interval has passed: the settings' interval, shortened while the screen
// text moves.
bool capture_due(const TickPass& p) {
  const TickState& t = p.t;
  if (!p.config.cadence.screen_check && !p.on_device) return false;
  const std::uint64_t secs = p.config.cadence.screen_check_secs;
  const std::int64_t settings_ms =
      secs == 0
          ? kUnsetScreenCheckMs
          : static_cast<std::int64_t>(std::min<std::uint64_t>(secs, kMaxScreenCheckSecs)) * kMsPerSecond;
  std::int64_t activity_ms = kIdleCaptureMs;
  if (t.text.activity_at_ms) {
    const std::int64_t age = p.now - *t.text.activity_at_ms;
    if (age < kRecentActivityMs) {
      activity_ms = p.min_text;
    } else if (age < kWarmActivityMs) {
      activity_ms = 2 * p.min_text;
    }
  }
  return p.now - t.last_capture_ms >= std::min(settings_ms, activity_ms);
}

// The first display's frame for the settings' preview, while it is open.
void show_preview(TickPass& p) {
  if (p.frames.empty() || !p.state.preview_on.load()) return;
  if (std::optional<std::string> jpeg = p.v.services().encode_jpeg_base64(p.frames[0], kPreviewWidth)) {
    p.state.set_preview_frame(base::json::Object{
        {"jpeg", "data:image/jpeg;base64," + *jpeg}, {"at_ms", p.now}, {"state", p.frame_label}});
  }
}

// Screenshots: when wanted and due, or when something changed.
void screenshots(TickPass& p) {
  TickState& t = p.t;
  const bool frames_wanted =
      p.config.decider.send_screenshot || p.on_device || p.config.active_llm() != nullptr;
  const bool due = capture_due(p);
  p.frame_label = frames_wanted ? "unchanged" : "skipped";
  if (!(p.focus && frames_wanted && p.caps.frames &&
        (due || (p.text_modes && p.text_changed) || p.context_changed || p.new_site || t.reset ||
         p.blind_or_unjudged))) {
    return;
  }
  p.captured = true;
  t.last_capture_ms = p.now;
  base::Result<std::vector<CapturedFrame>> r =
      p.d.sensor->capture(p.mode == JudgingMode::kOnDeviceText ? kTextModelCaptureWidth : kCaptureWidth);
  if (!r.ok()) {
    set_error(p.state, "screen capture: " + r.error().message());
    p.frame_label = "unavailable";
    return;
  }
  p.frames = std::move(r).value();
  if (t.frame_checks.size() < p.frames.size()) t.frame_checks.resize(p.frames.size());
  for (std::size_t i = 0; i < p.frames.size(); ++i) {
    if (t.frame_checks[i].test(p.frames[i].width, p.frames[i].height, p.frames[i].pixels))
      p.frame_changed = true;
  }
  p.frame_label = p.frames.empty() ? "unavailable" : p.frame_changed ? "attached" : "unchanged";
  p.black = sensing::all_black(p.frames);
  const auto displays = static_cast<std::uint32_t>(p.frames.size());
  p.state.update_status([&](MonitorStatus& st) { st.displays = displays; });
  show_preview(p);
}

// Typed text, redacted before anything keeps it.
void typed_text(TickPass& p) {
  if (std::optional<std::string> raw = p.d.sensor->take_typed(p.config.capture_keystrokes);
      raw && p.config.capture_keystrokes) {
    const std::string_view trimmed = base::trim_white_space(*raw);
    if (!trimmed.empty()) {
      p.typed = engine::redact(trimmed);
      p.typed_chars = base::char_count(*p.typed);
    }
  }
  if (p.text_modes && (p.typed || p.frame_changed)) p.t.text.activity_at_ms = p.now;
}

// Can the app see?
void blindness(TickPass& p) {
  const bool judge_ready = p.v.judge()->ready();
  if (!p.missing.empty()) {
    std::string labels;
    for (std::size_t i = 0; i < p.missing.size(); ++i) labels += (i ? ", " : "") + p.missing[i];
    p.blind = "Vantle cannot see the screen: " + labels + " is not allowed.";
  } else if (p.on_device && !judge_ready) {
    p.blind = "On-device model unavailable. Download it again in Settings \xE2\x86\x92 Decision model.";
  } else if (p.on_device && p.focus && (!p.caps.frames || (p.captured && p.frames.empty()))) {
    p.blind = "On-device checks need screen access.";
  } else if (p.focus && p.captured && p.black) {
    p.blind = "Vantle cannot see the screen: the screenshots are black.";
  }
  if (p.blind) {
    if (!p.t.blind_since_ms) p.t.blind_since_ms = p.now;
  } else {
    p.t.blind_since_ms.reset();
  }
  p.state.update_status([&](MonitorStatus& s) {
    s.sighted = !p.blind;
    s.permissions = p.t.permissions;
    s.judge_ready = judge_ready;
  });
}

// The on-device worker forgets what no longer applies.
void worker(TickPass& p) {
  if (const JudgeHandle judge = p.v.judge(); judge->runs_decision_model()) {
    if (p.context_changed || !p.focus || p.t.reset || p.blind) judge->reset_worker();
    p.pending = judge->result_pending();
  }
}

// Something new? The pixels move into the engine's shared frames; the reports share them too.
void observation(TickPass& p) {
  TickState& t = p.t;
  if (p.focus && !p.blind) {
    p.observing = p.pending || p.context_changed || p.frame_changed || t.unjudged_since_ms.has_value() ||
                  p.new_site || t.reset || p.blind_or_unjudged;
    if (p.text_modes) p.observing = p.observing || p.typed.has_value() || p.text_changed;
  }
  p.was_reset = t.reset;
  t.reset = false;
  if (p.frame_changed) t.frames_attached += 1;
  p.displays_captured = p.frames.size();
  for (CapturedFrame& f : p.frames) {
    if (auto ref = engine::RawCapture::create(std::move(f.pixels), f.width, f.height, false); ref.ok()) {
      p.shared_frames.push_back(std::move(ref).value());
    }
  }
}

// The observation, as the sink and the status see it.
void report_signal(TickPass& p, const engine::SignalDto& observation) {
  p.sink.signal(base::json::Object{{"signal", observation_json(observation)},
                                   {"frame", p.frame_label},
                                   {"displays", p.displays_captured},
                                   {"typed_chars", p.typed_chars},
                                   {"a11y_chars", p.a11y_chars},
                                   {"a11y_changed", p.text_changed},
                                   {"site", or_null(p.site_label)},
                                   {"judged", p.engine_exists},
                                   {"app_id", or_null(p.focus->app_id)}});
  const std::uint64_t attached = p.t.frames_attached;
  p.state.update_status([&](MonitorStatus& s) {
    s.last_signal_ms = p.now;
    s.frames_attached = attached;
  });
}

// The observation and its check inputs go to the engine, which concludes or asks for the judge.
// Without an engine the pass counts as unjudged.
std::optional<engine::PendingJudgement> begin_signal(TickPass& p, const engine::SignalDto& observation) {
  std::optional<engine::PendingJudgement> needs;
  bool fed = false;
  (void)p.v.with_engine([&](std::unique_ptr<engine::Engine>& e) {
    if (!e) return;
    fed = true;
    if (!p.shared_frames.empty()) e->set_frames(p.shared_frames);
    e->set_typed_text(p.typed);
    std::optional<std::string> text = p.engine_text;
    if (text && base::trim_white_space(*text).empty()) text.reset();
    e->set_a11y_summary(std::move(text));
    e->set_change_flags(engine::ChangeFlags{p.context_changed, p.text_changed || p.was_reset,
                                            p.frame_changed || p.was_reset || p.blind_or_unjudged,
                                            p.typed_chars > 0});
    engine::SignalOutcome step = e->begin_signal(observation);
    std::visit(Overloaded{[&](engine::Concluded& c) { p.outcome = std::move(c.event); },
                          [&](engine::NeedsJudgement& n) { needs = std::move(n.pending); },
                          [&](engine::NoEpisode&) {},
                          [&](engine::Invalid& i) { set_error(p.state, "engine: " + i.error.message()); }},
               step);
    take_timeline(p, *e);
  });
  if (!fed && !p.t.unjudged_since_ms) p.t.unjudged_since_ms = p.now;
  return needs;
}

// The judge answers outside the engine's lock; the status records who answered and how fast, and
// the engine finishes the judgement.
void ask_judge(TickPass& p, engine::PendingJudgement needs) {
  const JudgeHandle judge = p.v.judge();
  const std::int64_t started = p.v.clock().monotonic_ms();
  const engine::JudgeAnswer answer = judge->judge(needs.request);
  const std::optional<ChainOutcome> recorded = judge->snapshot();
  const ChainOutcome chain = recorded ? *recorded : outcome_of(answer, *judge, p.now);
  if (chain.answered) {
    p.t.unjudged_since_ms.reset();
  } else if (!p.t.unjudged_since_ms) {
    p.t.unjudged_since_ms = p.now;
  }
  const bool by_model = chain.by == "local" && judge->runs_decision_model();
  const WorkerCounts counts = by_model ? judge->worker_counts() : WorkerCounts{0, std::nullopt};
  const std::int64_t took = std::max<std::int64_t>(0, p.v.clock().monotonic_ms() - started);
  p.state.update_status([&](MonitorStatus& s) {
    if (by_model) {
      s.nuvel_checks = counts.first;
      s.last_nuvel_ms = counts.second;
    }
    if (chain.route.find("image") != std::string::npos) {
      s.image_checks += 1;
      s.last_local_ms = static_cast<std::uint64_t>(took);
    }
    s.judge = chain;
    s.last_judged_ms = p.now;
  });
  (void)p.v.with_engine([&](std::unique_ptr<engine::Engine>& e) {
    if (!e) return;
    if (std::optional<engine::EngineEvent> event = e->finish_judgement(std::move(needs), answer)) {
      p.outcome = std::move(event);
    }
    take_timeline(p, *e);
  });
}

// Judgement: a new observation goes to the engine (and the judge when the guidelines do not settle
// it); an unchanged screen gets the engine's static step.
void judgement(TickPass& p) {
  if (p.observing) {
    engine::SignalDto observation = focus_change_event(*p.focus, p.now);
    observation.category = p.site_label;
    report_signal(p, observation);
    if (std::optional<engine::PendingJudgement> needs = begin_signal(p, observation))
      ask_judge(p, std::move(*needs));
  } else if (p.focus && !p.blind) {
    (void)p.v.with_engine([&](std::unique_ptr<engine::Engine>& e) {
      if (!e) return;
      p.outcome = e->static_tick(p.now);
      take_timeline(p, *e);
    });
  }
}

// Why the pass holds, when blindness or no judge answering has lasted past the grace.
std::optional<std::string> hold_reason_of(const TickPass& p) {
  const TickState& t = p.t;
  if (!p.on_device && !p.config.protection.hold_when_blind) return std::nullopt;
  std::int64_t grace_s = std::max<std::int64_t>(p.config.protection.blind_grace_secs, kMinBlindGraceSecs);
  if (p.on_device) grace_s = std::min<std::int64_t>(grace_s, kOnDeviceMaxBlindGraceSecs);
  if (p.blind) {
    if (p.now - *t.blind_since_ms >= grace_s * kMsPerSecond) return *p.blind;
  } else if (t.unjudged_since_ms && p.now - *t.unjudged_since_ms >= grace_s * kMsPerSecond) {
    const JudgeHandle judge = p.v.judge();
    std::optional<std::string> last_error;
    if (std::optional<ChainOutcome> recorded = judge->snapshot()) last_error = recorded->error;
    if (!last_error) last_error = p.state.status().judge.error;
    return "Vantle cannot judge the screen: " + last_error.value_or("no judge answered");
  }
  return std::nullopt;
}

// Holds: shown while the reason lasts (a cover on the device), lifted with a note when it ends.
void holds(TickPass& p) {
  p.hold_reason = hold_reason_of(p);
  if (p.hold_reason) {
    const Intervention hold =
        p.on_device ? Intervention(InterventionCover{*p.hold_reason}) : InterventionHold{*p.hold_reason};
    if (p.d.enforcer->state() != std::optional<Intervention>(hold)) {
      if (base::Status shown = p.d.enforcer->show(hold); !shown.ok()) {
        set_error(p.state, "hold: " + shown.error().message());
      }
      p.sink.intervention(base::json::Object{
          {"kind", "hold"}, {"intervention", intervention_to_value(hold)}, {"actuated", true}});
    }
  } else if (shows<InterventionHold>(p.d.enforcer->state())) {
    (void)p.d.enforcer->clear();
    p.sink.intervention(base::json::Object{{"kind", "release_hold"}, {"actuated", true}});
    engine_note(p.v, p.now, kHoldLiftedNote);
  }
  p.state.update_status([&](MonitorStatus& s) {
    s.holding = p.hold_reason.has_value();
    s.hold_reason = p.hold_reason;
  });
}

// The verdict's rung passes the escalation counter and what it answers is shown (a nudge no longer
// called for is cleared). A reminder that cannot be shown is noted and makes the next observation
// count as new. Answers what shows.
std::optional<Intervention> climb_ladder(TickPass& p, const engine::EngineEvent& event,
                                         const std::string& text) {
  if (p.hold_reason || !event.intervention.applied) return std::nullopt;
  const std::optional<Intervention> now_showing = p.d.enforcer->state();
  const std::uint64_t base_ms =
      std::clamp<std::uint64_t>(p.config.ladder.lock_base_secs, kMinLockBaseSecs, kMaxLockBaseSecs) *
      kMsPerSecond;
  std::optional<Intervention> shown = p.t.escalation.record(event.intervention.rung, text, p.now, base_ms,
                                                            shows<InterventionCover>(now_showing));
  if (!shown) {
    if (shows<InterventionNudge>(now_showing)) (void)p.d.enforcer->clear();
  } else if (base::Status s = p.d.enforcer->show(*shown); !s.ok()) {
    set_error(p.state, "enforce: " + s.error().message());
    if (std::holds_alternative<InterventionNudge>(*shown)) {
      engine_note(p.v, p.now, kReminderFailedNote);
      p.t.reset = true;
    }
    shown.reset();
  }
  return shown;
}

// The incident, the timeline (with the screenshots of an applied rung) and the verdict, reported.
void report_verdict(TickPass& p, const engine::EngineEvent& event, const std::string& text,
                    const std::optional<Intervention>& shown) {
  if (event.intervention.rung != 0 && event.intervention.applied && shown) {
    p.v.report_incident_async(text, incident_level(*shown), p.now);
  }
  std::optional<TimelineScreenshots> screenshots;
  if (event.intervention.rung != 0 && shown && event.intervention.applied && event.timeline_seq &&
      !p.shared_frames.empty()) {
    screenshots = TimelineScreenshots{*event.timeline_seq, p.shared_frames};
  }
  if (!p.entries.empty() || screenshots) {
    p.v.sync_timeline_async(p.session, std::move(p.entries), std::move(screenshots));
  }

  p.sink.intervention(base::json::Object{
      {"episode", engine::episode_to_value(event.episode)},
      {"verdict", engine::verdict_to_value(event.verdict)},
      {"intervention", ladder_step_value(event.intervention)},
      {"timeline_seq", event.timeline_seq ? base::json::Value(*event.timeline_seq) : base::json::Value()},
      {"kind", "verdict"},
      {"shown", shown ? intervention_to_value(*shown) : base::json::Value()},
      {"actuated", shown.has_value() && event.intervention.applied},
      {"tier", base::json::to_value(p.d.enforcer->tier())},
  });
}

// Escalation, then show or clear, and report. Without a verdict only the timeline is reported.
void escalation(TickPass& p) {
  if (!p.outcome) {
    if (!p.entries.empty()) p.v.sync_timeline_async(p.session, std::move(p.entries), std::nullopt);
    return;
  }
  const engine::EngineEvent& event = *p.outcome;
  std::string text(base::trim_white_space(event.verdict.reason));
  if (text.empty()) text = event.intervention.reason;
  std::optional<Intervention> shown = climb_ladder(p, event, text);
  if (event.verdict.action == engine::JudgeAction::kMessage && event.verdict.ai_invoked &&
      p.config.allow_message && !p.hold_reason) {
    const InterventionMessage message{event.verdict.reason};
    (void)p.d.enforcer->show(message);
    if (!shown) shown = message;
  }
  report_verdict(p, event, text, shown);
}

}  // namespace

JudgingMode judging_mode(const VantleConfig& config) {
  const bool paired_without_decider =
      config.seat.has_value() && !(config.cloud_policy && config.cloud_policy->decider_delivered);
  if (config.decider.provider != DeciderProvider::kLocal || paired_without_decider)
    return JudgingMode::kRemote;
  return is_nuvel_model(config.decider.model) ? JudgingMode::kOnDeviceText : JudgingMode::kOnDeviceImage;
}

std::int64_t min_text_ms(const VantleConfig& config, JudgingMode mode) {
  if (mode == JudgingMode::kRemote) return kRemoteMinTextMs;
  return config.battery_saver ? kBatterySaverMinTextMs : kOnDeviceMinTextMs;
}

TickPass::TickPass(Vantle& vantle, Device& device, MonitorSink& monitor_sink, MonitorState& monitor_state,
                   TickState& tick, std::int64_t now_ms, VantleConfig pass_config)
    : v(vantle),
      d(device),
      sink(monitor_sink),
      state(monitor_state),
      t(tick),
      now(now_ms),
      config(std::move(pass_config)),
      mode(judging_mode(config)),
      on_device(mode != JudgingMode::kRemote),
      text_modes(mode != JudgingMode::kOnDeviceImage),
      min_text(min_text_ms(config, mode)) {}

void monitor_tick(Vantle& v, Device& d, MonitorSink& sink, MonitorState& state, TickState& t) {
  const std::int64_t now = base::clamp_epoch_ms(v.clock().now_ms());
  TickPass p(v, d, sink, state, t, now, v.config());
  overlay_events(p);
  if (quiet_period(p) == PassGoes::kEnds) return;
  if (permissions_and_focus(p) == PassGoes::kEnds) return;
  engine_change(p);
  site_rules(p);
  screen_text(p);
  context_change(p);
  screenshots(p);
  typed_text(p);
  blindness(p);
  worker(p);
  observation(p);
  judgement(p);
  holds(p);
  escalation(p);
}

MonitorTick VantleOptions::monitor_tick_default() { return &selk::vantle::monitor_tick; }

}  // namespace selk::vantle
