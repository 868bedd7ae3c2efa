#include "base/onnx/ort_path.h"

namespace selk::base::onnx {

const char kRuntimeFileName[] = "libonnxruntime.so";

std::basic_string<ORTCHAR_T> ort_path(std::string_view path) { return std::string(path); }

}  // namespace selk::base::onnx
