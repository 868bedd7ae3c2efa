#include "vantle/runtime/escalation_counter.h"

#include <algorithm>

namespace selk::vantle {

std::optional<Intervention> EscalationCounter::record(std::uint8_t rung, const std::string& text,
                                                      std::int64_t now_ms, std::uint64_t base_ms,
                                                      bool cover_showing) {
  if (rung == 0) return std::nullopt;
  if (rung == 1) return InterventionNudge{text};
  if (rung == 2) {
    if (cover_showing) return InterventionCover{text};
    while (!cover_times.empty() && now_ms - cover_times.front() >= kEscalationWindowMs)
      cover_times.pop_front();
    cover_times.push_back(now_ms);
    if (cover_times.size() > 2) return lock(text, now_ms, base_ms);
    return InterventionCover{text};
  }
  return lock(text, now_ms, base_ms);
}

Intervention EscalationCounter::lock(const std::string& text, std::int64_t now_ms, std::uint64_t base_ms) {
  const bool recent = last_lock_ms && now_ms - *last_lock_ms < kEscalationWindowMs;
  const std::uint32_t step = recent ? std::min(steps, kMaxLockSteps) : 0;
  steps = std::min((recent ? steps : 0) + 1, kMaxLockSteps);
  last_lock_ms = now_ms;
  cover_times.clear();
  // Bases up to a day keep 16 × base far inside 64 bits; the tick passes at most 600 s.
  const std::uint64_t base = std::min<std::uint64_t>(base_ms, 86'400'000);
  const std::uint64_t length = std::min(base << step, 16 * base);
  return InterventionLock{text, now_ms + static_cast<std::int64_t>(length)};
}

}  // namespace selk::vantle
