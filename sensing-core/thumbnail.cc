#include "sensing-core/thumbnail.h"

#include <algorithm>
#include <cmath>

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

// The weighted bytes, 0.299 × v, 0.587 × v and 0.114 × v in 32-bit floats: the same products the
// formula gives, looked up instead of converted and multiplied for each of millions of pixels.
struct LumaTables {
  float r[256], g[256], b[256];
};
const LumaTables& luma_tables() {
  static const LumaTables tables = [] {
    LumaTables t;
    for (int v = 0; v < 256; ++v) {
      t.r[v] = 0.299f * static_cast<float>(v);
      t.g[v] = 0.587f * static_cast<float>(v);
      t.b[v] = 0.114f * static_cast<float>(v);
    }
    return t;
  }();
  return tables;
}

}  // namespace

std::optional<Fingerprint> frame_fingerprint(std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> pixels) {
  if (width == 0 || height == 0) return std::nullopt;
  const std::uint64_t w = width, h = height;
  if (pixels.size() / 4 / w < h) return std::nullopt;  // fewer than w × h × 4 bytes, without overflow
  Fingerprint out{};
  const LumaTables& t = luma_tables();
  for (std::uint64_t r = 0; r < 16; ++r) {
    const Band rows = band(r, h);
    if (rows.lo >= rows.hi) continue;
    for (std::uint64_t c = 0; c < 16; ++c) {
      const Band cols = band(c, w);
      if (cols.lo >= cols.hi) continue;
      float sum = 0.0f;
      for (std::uint64_t y = rows.lo; y < rows.hi; ++y) {
        const std::uint8_t* p = pixels.data() + (y * w + cols.lo) * 4;
        const std::uint8_t* end = p + (cols.hi - cols.lo) * 4;
        for (; p != end; p += 4) sum += t.r[p[0]] + t.g[p[1]] + t.b[p[2]];
      }
      const float count = static_cast<float>((rows.hi - rows.lo) * (cols.hi - cols.lo));
      out[r * 16 + c] = static_cast<std::uint8_t>(std::clamp(sum / count, 0.0f, 255.0f));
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
  return std::all_of(frames.begin(), frames.end(), [](const CapturedFrame& f) { return frame_is_black(f.pixels); });
}

}  // namespace selk::sensing
