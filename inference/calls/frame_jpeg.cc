#include "inference/calls/frame_jpeg.h"

#include <algorithm>

#include "base/crypto/base64.h"
#include "inference/calls/jpeg_writer.h"

namespace selk::inference {
namespace {

constexpr std::string_view kBadDimensions = "frame buffer does not match its declared dimensions";

bool dimensions_ok(const engine::RawCapture& frame) {
  const uint64_t needed = uint64_t{frame.width()} * frame.height() * 4;
  return frame.width() != 0 && frame.height() != 0 && frame.pixels().size() >= needed;
}

// std::round(v) clamped to 0…255, without the library call std::round becomes on a processor
// without a rounding instruction (a fifth of the encode). v + 0.5 is exact in double for any float
// v, so its truncation is floor(v + 0.5), which is round-half-away for v >= 0, and values below
// that give 0 either way.
inline uint8_t round_sample(float v) {
  const int rounded = static_cast<int>(static_cast<double>(v) + 0.5);
  return static_cast<uint8_t>(std::clamp(rounded, 0, 255));
}

}  // namespace

FrameSize jpeg_output_size(uint32_t width, uint32_t height, uint64_t requested_width) {
  const uint64_t target = std::max<uint64_t>(requested_width, kMinJpegWidth);
  if (target >= width) return {width, height};
  const uint64_t h = target * height / width;
  return {static_cast<uint32_t>(target), static_cast<uint32_t>(std::max<uint64_t>(h, 1))};
}

base::Result<std::vector<uint8_t>> frame_rgb(const engine::RawCapture& frame, FrameSize size) {
  if (!dimensions_ok(frame)) return base::Error(std::string(kBadDimensions));
  const uint32_t width = frame.width();
  const uint32_t height = frame.height();
  const uint8_t* px = frame.pixels().data();
  const size_t r_at = frame.bgra() ? 2 : 0;
  const size_t b_at = frame.bgra() ? 0 : 2;
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t{size.width} * size.height * 3);

  if (size.width == width && size.height == height) {
    const size_t n = size_t{width} * height;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* p = px + i * 4;
      rgb.push_back(p[r_at]);
      rgb.push_back(p[1]);
      rgb.push_back(p[b_at]);
    }
    return rgb;
  }

  const float scale_x = static_cast<float>(width) / static_cast<float>(size.width);
  const float scale_y = static_cast<float>(height) / static_cast<float>(size.height);
  const size_t row_bytes = size_t{width} * 4;
  // The source columns and weights are the same for every row: worked out once.
  struct Column {
    size_t at0, at1;  // byte offsets of the two source pixels
    float fx;
  };
  std::vector<Column> columns(size.width);
  for (uint32_t x = 0; x < size.width; ++x) {
    const float sx = std::max(0.0f, (static_cast<float>(x) + 0.5f) * scale_x - 0.5f);
    const uint32_t x0 = std::min(static_cast<uint32_t>(sx), width - 1);
    const uint32_t x1 = std::min(x0 + 1, width - 1);
    columns[x] = {size_t{x0} * 4, size_t{x1} * 4, sx - static_cast<float>(x0)};
  }
  rgb.resize(size_t{size.width} * size.height * 3);
  uint8_t* out = rgb.data();
  const size_t channels[3] = {r_at, 1, b_at};
  for (uint32_t y = 0; y < size.height; ++y) {
    const float sy = std::max(0.0f, (static_cast<float>(y) + 0.5f) * scale_y - 0.5f);
    const uint32_t y0 = std::min(static_cast<uint32_t>(sy), height - 1);
    const uint32_t y1 = std::min(y0 + 1, height - 1);
    const float fy = sy - static_cast<float>(y0);
    const uint8_t* row0 = px + y0 * row_bytes;
    const uint8_t* row1 = px + y1 * row_bytes;
    for (const Column& c : columns) {
      for (size_t channel : channels) {
        const float p00 = row0[c.at0 + channel];
        const float p10 = row0[c.at1 + channel];
        const float p01 = row1[c.at0 + channel];
        const float p11 = row1[c.at1 + channel];
        const float v = (p11 * c.fx + p01 * (1 - c.fx)) * fy + (p10 * c.fx + p00 * (1 - c.fx)) * (1 - fy);
        *out++ = round_sample(v);
      }
    }
  }
  return rgb;
}

base::Result<std::vector<uint8_t>> encode_frame_jpeg(const engine::RawCapture& frame,
                                                     uint64_t requested_width) {
  if (!dimensions_ok(frame)) return base::Error(std::string(kBadDimensions));
  const FrameSize size = jpeg_output_size(frame.width(), frame.height(), requested_width);
  SELK_ASSIGN_OR_RETURN(std::vector<uint8_t> rgb, frame_rgb(frame, size));
  auto jpeg = write_jpeg(rgb, size.width, size.height, kJpegQuality);
  if (!jpeg.ok()) return jpeg.error().prefixed("jpeg encode: ");
  return jpeg;
}

base::Result<std::string> encode_frame_jpeg_base64(const engine::RawCapture& frame,
                                                   uint64_t requested_width) {
  SELK_ASSIGN_OR_RETURN(std::vector<uint8_t> jpeg, encode_frame_jpeg(frame, requested_width));
  return base::to_base64(jpeg);
}

base::Result<std::vector<uint8_t>> encode_frame_jpeg_1024(const engine::RawCapture& frame) {
  return encode_frame_jpeg(frame, 1024);
}

}  // namespace selk::inference
