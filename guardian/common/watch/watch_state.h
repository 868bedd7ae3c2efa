// The app watchdog's bookkeeping, held in the guardian's state as `watch`: its thresholds (fixed by
// the start-up), the app's last signs of life, the watchdog's relaunches, the screen-cover
// requests and the console session seen last. The watchdog's steps are in watchdog.h.
//
// Thread: read and written with the guardian state's lock held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantle/records/app_status.h"

namespace selk::guardian {

// The watchdog's thresholds, the same for the service and a development run.
struct WatchdogConfig {
  int64_t silence_ms = 10'000;         // heartbeat silence after which the app counts as stopped
  int64_t relaunch_every_ms = 15'000;  // least time between two relaunches (four times once at the limit)
  int64_t start_grace_ms = 60'000;     // time for the app's first heartbeat in a console session
  uint32_t max_relaunches = 3;         // relaunches after which the screen is covered too

  friend bool operator==(const WatchdogConfig&, const WatchdogConfig&) = default;
};

// Who asks for the screen to be covered, weakest first; the strongest request's text is shown.
enum class CoverSource : uint8_t { kAppRequest = 0, kBlindHold = 1, kWatchdogCover = 2 };

inline constexpr std::string_view kWatchdogCoverText =
    "Selk Vantle stopped and did not come back. The screen stays covered until it runs again.";

struct CoverRequest {
  CoverSource source = CoverSource::kAppRequest;
  std::string text;

  friend bool operator==(const CoverRequest&, const CoverRequest&) = default;
};

// A wall-clock reading and a monotonic one taken together.
struct TickTimes {
  int64_t wall_ms = 0;
  int64_t monotonic_ms = 0;

  friend bool operator==(const TickTimes&, const TickTimes&) = default;
};

struct WatchState {
  std::optional<int64_t> last_heartbeat_ms;      // the app's last heartbeat in this console session
  std::optional<int64_t> last_relaunch_ms;       // the watchdog's last relaunch
  std::optional<int64_t> planned_stop_until_ms;  // end of an excused absence of the app
  std::optional<int64_t> blind_since_ms;         // since when the app cannot see the screen
  std::optional<vantle::AppStatus> last_status;  // what the last heartbeat said
  std::vector<CoverRequest> covers;              // at most one per source
  std::optional<std::string> cover_text;         // the cover last asked for
  bool console_present = false;                  // someone was signed in at the last console change
  uint32_t console_session_id = 0;               // that session's number
  int64_t silence_ms = 0;                        // the four thresholds, from the WatchdogConfig
  int64_t relaunch_every_ms = 0;
  int64_t start_grace_ms = 0;
  uint32_t max_relaunches = 0;
  int64_t absent_since_ms = 0;         // start of the current wait for the app's first heartbeat
  uint32_t relaunches = 0;             // since the app last checked in
  bool stop_reported = false;          // the app's stop has been recorded as app_stopped
  std::optional<TickTimes> last_tick;  // the previous tick of the watchdog
};

// The state at start: the thresholds of `config`, the wait for the app beginning at `now_ms`,
// nothing else seen yet.
inline WatchState new_watch_state(const WatchdogConfig& config, int64_t now_ms) {
  WatchState watch;
  watch.silence_ms = config.silence_ms;
  watch.relaunch_every_ms = config.relaunch_every_ms;
  watch.start_grace_ms = config.start_grace_ms;
  watch.max_relaunches = config.max_relaunches;
  watch.absent_since_ms = now_ms;
  return watch;
}

}  // namespace selk::guardian
