#include "sensing-core/thumbnail.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace selk::sensing {

namespace {

// [lo, hi) of band `i` of 16 over `n` rows or columns: at least one wide while n allows.
struct Band {
  std::uint64_t lo, hi;
};
Band band(std::uint64_t i, std::uint64_t n) {
  std::uint64_t lo = i * n / 16;
  std::uint64_t hi = std::min(std::max(lo + 1, (i + 1) * n / 16), n);
  return {lo, hi};
}

// The sums of bytes 0, 1 and 2 over `n` pixels from `p`, added to s0, s1, s2. Two 16-byte words are
// split into 16-bit lanes (bytes 0 and 2 of each pixel in one, 1 and 3 in the other) and added lane
// by lane, 256 words at most before the lanes are emptied, so no lane passes 256 × 255. The lanes
// follow the bytes' order in memory on a little-endian machine.
static_assert(std::endian::native == std::endian::little);
using Words = std::uint64_t __attribute__((vector_size(16)));
void add_run(const std::uint8_t* p, std::uint64_t n, std::uint64_t& s0, std::uint64_t& s1,
             std::uint64_t& s2) {
  constexpr Words kLow = {0x00FF00FF00FF00FFull, 0x00FF00FF00FF00FFull};
  while (n >= 4) {
    std::uint64_t words = std::min<std::uint64_t>(n / 4, 256);
    n -= words * 4;
    Words even = {0, 0}, odd = {0, 0};
    for (; words != 0; --words, p += 16) {
      Words x;
      std::memcpy(&x, p, sizeof x);
      even += x & kLow;
      odd += (x >> 8) & kLow;
    }
    for (int i = 0; i < 2; ++i) {
      s0 += (even[i] & 0xFFFF) + ((even[i] >> 32) & 0xFFFF);
      s2 += ((even[i] >> 16) & 0xFFFF) + (even[i] >> 48);
      s1 += (odd[i] & 0xFFFF) + ((odd[i] >> 32) & 0xFFFF);
    }
  }
  for (; n != 0; --n, p += 4) {
    s0 += p[0];
    s1 += p[1];
    s2 += p[2];
  }
}

}  // namespace

std::optional<Fingerprint> frame_fingerprint(std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> pixels) {
  if (width == 0 || height == 0) return std::nullopt;
  const std::uint64_t w = width, h = height;
  if (pixels.size() / 4 / w < h) return std::nullopt;  // fewer than w × h × 4 bytes, without overflow
  Fingerprint out{};
  Band cols[16];
  for (std::uint64_t c = 0; c < 16; ++c) cols[c] = band(c, w);
  for (std::uint64_t r = 0; r < 16; ++r) {
    const Band rows = band(r, h);
    if (rows.lo >= rows.hi) continue;
    // One pass along each row of the band, every column band's bytes summed where they lie.
    std::uint64_t sums[16][3] = {};
    for (std::uint64_t y = rows.lo; y < rows.hi; ++y) {
      const std::uint8_t* row = pixels.data() + y * w * 4;
      for (std::uint64_t c = 0; c < 16; ++c) {
        if (cols[c].lo >= cols[c].hi) continue;
        add_run(row + cols[c].lo * 4, cols[c].hi - cols[c].lo, sums[c][0], sums[c][1], sums[c][2]);
      }
    }
    for (std::uint64_t c = 0; c < 16; ++c) {
      if (cols[c].lo >= cols[c].hi) continue;
      // The mean of 0.299, 0.587, 0.114 times the bytes, in thousandths and truncated: exact.
      const std::uint64_t count = (rows.hi - rows.lo) * (cols[c].hi - cols[c].lo);
      const std::uint64_t luma = 299 * sums[c][0] + 587 * sums[c][1] + 114 * sums[c][2];
      out[r * 16 + c] = static_cast<std::uint8_t>(std::min<std::uint64_t>(luma / (1000 * count), 255));
    }
  }
  return out;
}

bool FrameChange::test(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels) {
  const std::optional<Fingerprint> now = frame_fingerprint(width, height, pixels);
  if (!now) return true;
  if (has) {
    float total = 0.0f;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      total += static_cast<float>(std::abs(static_cast<int>((*now)[i]) - static_cast<int>(cells[i])));
    }
    if (total / 256.0f <= threshold) return false;
  }
  cells = *now;
  has = true;
  return true;
}

bool frame_is_black(std::span<const std::uint8_t> pixels) {
  if (pixels.size() < 4) return true;
  const std::size_t count = pixels.size() / 4;
  const std::size_t stride = std::max<std::size_t>(1, pixels.size() / 16384);
  std::uint64_t sum = 0, samples = 0;
  for (std::size_t i = 0; i < count; i += stride) {
    const std::uint8_t* p = pixels.data() + i * 4;
    sum += static_cast<std::uint64_t>(p[0]) + p[1] + p[2];
    ++samples;
  }
  return sum / (3 * samples) < 3;
}

bool all_black(std::span<const CapturedFrame> frames) {
  if (frames.empty()) return false;
  return std::all_of(frames.begin(), frames.end(),
                     [](const CapturedFrame& f) { return frame_is_black(f.pixels); });
}

}  // namespace selk::sensing
