#include "engine/ladder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/saturating.h"

namespace selk::engine {
namespace {

constexpr double kGraceFactor[] = {1.0, 2.0 / 3.0, 1.0 / 3.0};
constexpr double kOverrideCostFactor[] = {1.25, 1.5, 1.85};

size_t strictness_index(Strictness s) {
  size_t i = static_cast<size_t>(s);
  return i < 3 ? i : 0;
}

// Signal timestamps come from outside; a grace end near the limits of the type must not wrap.
using base::saturating_add;
using base::saturating_sub;

uint8_t target_rung(JudgeAction action) {
  switch (action) {
    case JudgeAction::kNudge:
      return kRungNudge;
    case JudgeAction::kCover:
      return kRungCover;
    case JudgeAction::kLock:
      return kRungLock;
    default:
      return kRungNothing;
  }
}

}  // namespace

std::string_view rung_label(uint8_t rung) { return label(from_rung(rung)); }

int64_t Escalator::effective_grace_ms() const {
  double scaled = std::round(static_cast<double>(base_ms_) * kGraceFactor[strictness_index(strictness_)]);
  if (std::isnan(scaled)) return kMinGraceMs;
  scaled = std::max(scaled, static_cast<double>(kMinGraceMs));
  // 2^63 is exactly representable; anything at or above it saturates.
  if (scaled >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(scaled);
}

LadderStep Escalator::decide(JudgeAction action, int64_t now_ms) {
  LadderStep step;
  uint8_t target = target_rung(action);
  if (target == kRungNothing) {
    bool was_intervening = current_rung_ != kRungNothing;
    consecutive_off_task_ = 0;
    current_rung_ = kRungNothing;
    last_judged_rung_ = kRungNothing;
    grace_until_ms_ = 0;
    step.reason = "Quiet.";
    step.applied = was_intervening;
    step.rung = kRungNothing;
    return step;
  }

  last_judged_rung_ = target;
  consecutive_off_task_ += 1;

  if (grace_until_ms_ > now_ms && target <= current_rung_) {
    int64_t left_s = saturating_sub(grace_until_ms_, now_ms) / 1000;
    step.reason = "Holding the current level (" + std::to_string(left_s) + "s left).";
    step.safe_close = current_rung_ == kRungLock;
    step.held_by_grace = true;
    step.rung = current_rung_;
    return step;
  }

  uint8_t previous = current_rung_;
  current_rung_ = target;
  grace_until_ms_ = saturating_add(now_ms, effective_grace_ms());
  switch (target) {
    case kRungNudge:
      step.reason = "Nudge.";
      break;
    case kRungCover:
      step.reason = previous <= kRungNudge ? "Cover." : "Cover again.";
      break;
    default:
      step.reason = "Lock.";
      break;
  }
  step.escalated = target > previous;
  step.applied = true;
  step.safe_close = action == JudgeAction::kLock;
  step.rung = target;
  return step;
}

LadderStep Escalator::hold_on_failure() const {
  LadderStep step;
  step.reason = "Holding the current level: the check failed.";
  step.safe_close = current_rung_ == kRungLock;
  step.rung = current_rung_;
  return step;
}

std::optional<LadderStep> Escalator::static_step(int64_t now_ms) {
  if (last_judged_rung_ == kRungNothing) return std::nullopt;
  uint8_t next = last_judged_rung_ >= kRungLock ? kRungLock : static_cast<uint8_t>(last_judged_rung_ + 1);
  if (next <= current_rung_) return std::nullopt;
  consecutive_off_task_ += 1;
  current_rung_ = next;
  grace_until_ms_ = saturating_add(now_ms, effective_grace_ms());
  LadderStep step;
  step.reason = "Screen unchanged since the last " + std::string(rung_label(last_judged_rung_)) +
                " \u2014 stepping up to " + std::string(rung_label(next)) + ".";
  step.escalated = true;
  step.applied = true;
  step.safe_close = next == kRungLock;
  step.rung = next;
  return step;
}

double Escalator::record_override(uint8_t rung, int64_t now_ms) {
  override_count_ += 1;
  double weight = static_cast<double>(override_count_) * 5.0 + static_cast<double>(rung) * 10.0;
  double cost = std::round(weight * kOverrideCostFactor[strictness_index(strictness_)]);
  grace_until_ms_ = saturating_add(now_ms, base_ms_);
  return cost;
}

}  // namespace selk::engine
