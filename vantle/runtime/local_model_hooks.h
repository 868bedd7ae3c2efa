// The on-device model operations a settings change needs before it relies on them: load a
// decision model, check that the guideline fits it, and make sure the model files (and the image
// classifier) are in place. They belong to the on-device judge (`vantle_local_model_hooks`); the
// runtime reaches them through these hooks, which the app must give it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/result.h"
#include "vantle/nuvel/decision_model.h"
#include "vantle/nuvel/image_classifier.h"

namespace selk::vantle {

// A loaded model kept alive while it is held: a settings change holds the decision model it
// loaded until the change has ended, so its later steps and the new judge find it loaded.
using ModelHold = std::shared_ptr<void>;

// All three must be given: the hooks have no empty form.
struct LocalModelHooks {
  using Load = std::function<base::Result<ModelHold>(const std::string& data_dir, const std::string& model)>;
  using Prepare = std::function<base::Status(const std::string& data_dir, const std::string& model,
                                             const std::string& intention)>;
  using Ensure = std::function<base::Status(const std::string& data_dir, const std::string& model)>;

  LocalModelHooks(Load nuvel_load, Prepare nuvel_prepare_for_settings, Ensure ensure_local_models)
      : nuvel_load(std::move(nuvel_load)),
        nuvel_prepare_for_settings(std::move(nuvel_prepare_for_settings)),
        ensure_local_models(std::move(ensure_local_models)) {}

  Load nuvel_load;
  Prepare nuvel_prepare_for_settings;
  Ensure ensure_local_models;
};

// The loads, the guideline check and the local models' check of a settings change, on `loader`
// (null: the process's) with the image classifier's `image` setup.
LocalModelHooks vantle_local_model_hooks(NuvelLoader* loader = nullptr, ImageModelSetup image = {});

}  // namespace selk::vantle
