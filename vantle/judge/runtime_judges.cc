#include "vantle/judge/runtime_judges.h"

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

LocalModelHooks vantle_local_model_hooks(NuvelLoader* loader, ImageModelSetup image) {
  auto loader_of = [loader]() -> NuvelLoader& { return loader ? *loader : process_nuvel_loader(); };
  LocalModelHooks hooks;
  hooks.nuvel_load = [loader_of](const std::string& data_dir, const std::string& model) -> base::Status {
    SELK_TRY(loader_of().load(data_dir, model));
    return base::ok_status();
  };
  hooks.nuvel_prepare_for_settings = [loader_of](const std::string& data_dir, const std::string& model,
                                                 const std::string& intention) -> base::Status {
    return nuvel_prepare_for_settings(loader_of(), data_dir, model, intention);
  };
  hooks.ensure_local_models = [loader_of, image = std::move(image)](const std::string& data_dir,
                                                                    const std::string& model) -> base::Status {
    return ensure_local_models(loader_of(), data_dir, model, image);
  };
  return hooks;
}

}  // namespace selk::vantle
