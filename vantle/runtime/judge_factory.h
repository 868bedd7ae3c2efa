// How the runtime gets its judge. The settings decide which judge answers (a remote decision
// model, the on-device models, or none); the runtime only holds the result. The factory is the
// seam between the two: `build` makes the judge for a settings record on every reload, and
// `placeholder` the judge used before the first reload and when the judge slot cannot be read.
//
// The app gives the runtime its own judge (`vantle_judge_factory`); tests of the runtime alone
// take the inert factory of vantle/runtime/testing. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/judge.h"
#include "vantle/records/chain_outcome.h"
#include "vantle/config/vantle_config.h"
#include "vantle/judge/vantle_judge.h"

namespace selk::vantle {

using JudgeHandle = std::shared_ptr<engine::Judge>;

// The judge with no decider and no language model: labelled "none", every decision fails with
// "the decider is not configured".
class UnconfiguredJudge final : public engine::Judge {
 public:
  engine::JudgeCapabilities capabilities() const override { return {"none", false}; }
  base::Result<engine::Judgment> judge(const engine::JudgeRequest&) override {
    return base::Error("the decider is not configured");
  }
};

struct JudgeFactory {
  // The judge for these settings and the app-data folder. Never null; never fails (a judge that
  // cannot be built is one that says why when asked).
  std::function<JudgeHandle(const VantleConfig& config, const std::string& data_dir)> build;
  // The judge with neither client.
  std::function<JudgeHandle()> placeholder;
  // Whether the judge can judge now (the monitor status's `judge_ready`).
  std::function<bool(const JudgeHandle&)> ready;
  // For a judge running the on-device decision model: drops its pending request and waiting
  // result; whether a finished result is waiting. Other judges: nothing, false.
  std::function<void(const JudgeHandle&)> reset_worker;
  std::function<bool(const JudgeHandle&)> result_pending;
  // Whether the judge runs the on-device decision model; its worker's completed runs and the last
  // run's milliseconds.
  std::function<bool(const JudgeHandle&)> runs_decision_model;
  std::function<std::pair<std::uint64_t, std::optional<std::uint64_t>>(const JudgeHandle&)> worker_counts;
  // How the judge's latest decision ended. Empty: the monitor derives it from the answer itself.
  std::function<ChainOutcome(const JudgeHandle&)> snapshot;
};

// Whether two settings records build the same judge: equal in everything `build_judge` reads (the
// decider, the language model and its mode, `allow_message`, the seat, and whether the household
// delivered the decider).
bool same_judge_settings(const VantleConfig& a, const VantleConfig& b);

// The app's judge: `build_judge` on every reload, `judge_with_decider` with neither client as the
// placeholder; the worker operations reach the decision model's worker of an on-device judge.
JudgeFactory vantle_judge_factory(JudgeServices services = {});

}  // namespace selk::vantle
