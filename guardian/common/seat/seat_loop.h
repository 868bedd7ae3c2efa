// The seat thread's pacing: a round 5 s after the start, then one every `interval_ms` from the start
// of the previous round, looked at in 500 ms steps, and one at once when `seat_round_now` is set.
// The state lock is held only for a round's snapshot and for applying its results; the backend
// calls run without it, so pipe requests and the ticker go on meanwhile.
//
// Thread: seat_loop is the body of the seat thread; it returns when a stop flag is set (seen
// before every pause, so a round under way is finished and applied first) or when the state lock
// is found poisoned (results taken under a lock found poisoned are dropped).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "guardian/common/seat/convex_transport.h"
#include "guardian/common/seat/seat_round.h"
#include "guardian/common/state/guardian_state.h"

namespace selk::guardian {

inline constexpr int64_t kSeatFirstRoundMs = 5'000;
inline constexpr int64_t kSeatPollMs = 500;

struct SeatLoop {
  std::shared_ptr<GuardianCell> state;
  std::shared_ptr<ConvexTransport> transport;
  std::shared_ptr<SealRunner> seal;
  int64_t interval_ms = 60'000;
  const base::Clock* clock = &base::SystemClock::instance();  // also sleeps the pause between two looks
};

// Runs until `stop_flag` or `stop_requested` is set, or the state lock is poisoned.
void seat_loop(const SeatLoop& loop, const std::atomic<bool>& stop_flag,
               const std::atomic<bool>& stop_requested);

}  // namespace selk::guardian
