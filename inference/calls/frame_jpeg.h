// Every screenshot that leaves the app is a JPEG made here from one captured frame: the 4-byte
// pixels reduced to RGB, scaled down to a requested width with bilinear filtering (never enlarged,
// at least 64 wide), and compressed at quality 80.
//
// Fails with "frame buffer does not match its declared dimensions" for a zero width or height or a
// buffer shorter than width × height × 4 bytes, and with "jpeg encode: {reason}" when the encoder
// fails. Sizes are computed in 64 bits. The frame is read in place; one output buffer is reserved
// up front. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "engine/raw.h"

namespace selk::inference {

inline constexpr uint32_t kMinJpegWidth = 64;
inline constexpr int kJpegQuality = 80;

struct FrameSize {
  uint32_t width = 0;
  uint32_t height = 0;

  friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// The output size for a frame of `width` × `height` asked at `requested_width` (below 64 counts as
// 64): narrower than the frame gives that width and the height in proportion (at least 1),
// otherwise the frame's own size.
FrameSize jpeg_output_size(uint32_t width, uint32_t height, uint64_t requested_width);

// The frame as 8-bit RGB rows at `size` (the frame's own, or smaller, bilinear in 32-bit floats,
// rounded half away from zero). The same dimension check as the encoder.
[[nodiscard]] base::Result<std::vector<uint8_t>> frame_rgb(const engine::RawCapture& frame, FrameSize size);

[[nodiscard]] base::Result<std::vector<uint8_t>> encode_frame_jpeg(const engine::RawCapture& frame,
                                                                   uint64_t requested_width);
// The JPEG as standard padded Base64.
[[nodiscard]] base::Result<std::string> encode_frame_jpeg_base64(const engine::RawCapture& frame,
                                                                 uint64_t requested_width);
[[nodiscard]] base::Result<std::vector<uint8_t>> encode_frame_jpeg_1024(const engine::RawCapture& frame);

}  // namespace selk::inference
