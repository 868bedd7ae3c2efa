#include "vantle/runtime/judge_factory.h"

#include <utility>

#include "vantle/config/vantle_config.h"
#include "vantle/judge/vantle_judge.h"

namespace selk::vantle {

JudgeFactory vantle_judge_factory() { return vantle_judge_factory(JudgeServices{}); }

JudgeFactory vantle_judge_factory(const JudgeServices& services) {
  const JudgeContext context = services.context;
  return JudgeFactory(
      [services](const VantleConfig& config, const std::string& data_dir) -> JudgeHandle {
        return build_judge(config, data_dir, services);
      },
      [context]() -> JudgeHandle { return judge_with_decider(nullptr, nullptr, context); });
}

bool same_judge_settings(const VantleConfig& a, const VantleConfig& b) {
  auto delivered = [](const VantleConfig& c) { return c.cloud_policy && c.cloud_policy->decider_delivered; };
  return a.decider == b.decider && a.llm == b.llm && a.llm_mode == b.llm_mode &&
         a.allow_message == b.allow_message && a.seat == b.seat && delivered(a) == delivered(b);
}

}  // namespace selk::vantle
