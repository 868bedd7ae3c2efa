#include "guardian/common/seat/seat_loop.h"

#include <optional>

namespace selk::guardian {

void seat_loop(const SeatLoop& loop, const std::atomic<bool>& stop_flag,
               const std::atomic<bool>& stop_requested) {
  auto now = [&] { return base::clamp_epoch_ms(loop.clock->now_ms()); };
  int64_t due = now() + kSeatFirstRoundMs;
  while (!stop_flag.load() && !stop_requested.load()) {
    loop.clock->sleep_ms(kSeatPollMs);
    const int64_t looked = now();
    std::optional<SeatSnapshot> snapshot;
    {
      auto locked = loop.state->lock();
      if (locked.poisoned()) return;
      if (looked < due && !locked->seat_round_now) continue;
      snapshot = seat_snapshot(*locked, looked);
    }
    due = looked + loop.interval_ms;
    if (!snapshot) continue;
    SeatResults results = seat_exchange(*snapshot, *loop.transport);
    auto locked = loop.state->lock();
    if (locked.poisoned()) return;
    apply_seat_results(*locked, *snapshot, results, now(), *loop.seal);
  }
}

}  // namespace selk::guardian
