#include "vantle/nuvel/on_device_judge.h"

#include <utility>

namespace selk::vantle {
namespace {

class LoadedRunner final : public NuvelRunner {
 public:
  explicit LoadedRunner(NuvelModelRef model) : model_(std::move(model)) {}
  base::Result<engine::Judgment> decide(std::string_view page, std::string_view rule) override {
    auto held = model_->lock();
    if (held.poisoned()) return base::Error(std::string(kNuvelModelError));
    return nuvel_decide(*held, page, rule);
  }

 private:
  NuvelModelRef model_;
};

}  // namespace

NuvelOpen loader_nuvel_open(NuvelLoader& loader, std::string root, std::string model) {
  return [&loader, root = std::move(root),
          model = std::move(model)]() -> base::Result<std::shared_ptr<NuvelRunner>> {
    SELK_ASSIGN_OR_RETURN(NuvelModelRef loaded, loader.load(root, model));
    return std::shared_ptr<NuvelRunner>(std::make_shared<LoadedRunner>(std::move(loaded)));
  };
}

base::Result<OnDeviceJudge> open_on_device_judge(const std::string& root, const std::string& model,
                                                 const OnDeviceSetup& setup) {
  OnDeviceJudge judge;
  judge.model = model;
  SELK_ASSIGN_OR_RETURN(judge.classifier, setup.open_classifier ? setup.open_classifier(root)
                                                                : open_image_classifier(root, setup.image));
  if (model == kImageModelId) return judge;
  NuvelLoader& loader = setup.loader ? *setup.loader : process_nuvel_loader();
  std::shared_ptr<void> warm = loader.cached_model();
  NuvelOpen open = setup.open_model ? setup.open_model(root, model) : loader_nuvel_open(loader, root, model);
  SELK_ASSIGN_OR_RETURN(judge.worker, start_nuvel_worker(std::move(open), std::move(warm), *setup.clock));
  return judge;
}

}  // namespace selk::vantle
