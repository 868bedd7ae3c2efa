// The app's judge as the runtime holds it: the runtime's judge factory and its on-device model
// operations, made from the judge of this folder and the on-device models.
#pragma once

#include "vantle/judge/vantle_judge.h"
#include "vantle/runtime/judge_factory.h"
#include "vantle/runtime/local_model_hooks.h"

namespace selk::vantle {

// `build_judge` on every reload and `judge_with_decider` with neither client as the placeholder;
// the worker operations reach the decision model's worker of an on-device judge.
JudgeFactory vantle_judge_factory(JudgeServices services = {});

// The loads, the guideline check and the local models' check of a settings change, on `loader`
// (null: the process's) with the image classifier's `image` setup.
LocalModelHooks vantle_local_model_hooks(NuvelLoader* loader = nullptr, ImageModelSetup image = {});

}  // namespace selk::vantle
