// Clocks, injectable so that logic can be tested against a fake.
//
// Wall time is Unix epoch milliseconds in a signed 64-bit integer; a clock that reads before 1970
// gives 0. Monotonic time is milliseconds since an arbitrary start and never goes back.
// Both clocks may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace selk::base {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall time in Unix epoch milliseconds, never negative.
  virtual int64_t now_ms() const = 0;
  // Monotonic milliseconds; only differences mean anything.
  virtual int64_t monotonic_ms() const = 0;
};

// The system's clocks.
class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override;
  int64_t monotonic_ms() const override;
  // One shared instance, for callers that take no clock.
  static const SystemClock& instance();
};

// A clock that moves only when told; for tests. Both readings move together.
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

// Clamps a raw epoch reading in milliseconds: before 1970 becomes 0.
constexpr int64_t clamp_epoch_ms(int64_t raw) { return raw < 0 ? 0 : raw; }

}  // namespace selk::base
