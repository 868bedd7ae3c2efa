// Turns the ladder's rung into the intervention to show, with the monitor's own escalation on top:
// covers that keep coming back within ten minutes become a lock, and locks that follow each other
// within ten minutes last longer, doubling up to sixteen times the base. Kept by the monitor thread
// for one monitoring run; never saved.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "vantle/records/intervention.h"

namespace selk::vantle {

inline constexpr std::int64_t kEscalationWindowMs = 600'000;
inline constexpr std::uint32_t kMaxLockSteps = 4;

struct EscalationCounter {
  std::optional<std::int64_t> last_lock_ms;
  std::deque<std::int64_t> cover_times;  // covers that counted, oldest first
  std::uint32_t steps = 0;               // locks in a row, 0 to 4

  // Rung 0: nothing (and nothing changes); 1: a nudge; 2: a cover, or a lock when this is the third
  // counted cover within ten minutes (a cover while one shows is shown but not counted); 3 or more:
  // a lock. A lock lasts `base_ms` × 2^step, step 0 unless the last lock was under ten minutes ago.
  std::optional<Intervention> record(std::uint8_t rung, const std::string& text, std::int64_t now_ms,
                                     std::uint64_t base_ms, bool cover_showing);

 private:
  Intervention lock(const std::string& text, std::int64_t now_ms, std::uint64_t base_ms);
};

}  // namespace selk::vantle
