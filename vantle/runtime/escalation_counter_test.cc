#include "vantle/runtime/escalation_counter.h"

#include <gtest/gtest.h>

namespace selk::vantle {
namespace {

constexpr std::int64_t kMin = 60'000;
constexpr std::uint64_t kBase = 30'000;

// What one record gives: "none", "nudge", "cover" or the lock's length in seconds.
std::string outcome(const std::optional<Intervention>& i, std::int64_t now) {
  if (!i) return "none";
  if (std::holds_alternative<InterventionNudge>(*i)) return "nudge";
  if (std::holds_alternative<InterventionCover>(*i)) return "cover";
  if (const auto* lock = std::get_if<InterventionLock>(&*i))
    return std::to_string((lock->until_ms - now) / 1000) + "s";
  return "other";
}

struct Step {
  std::int64_t at_min;
  std::uint8_t rung;
  bool cover_showing;
  std::string expected;
};

void run(const std::vector<Step>& steps, EscalationCounter& counter) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::int64_t now = 1'700'000'000'000 + steps[i].at_min * kMin;
    EXPECT_EQ(outcome(counter.record(steps[i].rung, "Back to work", now, kBase, steps[i].cover_showing), now),
              steps[i].expected)
        << "step " << i << " at minute " << steps[i].at_min;
  }
}

TEST(EscalationCounter, LocksDoubleWithinTenMinutes) {
  EscalationCounter c;
  run({{0, 3, false, "30s"},
       {5, 3, false, "60s"},
       {10, 3, false, "120s"},
       {15, 3, false, "240s"},
       {20, 3, false, "480s"},
       {25, 3, false, "480s"},
       {30, 4, false, "480s"}},
      c);
  EXPECT_EQ(c.steps, 4u);
  run({{40, 3, false, "30s"}}, c);  // ten minutes after the previous lock
  EXPECT_EQ(c.steps, 1u);
}

TEST(EscalationCounter, CoversBecomeALock) {
  EscalationCounter within;
  run({{0, 2, false, "cover"}, {4, 2, false, "cover"}, {8, 2, false, "30s"}}, within);
  EXPECT_TRUE(within.cover_times.empty()) << "a lock starts the count of covers afresh";

  EscalationCounter spread;
  run({{0, 2, false, "cover"},
       {6, 2, false, "cover"},
       {12, 2, false, "cover"},
       {13, 2, true, "cover"},
       {14, 2, true, "cover"}},
      spread);
  EXPECT_EQ(spread.cover_times.size(), 2u) << "covers shown over a cover are not counted";
  EXPECT_FALSE(spread.last_lock_ms);
}

TEST(EscalationCounter, LowRungsChangeNothing) {
  EscalationCounter c;
  run({{0, 2, false, "cover"}, {1, 3, false, "30s"}, {2, 2, false, "cover"}}, c);
  const EscalationCounter before = c;
  run({{3, 0, false, "none"}, {3, 1, false, "nudge"}, {4, 0, true, "none"}}, c);
  EXPECT_EQ(c.cover_times, before.cover_times);
  EXPECT_EQ(c.steps, before.steps);
  EXPECT_EQ(c.last_lock_ms, before.last_lock_ms);
  auto nudge = c.record(1, "Look away", 0, kBase, false);
  ASSERT_TRUE(nudge);
  EXPECT_EQ(std::get<InterventionNudge>(*nudge).text, "Look away");
}

}  // namespace
}  // namespace selk::vantle
