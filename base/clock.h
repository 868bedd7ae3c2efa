// Clocks, injectable so that logic can be tested against a fake (base/testing/fake_clock.h).
//
// Wall time is Unix epoch milliseconds in a signed 64-bit integer; a clock that reads before 1970
// gives 0. Monotonic time is milliseconds since an arbitrary start and never goes back. A loop
// that waits between its looks sleeps on the clock it reads, so that a fake clock makes the waits
// take no time. Every member may be called from any thread.
#pragma once

#include <cstdint>

namespace selk::base {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall time in Unix epoch milliseconds, never negative.
  virtual int64_t now_ms() const = 0;
  // Monotonic milliseconds; only differences mean anything.
  virtual int64_t monotonic_ms() const = 0;
  // Blocks the calling thread for `ms` milliseconds (not at all for 0 or less).
  virtual void sleep_ms(int64_t ms) const = 0;
};

// The system's clocks.
class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override;
  int64_t monotonic_ms() const override;
  void sleep_ms(int64_t ms) const override;
  // One shared instance, for callers that take no clock.
  static const SystemClock& instance();
};

// Clamps a raw epoch reading in milliseconds: before 1970 becomes 0.
constexpr int64_t clamp_epoch_ms(int64_t raw) { return raw < 0 ? 0 : raw; }

}  // namespace selk::base
