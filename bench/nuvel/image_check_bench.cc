// The image check's own work and its inference, each against a yardstick in the same run:
// - ImageTensor: resize and tensor of one 2560 × 1440 frame, and StbTriangle: stb_image_resize's
//   triangle filter (Debian's libstb-dev) resizing the same frame to 224 × 224;
// - AdapterRun: one run of the tiny test classifier through base/onnx, and DirectRun: the same run
//   through ONNX Runtime's C API called directly (tensor made, run, output read, all released).
#include <benchmark/benchmark.h>
#include <onnxruntime_c_api.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/onnx/onnx.h"
#include "base/onnx/testing/test_runtime.h"
#include "engine/raw.h"
#include "vantle/nuvel/image_classifier.h"

namespace {

using namespace selk;

engine::RawCaptureRef big_frame() {
  static const engine::RawCaptureRef frame = [] {
    std::vector<uint8_t> px(2560ull * 1440 * 4);
    uint32_t s = 12345;
    for (auto& b : px) {
      s = s * 1103515245 + 12345;
      b = static_cast<uint8_t>(s >> 24);
    }
    return *engine::RawCapture::create(std::move(px), 2560, 1440, true);
  }();
  return frame;
}

void ImageTensor(benchmark::State& state) {
  const engine::RawCaptureRef frame = big_frame();
  for (auto _ : state) benchmark::DoNotOptimize(vantle::image_tensor(*frame));
}
BENCHMARK(ImageTensor)->Unit(benchmark::kMillisecond);

void StbTriangle(benchmark::State& state) {
  const engine::RawCaptureRef frame = big_frame();
  std::vector<unsigned char> out(224 * 224 * 4);
  for (auto _ : state) {
    stbir_resize_uint8_generic(frame->pixels().data(), 2560, 1440, 2560 * 4, out.data(), 224, 224, 224 * 4, 4,
                               STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
                               STBIR_COLORSPACE_LINEAR, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(StbTriangle)->Unit(benchmark::kMillisecond);

std::shared_ptr<base::onnx::Environment> env() {
  static auto e = *base::onnx::Environment::shared(base::onnx::testing::runtime_path());
  return e;
}

void AdapterRun(benchmark::State& state) {
  auto session =
      base::onnx::Session::from_file(env(), base::onnx::testing::test_model("classifier.onnx"), {});
  if (!session.ok()) {
    state.SkipWithError(session.error().message().c_str());
    return;
  }
  std::vector<float> tensor(3 * 224 * 224, 127.0f);
  const std::vector<base::onnx::Input> in = {{"pixels",
                                              base::onnx::ElementType::kFloat32,
                                              {1, 3, 224, 224},
                                              tensor.data(),
                                              tensor.size() * sizeof(float)}};
  for (auto _ : state) benchmark::DoNotOptimize(session->run(in, {"probabilities"}));
}
BENCHMARK(AdapterRun)->Unit(benchmark::kMicrosecond);

void DirectRun(benchmark::State& state) {
  const OrtApi& api = env()->api();
  // Statuses are released unread: a failure shows as a skipped or wrong benchmark.
  auto done = [&api](OrtStatus* st) {
    if (st != nullptr) api.ReleaseStatus(st);
  };
  OrtSessionOptions* options = nullptr;
  done(api.CreateSessionOptions(&options));
  done(api.SetIntraOpNumThreads(options, 1));
  done(api.SetInterOpNumThreads(options, 1));
  done(api.SetSessionExecutionMode(options, ORT_SEQUENTIAL));
  done(api.SetSessionGraphOptimizationLevel(options, ORT_ENABLE_BASIC));
  OrtSession* session = nullptr;
  const std::string path = base::onnx::testing::test_model("classifier.onnx");
  if (OrtStatus* st = api.CreateSession(env()->env(), path.c_str(), options, &session)) {
    state.SkipWithError(api.GetErrorMessage(st));
    api.ReleaseStatus(st);
    return;
  }
  std::vector<float> tensor(3 * 224 * 224, 127.0f);
  const int64_t shape[] = {1, 3, 224, 224};
  const char* in_names[] = {"pixels"};
  const char* out_names[] = {"probabilities"};
  for (auto _ : state) {
    OrtMemoryInfo* memory = nullptr;
    done(api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));
    OrtValue* input = nullptr;
    done(api.CreateTensorWithDataAsOrtValue(memory, tensor.data(), tensor.size() * sizeof(float), shape, 4,
                                            ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &input));
    OrtValue* output = nullptr;
    done(api.Run(session, nullptr, in_names, &input, 1, out_names, 1, &output));
    float* data = nullptr;
    done(api.GetTensorMutableData(output, reinterpret_cast<void**>(&data)));
    std::vector<float> copy(data, data + 3);
    benchmark::DoNotOptimize(copy);
    api.ReleaseValue(output);
    api.ReleaseValue(input);
    api.ReleaseMemoryInfo(memory);
  }
  api.ReleaseSession(session);
  api.ReleaseSessionOptions(options);
}
BENCHMARK(DirectRun)->Unit(benchmark::kMicrosecond);

}  // namespace
