#include "vantle/runtime/local_model_hooks.h"

#include <utility>

namespace selk::vantle {

LocalModelHooks vantle_local_model_hooks(NuvelLoader* loader, ImageModelSetup image) {
  auto loader_of = [loader]() -> NuvelLoader& { return loader ? *loader : process_nuvel_loader(); };
  return LocalModelHooks(
      [loader_of](const std::string& data_dir, const std::string& model) -> base::Result<ModelHold> {
        SELK_ASSIGN_OR_RETURN(NuvelModelRef loaded, loader_of().load(data_dir, model));
        return ModelHold(std::move(loaded));
      },
      [loader_of](const std::string& data_dir, const std::string& model, const std::string& intention)
          -> base::Status { return nuvel_prepare_for_settings(loader_of(), data_dir, model, intention); },
      [loader_of, image = std::move(image)](const std::string& data_dir, const std::string& model)
          -> base::Status { return ensure_local_models(loader_of(), data_dir, model, image); });
}

}  // namespace selk::vantle
