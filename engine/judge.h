// The judge as the engine sees it: something that says what it is and judges one check.
//
// The app's judge implements this; the engine only calls it. `capabilities` is cheap and cannot fail.
// `judge` may take seconds (network calls), so the monitor calls it without holding its
// engine; an implementation must therefore allow both calls from any thread, one at a time or
// concurrently as it documents.
#pragma once

#include "base/result.h"
#include "engine/types.h"

namespace selk::engine {

class Judge {
 public:
  virtual ~Judge() = default;

  // The judge's label (used in the "judge:{label}:{n}frames" entry of a verdict's signals) and
  // whether it runs on the device (ai_tier 1) or remotely (ai_tier 2).
  virtual JudgeCapabilities capabilities() const = 0;

  // One judgement of one check. Of the answer the engine uses only `action`, `message` and `note`;
  // a failure is a `JudgeError` whose text is shown unchanged.
  [[nodiscard]] virtual base::Result<Judgment> judge(const JudgeRequest& request) = 0;
};

}  // namespace selk::engine
