// Inert collaborators for tests of the runtime alone: a judge factory whose judge has nothing to
// judge with, model steps that refuse and no preview encoder. The product gives the runtime its
// own (app/vantle_runtime.cc); these never reach it. Header-only, for tests and benchmarks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "engine/judge.h"
#include "vantle/judge/runtime_judge.h"
#include "vantle/runtime/judge_factory.h"
#include "vantle/runtime/local_model_hooks.h"
#include "vantle/runtime/vantle.h"

namespace selk::vantle {

// The judge with no decider and no language model: labelled "none", never ready, no worker and no
// recorded outcome; every decision fails with "the decider is not configured".
class UnconfiguredJudge final : public RuntimeJudge {
 public:
  engine::JudgeCapabilities capabilities() const override { return {"none", false}; }
  base::Result<engine::Judgment> judge(const engine::JudgeRequest&) override {
    return base::Error("the decider is not configured");
  }
  bool ready() override { return false; }
};

namespace testing_support {

// `UnconfiguredJudge` for every build and as the placeholder.
inline JudgeFactory inert_judge_factory() {
  return JudgeFactory([](const VantleConfig&,
                         const std::string&) -> JudgeHandle { return std::make_shared<UnconfiguredJudge>(); },
                      []() -> JudgeHandle { return std::make_shared<UnconfiguredJudge>(); });
}

// Model steps that each refuse with "on-device models are not part of this build yet".
inline LocalModelHooks refusing_local_model_hooks() {
  auto missing_load = [](const std::string&, const std::string&) -> base::Result<ModelHold> {
    return base::Error("on-device models are not part of this build yet");
  };
  auto missing = [](const std::string&, const std::string&) -> base::Status {
    return base::Error("on-device models are not part of this build yet");
  };
  auto missing_check = [](const std::string&, const std::string&, const std::string&) -> base::Status {
    return base::Error("on-device models are not part of this build yet");
  };
  return {missing_load, missing_check, missing};
}

// Those two and a preview encoder that encodes nothing (no preview frame is kept).
inline VantleServices inert_vantle_services() {
  auto nothing = [](const CapturedFrame&, std::uint32_t) -> std::optional<std::string> {
    return std::nullopt;
  };
  return {.judges = inert_judge_factory(),
          .local_models = refusing_local_model_hooks(),
          .encode_jpeg_base64 = PreviewEncoder(nothing)};
}

}  // namespace testing_support
}  // namespace selk::vantle
