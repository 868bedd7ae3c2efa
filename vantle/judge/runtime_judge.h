// The judge as the runtime holds it: the engine's judge, plus what the monitor and the status ask
// of it besides a decision. Whether it can judge now, the on-device decision model's worker when
// it runs one, and how its latest decision ended. The app's judge (vantle_judge.h) overrides all of
// them; a judge without a worker or a recorded outcome (tests') keeps the defaults, which say
// exactly that. Any thread, as the judge documents.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "engine/judge.h"
#include "vantle/records/chain_outcome.h"

namespace selk::vantle {

// The decision model's worker: its completed runs and the last run's milliseconds.
using WorkerCounts = std::pair<std::uint64_t, std::optional<std::uint64_t>>;

class RuntimeJudge : public engine::Judge {
 public:
  // Whether the judge can judge now (the monitor status's `judge_ready`).
  virtual bool ready() = 0;
  // How the judge's latest decision ended; none when it keeps no record (the monitor then reads
  // the outcome from the answer itself).
  virtual std::optional<ChainOutcome> snapshot() { return std::nullopt; }

  // Whether the judge runs the on-device decision model (and so has a worker).
  virtual bool runs_decision_model() { return false; }
  // Drops the worker's pending request and waiting result; nothing without a worker.
  virtual void reset_worker() {}
  // Whether a finished result is waiting to be taken; never without a worker.
  virtual bool result_pending() { return false; }
  // The worker's counts; (0, none) without a worker.
  virtual WorkerCounts worker_counts() { return {0, std::nullopt}; }
};

}  // namespace selk::vantle
