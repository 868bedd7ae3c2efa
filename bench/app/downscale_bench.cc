// The capture's conversion of a BGRA frame to RGBA: a 4K frame scaled to 2,048 and to 768 pixels
// wide, and a 1080p frame converted at its own size, each beside a plain copy of the same source
// bytes (the floor: the ratio to the copy is the figure).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/platform/windows/screen_capture.h"

namespace {

using selk::app::platform::downscale_to_rgba;
using selk::app::platform::ImageSize;
using selk::app::platform::output_size;

std::vector<std::uint8_t> frame(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  return bytes;
}

void BM_Downscale(benchmark::State& state) {
  const std::uint32_t w = static_cast<std::uint32_t>(state.range(0)),
                      h = static_cast<std::uint32_t>(state.range(1));
  const std::vector<std::uint8_t> source = frame(w, h);
  const ImageSize out = output_size(w, h, static_cast<std::uint32_t>(state.range(2)));
  for (auto _ : state) benchmark::DoNotOptimize(downscale_to_rgba(source, w, h, std::size_t{w} * 4, out));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_Downscale)
    ->Args({3840, 2160, 2048})
    ->Args({3840, 2160, 768})
    ->Args({1920, 1080, 0})
    ->Unit(benchmark::kMillisecond);

void BM_CopyFloor(benchmark::State& state) {
  const std::uint32_t w = static_cast<std::uint32_t>(state.range(0)),
                      h = static_cast<std::uint32_t>(state.range(1));
  const std::vector<std::uint8_t> source = frame(w, h);
  for (auto _ : state) {
    std::vector<std::uint8_t> copy(source.size());
    std::memcpy(copy.data(), source.data(), source.size());
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_CopyFloor)->Args({3840, 2160})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
