#include "vantle/runtime/judge_factory.h"

#include <utility>

namespace selk::vantle {
namespace {

VantleJudge* vantle_judge(const JudgeHandle& handle) { return dynamic_cast<VantleJudge*>(handle.get()); }

NuvelWorker* worker_of(const JudgeHandle& handle) {
  VantleJudge* judge = vantle_judge(handle);
  OnDeviceJudge* on_device = judge ? judge->on_device() : nullptr;
  return on_device ? on_device->worker.get() : nullptr;
}

}  // namespace

JudgeFactory vantle_judge_factory(JudgeServices services) {
  JudgeFactory f;
  const JudgeContext context = services.context;
  f.build = [services = std::move(services)](const VantleConfig& config, const std::string& data_dir) -> JudgeHandle {
    return build_judge(config, data_dir, services);
  };
  f.placeholder = [context]() -> JudgeHandle { return judge_with_decider(nullptr, nullptr, context); };
  f.ready = [](const JudgeHandle& h) {
    VantleJudge* judge = vantle_judge(h);
    return judge && judge_ready(*judge);
  };
  f.reset_worker = [](const JudgeHandle& h) {
    if (NuvelWorker* w = worker_of(h)) nuvel_worker_reset(*w);
  };
  f.result_pending = [](const JudgeHandle& h) {
    NuvelWorker* w = worker_of(h);
    return w && nuvel_worker_pending(*w);
  };
  f.runs_decision_model = [](const JudgeHandle& h) { return worker_of(h) != nullptr; };
  f.worker_counts = [](const JudgeHandle& h) {
    NuvelWorker* w = worker_of(h);
    return w ? nuvel_worker_peek(*w) : std::pair<uint64_t, std::optional<uint64_t>>{0, std::nullopt};
  };
  f.snapshot = [](const JudgeHandle& h) {
    VantleJudge* judge = vantle_judge(h);
    return judge ? judge_status_snapshot(*judge) : ChainOutcome{};
  };
  return f;
}

bool same_judge_settings(const VantleConfig& a, const VantleConfig& b) {
  auto delivered = [](const VantleConfig& c) { return c.cloud_policy && c.cloud_policy->decider_delivered; };
  return a.decider == b.decider && a.llm == b.llm && a.llm_mode == b.llm_mode && a.allow_message == b.allow_message &&
         a.seat == b.seat && delivered(a) == delivered(b);
}

}  // namespace selk::vantle
