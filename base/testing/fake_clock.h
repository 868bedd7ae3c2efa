// A clock that moves only when told, for tests: both readings move together, and the wall clock
// can also be set alone. A sleep moves both readings on by the time asked and returns at once;
// a clock told to `wait_in_real_time` stays still and its sleeps really pass (for loops that only a
// stop ends). Either way the sleep is counted and then the test's `on_sleep` runs, on the
// sleeping thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

#include "base/clock.h"

namespace selk::base {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t start_ms = 1'700'000'000'000) : wall_(start_ms), mono_(0) {}
  int64_t now_ms() const override { return wall_.load(); }
  int64_t monotonic_ms() const override { return mono_.load(); }
  void sleep_ms(int64_t ms) const override {
    if (real_time_) {
      if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else {
      move_on(ms);
    }
    ++sleeps_;
    if (on_sleep_) on_sleep_(ms);
  }
  void advance_ms(int64_t delta) { move_on(delta); }
  // Sets the wall clock alone (as a person changing the system time would).
  void set_wall_ms(int64_t wall) { wall_ = wall; }

  // The sleeps so far.
  int sleeps() const { return sleeps_.load(); }
  // These two before the clock is handed to a thread that sleeps on it.
  void on_sleep(std::function<void(int64_t ms)> hook) { on_sleep_ = std::move(hook); }
  void wait_in_real_time() { real_time_ = true; }

 private:
  void move_on(int64_t delta) const {
    wall_ += delta;
    mono_ += delta;
  }

  // Mutable: a sleep, which a reader of the clock may do, moves it.
  mutable std::atomic<int64_t> wall_;
  mutable std::atomic<int64_t> mono_;
  mutable std::atomic<int> sleeps_{0};
  bool real_time_ = false;
  std::function<void(int64_t ms)> on_sleep_;
};

}  // namespace selk::base
