#include "guardian/common/watch/watchdog.h"

#include <algorithm>
#include <type_traits>

#include "base/saturating.h"
#include "base/utf8.h"
#include "guardian/common/gate/gate.h"
#include "guardian/common/state/log.h"

namespace selk::guardian {
namespace {

using base::saturating_add;
using base::saturating_sub;

std::string console_text(const std::optional<ConsoleSession>& console) {
  if (!console) return "nobody (login window)";
  return console->user + " (" + std::to_string(console->session_id) + ")";
}

// Steps 1 to 3 of a tick after the first: the guardian's absence, a wall clock that jumped, and
// the gate's delay count, all measured by the monotonic step.
void follow_own_timing(GuardianState& state, int64_t wall_ms, int64_t monotonic_ms) {
  WatchState& watch = state.watch;
  const TickTimes previous = *watch.last_tick;
  const int64_t step = std::max<int64_t>(0, saturating_sub(monotonic_ms, previous.monotonic_ms));
  const int64_t expected = saturating_add(previous.wall_ms, step);
  watch.last_tick = TickTimes{wall_ms, monotonic_ms};

  if (step > kAbsenceLogMs) {
    log_line("the guardian was away for " + std::to_string(step / 1000) +
             " s (sleep or a long operation): the Vantle gets its usual time to check in");
  }
  // Time the guardian did not run is not the app's silence: its wait starts over.
  if (step > kAbsenceGraceMs && !watch.stop_reported) {
    if (watch.last_heartbeat_ms) {
      watch.last_heartbeat_ms = wall_ms;
    } else {
      watch.absent_since_ms = wall_ms;
    }
    if (watch.blind_since_ms) watch.blind_since_ms = wall_ms;
  }

  const int64_t moved = saturating_sub(wall_ms, expected);
  if (moved > kClockJumpMs || moved < -kClockJumpMs) {
    record_tamper(state, tamper_event(TamperKind::kClockChanged, wall_ms,
                                      "the clock moved " + std::to_string(moved / 1000) +
                                          " s against the monotonic clock",
                                      false));
  }

  if (state.gate.delay) advance_delay(state, wall_ms, step);
}

void follow_console(GuardianState& state, int64_t wall_ms) {
  std::optional<ConsoleSession> now = state.platform->console_session();
  if (now == state.console) return;
  WatchState& watch = state.watch;
  log_line("console: " + console_text(now));
  const bool present = now.has_value();
  const uint32_t session_id = now ? now->session_id : 0;
  if (present != watch.console_present || session_id != watch.console_session_id) {
    watch.console_present = present;
    watch.console_session_id = session_id;
    watch.absent_since_ms = wall_ms;
    watch.last_heartbeat_ms.reset();
    watch.last_relaunch_ms.reset();
    watch.blind_since_ms.reset();
    watch.stop_reported = false;
    watch.relaunches = 0;
    watch.covers.clear();
    watch.cover_text.reset();
  }
  // A shield belongs to the session it was started in.
  if (state.shield_shown) {
    state.shield_shown.reset();
    (void)state.platform->stop_shield();
  }
  state.console = std::move(now);
}

// The stop decision of step 5; appends what is to be done.
void decide(WatchState& watch, int64_t wall_ms, std::vector<ShieldAction>& actions) {
  if (!watch.console_present) return;
  if (watch.planned_stop_until_ms) {
    if (wall_ms < *watch.planned_stop_until_ms) return;
    // Counts as stopped at once.
    watch.last_heartbeat_ms = saturating_sub(*watch.planned_stop_until_ms, watch.silence_ms);
    watch.planned_stop_until_ms.reset();
    if (!watch.stop_reported) {
      watch.stop_reported = true;
      actions.emplace_back(std::in_place_type<Record>, Record{tamper_event(TamperKind::kAppStopped, wall_ms,
                                                                           kPlannedStopRanOutText, false)});
    }
  }
  const bool stopped = watch.last_heartbeat_ms
                           ? saturating_sub(wall_ms, *watch.last_heartbeat_ms) >= watch.silence_ms
                           : saturating_sub(wall_ms, watch.absent_since_ms) >= watch.start_grace_ms;
  if (!stopped) return;
  if (!watch.stop_reported) {
    watch.stop_reported = true;
    std::string detail = watch.last_heartbeat_ms
                             ? "no heartbeat from the Vantle for " +
                                   std::to_string(saturating_sub(wall_ms, *watch.last_heartbeat_ms) / 1000) +
                                   " s"
                             : std::string(kNeverStartedText);
    actions.emplace_back(std::in_place_type<Record>,
                         Record{tamper_event(TamperKind::kAppStopped, wall_ms, detail, false)});
  }
  const auto since_relaunch_below = [&](int64_t interval) {
    return watch.last_relaunch_ms && saturating_sub(wall_ms, *watch.last_relaunch_ms) < interval;
  };
  // Actions are made in place: GCC 12 at -O2 takes a moved-from temporary variant for one read
  // uninitialised and warns. An aggregate alternative goes in braced: clang 14 cannot build an
  // aggregate from parentheses.
  const auto relaunch = [&] {
    watch.last_relaunch_ms = wall_ms;
    ++watch.relaunches;
    actions.emplace_back(std::in_place_type<RelaunchApp>);
  };
  if (!since_relaunch_below(watch.relaunch_every_ms)) {
    if (watch.relaunches < watch.max_relaunches) {
      relaunch();
    } else {
      std::erase_if(watch.covers,
                    [](const CoverRequest& c) { return c.source == CoverSource::kWatchdogCover; });
      watch.covers.push_back(CoverRequest{CoverSource::kWatchdogCover, std::string(kWatchdogCoverText)});
      // Behind the shield the app is still started again, once every four intervals.
      if (!since_relaunch_below(base::saturating_mul(watch.relaunch_every_ms, 4))) relaunch();
    }
  }
  reconcile_shield(watch, actions);
}

// Step 7: a shield that should be up but was closed is started again, at most every 5 s.
void keep_shield_up(GuardianState& state, int64_t wall_ms) {
  if (!state.shield_shown || !state.console) return;
  if (state.platform->shield_running() || wall_ms < state.shield_check_after_ms) return;
  // Only a cover that had been up can have been closed by someone.
  if (state.shield_launched) {
    record_tamper(state, tamper_event(TamperKind::kOverlayDefeated, wall_ms, kCoverClosedText, true));
  }
  state.shield_launched = state.platform->launch_shield(*state.console, *state.shield_shown).ok();
  state.shield_check_after_ms = saturating_add(wall_ms, kShieldRetryMs);
}

}  // namespace

void reconcile_shield(WatchState& watch, std::vector<ShieldAction>& actions) {
  const CoverRequest* strongest = nullptr;
  for (const CoverRequest& cover : watch.covers) {
    if (!strongest || cover.source >= strongest->source) strongest = &cover;
  }
  if (strongest) {
    if (watch.cover_text != strongest->text) {
      actions.emplace_back(std::in_place_type<Shield>, Shield{strongest->text});
      watch.cover_text = strongest->text;
    }
  } else if (watch.cover_text) {
    actions.emplace_back(std::in_place_type<Unshield>);
    watch.cover_text.reset();
  }
}

std::vector<ShieldAction> set_shield_request(WatchState& watch,
                                             const std::optional<vantle::Intervention>& intervention) {
  std::erase_if(watch.covers, [](const CoverRequest& c) { return c.source == CoverSource::kAppRequest; });
  if (intervention) {
    const std::string& text = std::visit(
        [](const auto& shown) -> const std::string& {
          if constexpr (std::is_same_v<std::decay_t<decltype(shown)>, vantle::InterventionHold>) {
            return shown.reason;
          } else {
            return shown.text;
          }
        },
        *intervention);
    watch.covers.push_back(
        CoverRequest{CoverSource::kAppRequest, base::truncate_chars(text, kShieldTextMaxChars)});
  }
  std::vector<ShieldAction> actions;
  reconcile_shield(watch, actions);
  return actions;
}

void apply_shield_actions(GuardianState& state, const std::vector<ShieldAction>& actions) {
  for (const ShieldAction& action : actions) {
    if (std::holds_alternative<RelaunchApp>(action)) {
      if (!state.console) continue;
      base::Result<std::string> launched = state.platform->launch_app(*state.console);
      if (launched.ok()) {
        log_line("relaunched the Vantle for " + state.console->user + " (" + *launched + ")");
      } else {
        log_line("relaunching the Vantle failed: " + launched.error().message());
      }
    } else if (const auto* shield = std::get_if<Shield>(&action)) {
      if (!state.console) continue;
      base::Status started = state.platform->launch_shield(*state.console, shield->text);
      if (!started.ok()) log_line("the shield failed: " + started.error().message());
      state.shield_launched = started.ok();
      state.shield_shown = shield->text;
      state.shield_check_after_ms = 0;
    } else if (std::holds_alternative<Unshield>(action)) {
      state.shield_shown.reset();
      if (base::Status stopped = state.platform->stop_shield(); !stopped.ok()) {
        log_line("unshield: " + stopped.error().message());
      }
    } else if (const auto* record = std::get_if<Record>(&action)) {
      record_tamper(state, record->event);
    }
  }
}

void watch_app(GuardianState& state, int64_t wall_ms, int64_t monotonic_ms) {
  if (state.watch.last_tick) {
    follow_own_timing(state, wall_ms, monotonic_ms);
  } else {
    state.watch.last_tick = TickTimes{wall_ms, monotonic_ms};
  }
  follow_console(state, wall_ms);
  std::vector<ShieldAction> actions;
  decide(state.watch, wall_ms, actions);
  apply_shield_actions(state, actions);
  keep_shield_up(state, wall_ms);
}

}  // namespace selk::guardian
