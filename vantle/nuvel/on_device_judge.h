// The judge's on-device kind: the image classifier, and for the decision models their worker.
// Built on every settings reload; dropping it drops the worker (reset, then the channel closed), so
// a new judge never sees an answer meant for the old one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "vantle/nuvel/decision_model.h"
#include "vantle/nuvel/image_classifier.h"
#include "vantle/nuvel/nuvel_worker.h"

namespace selk::vantle {

struct OnDeviceJudge {
  ImageClassifierRef classifier;
  std::unique_ptr<NuvelWorker> worker;  // none for the image classifier alone
  std::string model;
};

// What the on-device judge is opened with. Tests replace the two openings, so that no ONNX
// Runtime is needed.
struct OnDeviceSetup {
  ImageModelSetup image;
  NuvelLoader* loader = nullptr;                              // null: the process's
  const base::Clock* clock = &base::SystemClock::instance();  // the worker's 60 s rule and timings
  std::function<base::Result<ImageClassifierRef>(const std::string& folder)>
      open_classifier;  // null: the files'
  std::function<NuvelOpen(const std::string& root, const std::string& model)>
      open_model;  // null: the loader's
};

// The decision model loaded by `loader`, as the worker runs it (each run under the model's lock).
NuvelOpen loader_nuvel_open(NuvelLoader& loader, std::string root, std::string model);

// The classifier from `root` (its error returned); then, unless `model` is the image classifier's
// own id, the worker started with a warm handle on whatever model the loader's cache still reaches.
[[nodiscard]] base::Result<OnDeviceJudge> open_on_device_judge(const std::string& root,
                                                               const std::string& model,
                                                               const OnDeviceSetup& setup = {});

}  // namespace selk::vantle
