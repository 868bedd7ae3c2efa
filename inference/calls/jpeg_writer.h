// The JPEG encoder behind every screenshot: 8-bit RGB rows in, one baseline JFIF file out, which
// any baseline decoder reads. The colours become YCbCr with both chroma planes halved each way
// (4:2:0, each chroma sample the mean of a 2 × 2 square); the quantisation tables are the JPEG
// standard's example tables scaled to `quality` (1–100, clamped) the way the Independent JPEG
// Group's library scales them; the Huffman tables are the standard's. Edges that do not fill a
// 16 × 16 block repeat the last column and row.
//
// Fails with "the image is empty" for a zero width or height, "the image is larger than 65535
// pixels" when a side exceeds what the format can state, and "the pixel buffer is shorter than the
// image" when `rgb` holds fewer than width × height × 3 bytes (extra bytes are ignored). Pure; any
// thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace selk::inference {

[[nodiscard]] base::Result<std::vector<uint8_t>> write_jpeg(std::span<const uint8_t> rgb, uint32_t width,
                                                            uint32_t height, int quality);

}  // namespace selk::inference
