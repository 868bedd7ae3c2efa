// The monitor's measuring tools on one tick's worth of input: the fingerprint and black test of a
// 2,048 × 1,152 frame (budget 3 ms, at most once a second) and the line-set test over a read of
// 6,000 characters in 400 lines (budget 0.2 ms, up to four times a second). The anchor, run beside
// them, is one plain pass that sums every byte of the same frame: the fingerprint reads each pixel
// once, so its ratio to the anchor shows the cost of the arithmetic per pixel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "sensing-core/thumbnail.h"
#include "vantle/runtime/screen_text.h"

namespace {

constexpr std::uint32_t kWidth = 2048, kHeight = 1152;

std::vector<std::uint8_t> frame() {
  std::vector<std::uint8_t> px(std::size_t{kWidth} * kHeight * 4);
  std::uint32_t x = 12345;
  for (auto& b : px) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return px;
}

selk::vantle::ScreenText read(int variant) {
  selk::vantle::ScreenText t;
  for (int i = 0; i < 400; ++i) {
    // 15 characters a line, with a few clocks and counters among them.
    std::string line =
        i % 50 == 0 ? "10:4" + std::to_string(variant % 10) : "line " + std::to_string(i) + " of text";
    line.resize(15, ' ');
    t.visible_lines.push_back(line);
  }
  t.visible_lines[7] = "changed " + std::to_string(variant);
  return t;
}

void BM_AnchorByteSum(benchmark::State& state) {
  const auto px = frame();
  for (auto _ : state) benchmark::DoNotOptimize(std::accumulate(px.begin(), px.end(), std::uint64_t{0}));
}
BENCHMARK(BM_AnchorByteSum)->Unit(benchmark::kMillisecond);

void BM_FingerprintAndBlackTest(benchmark::State& state) {
  const auto px = frame();
  selk::sensing::FrameChange change;
  for (auto _ : state) {
    benchmark::DoNotOptimize(change.test(kWidth, kHeight, px));
    benchmark::DoNotOptimize(selk::sensing::frame_is_black(px));
  }
}
BENCHMARK(BM_FingerprintAndBlackTest)->Unit(benchmark::kMillisecond);

void BM_LineSetTest(benchmark::State& state) {
  const selk::vantle::ScreenText reads[2] = {read(0), read(1)};
  selk::vantle::ScreenTextMemory memory;
  std::int64_t now = 0;
  int i = 0;
  for (auto _ : state) {
    now += 3000;  // every read is old enough to be adopted: the full path each time
    benchmark::DoNotOptimize(selk::vantle::line_set_test(memory, &reads[i ^= 1], false, now, 2000));
  }
}
BENCHMARK(BM_LineSetTest)->Unit(benchmark::kMicrosecond);

}  // namespace
