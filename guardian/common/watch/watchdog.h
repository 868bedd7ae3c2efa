// The app watchdog: once a second it notices when the app's heartbeats stop, records the stop,
// relaunches the app in the console session and, when relaunching does not bring it back, covers
// the screen until the app runs again. The same tick watches the guardian's own timing (a sleep of
// the PC, a stall, a wall clock that jumps), counts a pending delayed-access request on by the
// guardian's running time, follows the console session and keeps a shown shield alive.
//
// Screen covers come from three sources (the app's own request, the hold while the app cannot see
// the screen, and the watchdog); `reconcile_shield` turns the strongest into a Shield or Unshield
// step and `apply_shield_actions` carries the steps out through the Platform. The pipe's shield,
// unshield, heartbeat and planned-stop requests use the same two after their own changes.
//
// Log lines: "console: {user} ({session})" or "console: nobody (login window)"; "the guardian was
// away for {} s (sleep or a long operation): the Vantle gets its usual time to check in";
// "relaunched the Vantle for {user} ({what was started})"; "relaunching the Vantle failed: {}";
// "the shield failed: {}"; "unshield: {}". Events: clock_changed, app_stopped (three texts) and
// overlay_defeated, as below. A shield's text is passed on as the requester gave it.
//
// Thread: only with the guardian state's lock held (the ticker for watch_app, a pipe session for
// the other two); the Platform calls therefore run under that lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "guardian/common/state/guardian_state.h"
#include "guardian/common/watch/watch_state.h"
#include "vantle/records/intervention.h"

namespace selk::guardian {

// Between two ticks the wall clock may drift this far from the monotonic clock unremarked.
inline constexpr int64_t kClockJumpMs = 120'000;
// A monotonic step longer than this is an absence of the guardian worth a log line.
inline constexpr int64_t kAbsenceLogMs = 30'000;
// A monotonic step longer than this gives the app its full silence or start grace again.
inline constexpr int64_t kAbsenceGraceMs = 5'000;
// A shield found closed is started again at most this often.
inline constexpr int64_t kShieldRetryMs = 5'000;

inline constexpr std::string_view kNeverStartedText = "the Vantle did not start in this session";
inline constexpr std::string_view kPlannedStopRanOutText =
    "a planned stop ran out and the Vantle did not come back";
inline constexpr std::string_view kCoverClosedText = "the guardian's cover was closed; it was put back";

// One step for apply_shield_actions.
struct RelaunchApp {
  friend bool operator==(const RelaunchApp&, const RelaunchApp&) = default;
};
struct Shield {
  std::string text;
  friend bool operator==(const Shield&, const Shield&) = default;
};
struct Unshield {
  friend bool operator==(const Unshield&, const Unshield&) = default;
};
struct Record {
  TamperEvent event;
  friend bool operator==(const Record&, const Record&) = default;
};
using ShieldAction = std::variant<RelaunchApp, Shield, Unshield, Record>;

// One watchdog tick at `wall_ms` (epoch) and `monotonic_ms` (since boot, counting sleep), in this
// order: the guardian's own timing and the clock jump, the gate's delay count (both skipped on the
// first tick), the console session, the stop decision with its relaunches and cover, the actions,
// the shield's upkeep. Never fails: platform failures are logged.
void watch_app(GuardianState& state, int64_t wall_ms, int64_t monotonic_ms);

// Appends Shield with the strongest cover's text (the highest source; the later of equals) when it
// differs from the cover last asked for, or Unshield when no cover is left but one was asked for;
// `cover_text` follows. Appends nothing when nothing changed.
void reconcile_shield(WatchState& watch, std::vector<ShieldAction>& actions);

// The longest shield text: it travels on the shield process's command line, where a longer one
// would make the start fail and leave the screen uncovered.
inline constexpr size_t kShieldTextMaxChars = 4'000;

// The app's own cover request: with an intervention, its text (a hold's reason) replaces the
// app's earlier request, cut to kShieldTextMaxChars characters ending "…"; without one, the app's
// request goes. The other sources' requests stay in their order. Returns what reconcile_shield
// asks for.
std::vector<ShieldAction> set_shield_request(WatchState& watch,
                                             const std::optional<vantle::Intervention>& intervention);

// Carries the actions out in order. Relaunches and shields need a known console session (without
// one they are dropped); a shield records its text in `shield_shown` whether or not it started, so
// the upkeep retries it.
void apply_shield_actions(GuardianState& state, const std::vector<ShieldAction>& actions);

}  // namespace selk::guardian
