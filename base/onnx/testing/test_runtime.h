// Where test programs find ONNX Runtime and the test models (see selk_use_onnxruntime in
// base/onnx/CMakeLists.txt). For tests only.
#pragma once

#include <string>

#include "base/onnx/onnx.h"
#include "base/path.h"

namespace selk::base::onnx::testing {

inline std::string runtime_path() {
  const std::string configured = SELK_ONNXRUNTIME_LIBRARY;
  return configured.empty() ? default_runtime_path() : configured;
}

inline std::string test_model(const std::string& name) { return join_path(SELK_TEST_MODELS_DIR, name); }

}  // namespace selk::base::onnx::testing
