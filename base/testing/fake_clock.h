// A clock that moves only when told, for tests: both readings move together, and the wall clock
// can also be set alone.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/clock.h"

namespace selk::base {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t start_ms = 1'700'000'000'000) : wall_(start_ms), mono_(0) {}
  int64_t now_ms() const override { return wall_.load(); }
  int64_t monotonic_ms() const override { return mono_.load(); }
  void advance_ms(int64_t delta) {
    wall_ += delta;
    mono_ += delta;
  }
  // Sets the wall clock alone (as a person changing the system time would).
  void set_wall_ms(int64_t wall) { wall_ = wall; }

 private:
  std::atomic<int64_t> wall_;
  std::atomic<int64_t> mono_;
};

}  // namespace selk::base
