// The escalation ladder: which rung of the intervention ladder is in force (0 nothing, 1 nudge,
// 2 cover, 3 lock) and for how long it holds.
//
// Every concluded verdict goes through `decide`; a screen that stayed unchanged after an intervention
// goes through `static_step`; an override by the person goes through `record_override`. A rung, once
// set, holds for a grace time scaled by the pact's strictness, so that judgements of the same or a
// lower level within it do not make the screen flicker; a higher rung is never held back.
//
// The escalator reads no clock: every time comes from the caller. Times far from the present are
// handled without overflow (sums and differences saturate). It is plain state owned by one engine
// and used under that engine's lock; it never fails.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/pact.h"
#include "engine/types.h"

namespace selk::engine {

// The grace time never drops below this, whatever the base and the strictness.
inline constexpr int64_t kMinGraceMs = 5000;

class Escalator {
 public:
  Escalator(int64_t base_ms, Strictness strictness) : base_ms_(base_ms), strictness_(strictness) {}

  // base_ms × the strictness's grace factor (1, 2/3, 1/3), rounded half away from zero, at least
  // kMinGraceMs.
  int64_t effective_grace_ms() const;

  // The ladder's step for a concluded verdict's action at `now_ms`: none and message clear the
  // ladder ("Quiet."); nudge, cover and lock aim at rungs 1, 2 and 3 and either hold the current
  // rung while the grace runs ("Holding the current level (80s left).") or step to the target.
  LadderStep decide(JudgeAction action, int64_t now_ms);

  // The step for a check whose judge failed: nothing is known about the screen, so the ladder
  // holds where it stands (rung, off-task count, last judged rung and grace unchanged) and nothing
  // is applied. Reason "Holding the current level: the check failed.".
  LadderStep hold_on_failure() const;

  // The step for a screen that did not change: one rung above the last judged one, once; nothing
  // when that is not above the current rung or nothing was judged. Ignores the grace time.
  std::optional<LadderStep> static_step(int64_t now_ms);

  // Counts an override of rung `rung` and restarts the grace from `now_ms` with the unscaled base;
  // the rung in force is kept. Gives the override's cost: (count × 5 + rung × 10) × 1.25, 1.5 or
  // 1.85 by strictness, rounded half away from zero.
  double record_override(uint8_t rung, int64_t now_ms);

  uint8_t current_rung() const { return current_rung_; }
  uint8_t last_judged_rung() const { return last_judged_rung_; }
  int64_t grace_until_ms() const { return grace_until_ms_; }
  uint32_t consecutive_off_task() const { return consecutive_off_task_; }
  uint32_t override_count() const { return override_count_; }
  int64_t base_ms() const { return base_ms_; }
  Strictness strictness() const { return strictness_; }

 private:
  int64_t grace_until_ms_ = 0;
  uint32_t consecutive_off_task_ = 0;
  uint32_t override_count_ = 0;
  uint8_t current_rung_ = kRungNothing;
  uint8_t last_judged_rung_ = kRungNothing;
  int64_t base_ms_;
  Strictness strictness_;
};

// "nudge", "cover" or "lock" for rungs 1, 2 and 3 (3 for anything above); "none" for 0.
std::string_view rung_label(uint8_t rung);

}  // namespace selk::engine
