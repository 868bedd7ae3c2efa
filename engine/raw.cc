#include "engine/raw.h"

#include <string>

namespace selk::engine {

base::Result<RawCaptureRef> RawCapture::create(std::vector<uint8_t> pixels, uint32_t width, uint32_t height,
                                               bool bgra) {
  // 2^32 × 2^32 × 4 overflows 64 bits, so the product is checked in two steps.
  const uint64_t area = uint64_t{width} * uint64_t{height};
  const bool fits = area <= UINT64_MAX / 4;
  if (!fits || pixels.size() != area * 4) {
    std::string message = "the captured image has ";
    message += std::to_string(pixels.size());
    message += " bytes, expected ";
    message += std::to_string(width);
    message += 'x';
    message += std::to_string(height);
    message += "x4";
    return base::Error(std::move(message));
  }
  return RawCaptureRef(new RawCapture(std::move(pixels), width, height, bgra));
}

}  // namespace selk::engine
