#include "base/onnx/ort_path.h"
#include "base/os/wide_win.h"

namespace selk::base::onnx {

const char kRuntimeFileName[] = "onnxruntime.dll";

std::basic_string<ORTCHAR_T> ort_path(std::string_view path) { return win::to_wide(path).value_or(L""); }

}  // namespace selk::base::onnx
