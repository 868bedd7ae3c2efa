// A JPEG decoded back to RGB, for the tests of what the product encodes: stb's reader, which the
// product itself does not use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#define STBI_NO_STDIO
#define STBI_ONLY_JPEG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "stb/stb_image.h"

namespace selk::inference::testing {

struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // empty when the bytes are no JPEG stb can read
};

inline Decoded decode_jpeg(const std::vector<uint8_t>& jpeg) {
  Decoded d;
  int channels = 0;
  unsigned char* data =
      stbi_load_from_memory(jpeg.data(), static_cast<int>(jpeg.size()), &d.width, &d.height, &channels, 3);
  if (data == nullptr) return d;
  d.rgb.assign(data, data + size_t(d.width) * d.height * 3);
  stbi_image_free(data);
  return d;
}

}  // namespace selk::inference::testing
