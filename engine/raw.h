// One captured display image, filled by the runtime's screen capture and handed on by shared
// reference only: the engine and the judge pass it along without looking inside; the JPEG encoder is
// its only reader.
//
// A capture always holds exactly width × height × 4 bytes (rows top to bottom, no gap between rows),
// so a reader may walk the pixels by width and height alone. Once made it never changes, so any
// thread may read it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.h"

namespace selk::engine {

class RawCapture;

// The shared frame handle: what requests and the monitor carry.
using RawCaptureRef = std::shared_ptr<const RawCapture>;

class RawCapture {
 public:
  // Takes over `pixels` when their count is width × height × 4; otherwise fails with "the captured
  // image has {n} bytes, expected {width}x{height}x4" and keeps nothing. `bgra` tells the byte order
  // of each pixel: blue, green, red (true) or red, green, blue (false); the fourth byte is not read.
  [[nodiscard]] static base::Result<RawCaptureRef> create(std::vector<uint8_t> pixels, uint32_t width,
                                                          uint32_t height, bool bgra);

  RawCapture(const RawCapture&) = delete;
  RawCapture& operator=(const RawCapture&) = delete;

  const std::vector<uint8_t>& pixels() const { return pixels_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool bgra() const { return bgra_; }

 private:
  RawCapture(std::vector<uint8_t> pixels, uint32_t width, uint32_t height, bool bgra)
      : pixels_(std::move(pixels)), width_(width), height_(height), bgra_(bgra) {}

  std::vector<uint8_t> pixels_;
  uint32_t width_;
  uint32_t height_;
  bool bgra_;
};

}  // namespace selk::engine
