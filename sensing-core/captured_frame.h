// One screenshot of one display as the sensor delivers it: 4 bytes per pixel (red, green, blue,
// alpha), rows top to bottom without gaps between them. Frames of one capture come in display
// order, the primary display first. Nothing checks that `pixels` holds width × height × 4 bytes:
// every reader must. Plain value; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace selk::sensing {

struct CapturedFrame {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const CapturedFrame&, const CapturedFrame&) = default;
};

}  // namespace selk::sensing
