// The frame fingerprint, the per-display change test and the black test.
//
// A fingerprint is a 16 × 16 grid of mean brightness (luma 0.299, 0.587, 0.114 of a pixel's first
// three bytes as they lie in memory), row band 0 first. Every band is at least one row and one
// column wide, so a frame smaller than 16 pixels repeats its rows or columns across bands rather
// than leaving cells empty. Sums are exact (integer byte sums, the weights in thousandths) and the
// mean is truncated, so a cell never depends on the order of additions.
//
// Bad input: a width or height of 0, or fewer pixel bytes than width × height × 4, gives no
// fingerprint (and the change test then answers "changed" and keeps what it had). Extra bytes past
// width × height × 4 are ignored. Nothing reads outside the given bytes.
//
// Pure functions; a FrameChange belongs to one thread (the monitor's).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sensing-core/captured_frame.h"

namespace selk::sensing {

using Fingerprint = std::array<std::uint8_t, 256>;

[[nodiscard]] std::optional<Fingerprint> frame_fingerprint(std::uint32_t width, std::uint32_t height,
                                                           std::span<const std::uint8_t> pixels);

// The last frame of one display that counted as new.
struct FrameChange {
  float threshold = 4.0f;  // mean cell difference (0–255) up to which a frame is a repeat
  bool has = false;
  Fingerprint cells{};

  // True when the frame counts as changed. A repeat keeps the old fingerprint, so slow drift adds
  // up until it crosses the threshold; a changed frame's fingerprint is kept. The first frame is
  // always changed.
  bool test(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels);
};

// Whether one frame is (nearly) black, from about 4,096 evenly spaced pixels: the mean of their
// first three bytes is below 3. A frame of fewer than 4 bytes counts as black.
[[nodiscard]] bool frame_is_black(std::span<const std::uint8_t> pixels);

// True when every frame of one capture is black; an empty capture is not black.
[[nodiscard]] bool all_black(std::span<const CapturedFrame> frames);

}  // namespace selk::sensing
