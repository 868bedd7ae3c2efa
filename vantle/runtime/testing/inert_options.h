// Inert collaborators for tests of the runtime alone: a judge factory whose judge has nothing to
// judge with, model steps that refuse and no preview encoder. The product gives the runtime its
// own (app/vantle_runtime.cc); these never reach it. Header-only, for tests and benchmarks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vantle/runtime/judge_factory.h"
#include "vantle/runtime/local_model_hooks.h"
#include "vantle/runtime/vantle.h"

namespace selk::vantle::testing_support {

// `UnconfiguredJudge` for every build and as the placeholder; never ready; no decision-model worker.
// Model steps that each refuse with "on-device models are not part of this build yet". And the
// options of the system's clock and sleeps with these and a preview encoder that encodes nothing
// (no preview frame is kept).
inline JudgeFactory inert_judge_factory() {
  return {[](const VantleConfig&, const std::string&) -> JudgeHandle { return std::make_shared<UnconfiguredJudge>(); },
          []() -> JudgeHandle { return std::make_shared<UnconfiguredJudge>(); },
          // Neither a decider client nor a language model: nothing can judge.
          [](const JudgeHandle&) { return false; }, [](const JudgeHandle&) {},
          [](const JudgeHandle&) { return false; }, [](const JudgeHandle&) { return false; },
          [](const JudgeHandle&) { return std::pair<std::uint64_t, std::optional<std::uint64_t>>{0, std::nullopt}; },
          nullptr};
}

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

inline VantleOptions inert_vantle_options() {
  VantleOptions options;
  options.judges = inert_judge_factory();
  options.local_models = refusing_local_model_hooks();
  options.encode_jpeg_base64 = [](const CapturedFrame&, std::uint32_t) -> std::optional<std::string> {
    return std::nullopt;
  };
  return options;
}

}  // namespace selk::vantle::testing_support
