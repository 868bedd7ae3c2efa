// Paths as ONNX Runtime takes them: UTF-8 on POSIX, UTF-16 on Windows. Internal to base/onnx.
#pragma once

#include <onnxruntime_c_api.h>

#include <string>
#include <string_view>

namespace selk::base::onnx {

// The runtime library's file name on this platform.
extern const char kRuntimeFileName[];

// `path` in the runtime's character type (on Windows, text that is not UTF-8 gives an empty path,
// which the runtime refuses).
std::basic_string<ORTCHAR_T> ort_path(std::string_view path);

}  // namespace selk::base::onnx
