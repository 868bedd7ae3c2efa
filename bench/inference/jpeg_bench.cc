// The screenshot encoder on the frames it meets: a 2,560 × 1,440 BGRA frame to 1,280 wide (the
// decider's screenshots, goal 30 ms on one core) and to 640 (the live preview, goal 10 ms), and a
// 1,920 × 1,080 frame to 768 (the language model's default width). The anchor, in the same run, is
// libjpeg-turbo compressing the same scaled RGB at the same quality (both 4:2:0 with the standard
// Huffman tables), beside our compressor on that RGB alone; and the same scale followed by
// libjpeg-turbo, the whole way from the frame with libjpeg-turbo as the compressor. The file sizes
// are reported as counters.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/raw.h"
#include "inference/calls/frame_jpeg.h"
#include "inference/calls/jpeg_writer.h"

namespace {

using selk::engine::RawCapture;
using selk::engine::RawCaptureRef;

// Desktop-like content: flat panels, a gradient and text-like noise, so the encoder has both
// smooth areas and edges.
RawCaptureRef frame(uint32_t width, uint32_t height) {
  std::vector<uint8_t> px(size_t{width} * height * 4);
  uint32_t seed = 2463534242u;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &px[(size_t{y} * width + x) * 4];
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      const bool text_row = (y / 18) % 3 == 1 && x % 400 < 300;
      const uint8_t base = x < width / 5 ? 40 : static_cast<uint8_t>(200 + (y * 40) / height);
      const uint8_t v = text_row && (seed & 7) < 3 ? 20 : base;
      p[0] = v;
      p[1] = static_cast<uint8_t>(v + (x * 16) / width);
      p[2] = v;
      p[3] = 255;
    }
  }
  return RawCapture::create(std::move(px), width, height, true).value();
}

std::vector<uint8_t> turbo_jpeg(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, selk::inference::kJpegQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t{cinfo.next_scanline} * width * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

void BM_Encode(benchmark::State& state) {
  const RawCaptureRef f = frame(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  size_t bytes = 0;
  for (auto _ : state) {
    auto jpeg = selk::inference::encode_frame_jpeg(*f, static_cast<uint64_t>(state.range(2)));
    if (!jpeg.ok()) {
      state.SkipWithError(jpeg.error().message().c_str());
      return;
    }
    bytes = jpeg->size();
    benchmark::DoNotOptimize(jpeg->data());
  }
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}

void BM_AnchorTurboOnScaledRgb(benchmark::State& state) {
  const RawCaptureRef f = frame(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  const auto size =
      selk::inference::jpeg_output_size(f->width(), f->height(), static_cast<uint64_t>(state.range(2)));
  const std::vector<uint8_t> rgb = selk::inference::frame_rgb(*f, size).value();
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> jpeg = turbo_jpeg(rgb, size.width, size.height);
    bytes = jpeg.size();
    benchmark::DoNotOptimize(jpeg.data());
  }
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}

// Our compressor alone on the same scaled RGB, to set beside libjpeg-turbo's.
void BM_CompressOnScaledRgb(benchmark::State& state) {
  const RawCaptureRef f = frame(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  const auto size =
      selk::inference::jpeg_output_size(f->width(), f->height(), static_cast<uint64_t>(state.range(2)));
  const std::vector<uint8_t> rgb = selk::inference::frame_rgb(*f, size).value();
  size_t bytes = 0;
  for (auto _ : state) {
    auto jpeg = selk::inference::write_jpeg(rgb, size.width, size.height, selk::inference::kJpegQuality);
    if (!jpeg.ok()) {
      state.SkipWithError(jpeg.error().message().c_str());
      return;
    }
    bytes = jpeg->size();
    benchmark::DoNotOptimize(jpeg->data());
  }
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}

// libjpeg-turbo's whole way from the frame: the same scale, then its compression, both timed, as
// the encode is.
void BM_AnchorScalePlusTurbo(benchmark::State& state) {
  const RawCaptureRef f = frame(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  const auto size =
      selk::inference::jpeg_output_size(f->width(), f->height(), static_cast<uint64_t>(state.range(2)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> jpeg =
        turbo_jpeg(selk::inference::frame_rgb(*f, size).value(), size.width, size.height);
    bytes = jpeg.size();
    benchmark::DoNotOptimize(jpeg.data());
  }
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}

// Scaling alone, to tell how the encode time splits.
void BM_ScaleOnly(benchmark::State& state) {
  const RawCaptureRef f = frame(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  const auto size =
      selk::inference::jpeg_output_size(f->width(), f->height(), static_cast<uint64_t>(state.range(2)));
  for (auto _ : state) benchmark::DoNotOptimize(selk::inference::frame_rgb(*f, size).value().data());
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({2560, 1440, 1280})
      ->Args({2560, 1440, 640})
      ->Args({1920, 1080, 768})
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Encode)->Apply(sizes);
BENCHMARK(BM_AnchorTurboOnScaledRgb)->Apply(sizes);
BENCHMARK(BM_CompressOnScaledRgb)->Apply(sizes);
BENCHMARK(BM_AnchorScalePlusTurbo)->Apply(sizes);
BENCHMARK(BM_ScaleOnly)->Apply(sizes);

}  // namespace
