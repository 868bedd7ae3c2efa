// The on-device model operations a settings change needs before it relies on them: load a
// decision model, check that the guideline fits it, and make sure the model files (and the image
// classifier) are in place. They belong to the on-device judge (vantle/judge/runtime_judges.h); the
// runtime reaches them through these hooks, whose defaults refuse.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"

namespace selk::vantle {

struct LocalModelHooks {
  std::function<base::Status(const std::string& data_dir, const std::string& model)> nuvel_load;
  std::function<base::Status(const std::string& data_dir, const std::string& model, const std::string& intention)>
      nuvel_prepare_for_settings;
  std::function<base::Status(const std::string& data_dir, const std::string& model)> ensure_local_models;
};

LocalModelHooks default_local_model_hooks();

}  // namespace selk::vantle
