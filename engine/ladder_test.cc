#include "engine/ladder.h"

#include <gtest/gtest.h>

#include <limits>

namespace selk::engine {
namespace {

constexpr int64_t kT = 1'700'000'000'000;

LadderStep step_of(std::string reason, uint8_t rung, bool escalated, bool applied, bool safe_close = false,
                   bool held = false) {
  LadderStep s;
  s.reason = std::move(reason);
  s.rung = rung;
  s.escalated = escalated;
  s.applied = applied;
  s.safe_close = safe_close;
  s.held_by_grace = held;
  return s;
}

TEST(EscalatorTest, GraceByStrictness) {
  struct Case {
    int64_t base_ms;
    Strictness strictness;
    int64_t grace_ms;
  };
  const Case cases[] = {
      {90000, Strictness::kGentle, 90000},
      {90000, Strictness::kFirm, 60000},
      {90000, Strictness::kStrict, 30000},
      {6000, Strictness::kStrict, 5000},
      {0, Strictness::kGentle, 5000},
      {-90000, Strictness::kFirm, 5000},
      {std::numeric_limits<int64_t>::max(), Strictness::kGentle, std::numeric_limits<int64_t>::max()},
      {15001, Strictness::kStrict, 5000},
      {15003, Strictness::kStrict, 5001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Escalator(c.base_ms, c.strictness).effective_grace_ms(), c.grace_ms)
        << c.base_ms << " " << label(c.strictness);
  }
}

TEST(EscalatorTest, NudgeHoldThenHigherRungBreaksThrough) {
  Escalator e(90000, Strictness::kGentle);
  EXPECT_EQ(e.decide(JudgeAction::kNudge, kT), step_of("Nudge.", 1, true, true));
  EXPECT_EQ(e.grace_until_ms(), kT + 90000);
  EXPECT_EQ(e.consecutive_off_task(), 1u);

  EXPECT_EQ(e.decide(JudgeAction::kNudge, kT + 10000),
            step_of("Holding the current level (80s left).", 1, false, false, false, true));
  EXPECT_EQ(e.consecutive_off_task(), 2u);
  EXPECT_EQ(e.grace_until_ms(), kT + 90000);
  // Whole seconds left, rounded down.
  EXPECT_EQ(e.decide(JudgeAction::kNudge, kT + 89001).reason, "Holding the current level (0s left).");

  EXPECT_EQ(e.decide(JudgeAction::kCover, kT + 20000), step_of("Cover.", 2, true, true));
  EXPECT_EQ(e.grace_until_ms(), kT + 110000);
  EXPECT_EQ(e.consecutive_off_task(), 4u);
}

TEST(EscalatorTest, StepsAfterTheGrace) {
  struct Case {
    JudgeAction first;
    JudgeAction second;
    LadderStep expected;
  };
  const Case cases[] = {
      {JudgeAction::kCover, JudgeAction::kCover, step_of("Cover again.", 2, false, true)},
      {JudgeAction::kCover, JudgeAction::kNudge, step_of("Nudge.", 1, false, true)},
      {JudgeAction::kLock, JudgeAction::kCover, step_of("Cover again.", 2, false, true)},
      {JudgeAction::kLock, JudgeAction::kLock, step_of("Lock.", 3, false, true, true)},
      {JudgeAction::kNudge, JudgeAction::kCover, step_of("Cover.", 2, true, true)},
      {JudgeAction::kNudge, JudgeAction::kLock, step_of("Lock.", 3, true, true, true)},
  };
  for (const Case& c : cases) {
    Escalator e(90000, Strictness::kGentle);
    e.decide(c.first, kT);
    // The grace ends at kT + 90000 and holds only while it is later than now.
    EXPECT_EQ(e.decide(c.second, kT + 90000), c.expected) << label(c.first) << " then " << label(c.second);
  }
}

TEST(EscalatorTest, LockIsSafeCloseAlsoWhenHeld) {
  Escalator e(90000, Strictness::kStrict);
  EXPECT_EQ(e.decide(JudgeAction::kLock, kT), step_of("Lock.", 3, true, true, true));
  EXPECT_EQ(e.decide(JudgeAction::kNudge, kT + 1000),
            step_of("Holding the current level (29s left).", 3, false, false, true, true));
  EXPECT_EQ(e.decide(JudgeAction::kLock, kT + 2000),
            step_of("Holding the current level (28s left).", 3, false, false, true, true));
}

TEST(EscalatorTest, QuietAnswers) {
  for (JudgeAction quiet : {JudgeAction::kNone, JudgeAction::kMessage}) {
    Escalator e(90000, Strictness::kGentle);
    EXPECT_EQ(e.decide(quiet, kT), step_of("Quiet.", 0, false, false));
    e.decide(JudgeAction::kCover, kT);
    e.decide(JudgeAction::kNudge, kT + 1);
    EXPECT_EQ(e.consecutive_off_task(), 2u);
    EXPECT_EQ(e.decide(quiet, kT + 2), step_of("Quiet.", 0, false, true));
    EXPECT_EQ(e.consecutive_off_task(), 0u);
    EXPECT_EQ(e.current_rung(), 0);
    EXPECT_EQ(e.last_judged_rung(), 0);
    EXPECT_EQ(e.grace_until_ms(), 0);
    // Nothing judged since the quiet answer: the unchanged screen climbs nowhere.
    EXPECT_EQ(e.static_step(kT + 3), std::nullopt);
  }
}

TEST(EscalatorTest, StaticStepClimbsOneRungAboveTheLastJudged) {
  Escalator e(90000, Strictness::kFirm);
  EXPECT_EQ(e.static_step(kT), std::nullopt);
  e.decide(JudgeAction::kNudge, kT);
  EXPECT_EQ(e.static_step(kT + 5000),
            step_of("Screen unchanged since the last nudge \u2014 stepping up to cover.", 2, true, true));
  EXPECT_EQ(e.grace_until_ms(), kT + 65000);
  EXPECT_EQ(e.consecutive_off_task(), 2u);
  EXPECT_EQ(e.static_step(kT + 6000), std::nullopt);
  EXPECT_EQ(e.consecutive_off_task(), 2u);

  // A judged cover within the grace is held, but it is the last judged rung now.
  EXPECT_TRUE(e.decide(JudgeAction::kCover, kT + 7000).held_by_grace);
  EXPECT_EQ(
      e.static_step(kT + 8000),
      step_of("Screen unchanged since the last cover \u2014 stepping up to lock.", 3, true, true, true));
  EXPECT_EQ(e.static_step(kT + 9000), std::nullopt);

  Escalator locked(90000, Strictness::kFirm);
  locked.decide(JudgeAction::kLock, kT);
  EXPECT_EQ(locked.static_step(kT + 1000), std::nullopt);
}

TEST(EscalatorTest, OverrideCosts) {
  struct Case {
    Strictness strictness;
    uint8_t rung;
    int overrides;
    double cost;  // of the last override
  };
  const Case cases[] = {
      {Strictness::kGentle, 1, 1, 19},      // (5 + 10) × 1.25 = 18.75
      {Strictness::kStrict, 3, 1, 65},      // (5 + 30) × 1.85 = 64.75
      {Strictness::kFirm, 2, 1, 38},        // (5 + 20) × 1.5 = 37.5, away from zero
      {Strictness::kFirm, 2, 2, 45},        // (10 + 20) × 1.5
      {Strictness::kGentle, 0, 2, 13},      // 10 × 1.25 = 12.5
      {Strictness::kStrict, 255, 1, 4727},  // (5 + 2550) × 1.85 = 4726.75
  };
  for (const Case& c : cases) {
    Escalator e(90000, c.strictness);
    e.decide(JudgeAction::kCover, kT);
    double cost = 0;
    for (int i = 0; i < c.overrides; ++i) cost = e.record_override(c.rung, kT + 1000);
    EXPECT_EQ(cost, c.cost) << label(c.strictness) << " rung " << int(c.rung) << " #" << c.overrides;
    EXPECT_EQ(e.override_count(), static_cast<uint32_t>(c.overrides));
    // The unscaled base, whatever the strictness; the rung stays.
    EXPECT_EQ(e.grace_until_ms(), kT + 1000 + 90000);
    EXPECT_EQ(e.current_rung(), 2);
    EXPECT_EQ(e.consecutive_off_task(), 1u);
  }
}

TEST(EscalatorTest, TimesAtTheLimitsDoNotWrap) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  Escalator e(90000, Strictness::kGentle);
  e.decide(JudgeAction::kNudge, kMax - 10);
  EXPECT_EQ(e.grace_until_ms(), kMax);
  LadderStep held = e.decide(JudgeAction::kNudge, kMin);
  EXPECT_TRUE(held.held_by_grace);
  EXPECT_EQ(held.reason, "Holding the current level (9223372036854775s left).");
}

}  // namespace
}  // namespace selk::engine
