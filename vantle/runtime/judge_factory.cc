#include "vantle/runtime/judge_factory.h"

namespace selk::vantle {

JudgeFactory default_judge_factory() {
  return {[](const VantleConfig&, const std::string&) -> JudgeHandle { return std::make_shared<UnconfiguredJudge>(); },
          []() -> JudgeHandle { return std::make_shared<UnconfiguredJudge>(); },
          // Neither a decider client nor a language model: nothing can judge.
          [](const JudgeHandle&) { return false; }, [](const JudgeHandle&) {},
          [](const JudgeHandle&) { return false; }, [](const JudgeHandle&) { return false; },
          [](const JudgeHandle&) { return std::pair<std::uint64_t, std::optional<std::uint64_t>>{0, std::nullopt}; },
          nullptr};
}

}  // namespace selk::vantle
