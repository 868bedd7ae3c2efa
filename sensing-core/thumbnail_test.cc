#include "sensing-core/thumbnail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace selk::sensing {
namespace {

// A frame of one grey level (red = green = blue = v, alpha 255).
std::vector<std::uint8_t> grey(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, v);
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return px;
}

void set_pixel(std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t x, std::uint32_t y,
               std::uint8_t v) {
  std::size_t at = (static_cast<std::size_t>(y) * w + x) * 4;
  px[at] = px[at + 1] = px[at + 2] = v;
}

TEST(FrameFingerprint, OnePixelFillsEveryCell) {
  // Bytes 0, 1, 2 weigh 0.299, 0.587, 0.114 as they lie: 100, 200, 50 → 29.9 + 117.4 + 5.7 = 153.
  std::vector<std::uint8_t> px = {100, 200, 50, 0};
  auto fp = frame_fingerprint(1, 1, px);
  ASSERT_TRUE(fp);
  for (std::uint8_t cell : *fp) EXPECT_EQ(cell, 153);
}

TEST(FrameFingerprint, NarrowFrameHasAValueInEveryCell) {
  // 10 × 32: each of the 16 column bands is at least one column wide.
  auto px = grey(10, 32, 0);
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 10; ++x) set_pixel(px, 10, x, y, 200);
  auto fp = frame_fingerprint(10, 32, px);
  ASSERT_TRUE(fp);
  for (std::uint8_t cell : *fp) EXPECT_EQ(cell, 200);
}

TEST(FrameFingerprint, CellsFollowTheirBlocks) {
  // 32 × 32: cell (row 1, column 2) covers pixels x 4–5, y 2–3; one bright pixel in it is a quarter.
  auto px = grey(32, 32, 0);
  set_pixel(px, 32, 4, 2, 200);
  auto fp = frame_fingerprint(32, 32, px);
  ASSERT_TRUE(fp);
  for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ((*fp)[i], i == 1 * 16 + 2 ? 50 : 0) << i;
}

TEST(FrameFingerprint, MatchesThePlainMeanAtEverySize) {
  // Random bytes, compared with the mean taken pixel by pixel: runs shorter than, not a multiple of,
  // and much longer than the 4-pixel words (a 20,000-pixel row is summed in several rounds of 256).
  struct Case {
    std::uint32_t w, h;
  } cases[] = {{1, 1}, {3, 5}, {17, 16}, {33, 31}, {2049, 3}, {20000, 2}};
  std::uint32_t seed = 12345;
  for (const Case& c : cases) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(c.w) * c.h * 4);
    for (auto& b : px) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    auto fp = frame_fingerprint(c.w, c.h, px);
    ASSERT_TRUE(fp);
    for (std::uint32_t r = 0; r < 16; ++r) {
      for (std::uint32_t col = 0; col < 16; ++col) {
        const std::uint32_t y0 = r * c.h / 16, y1 = std::min(std::max(y0 + 1, (r + 1) * c.h / 16), c.h);
        const std::uint32_t x0 = col * c.w / 16, x1 = std::min(std::max(x0 + 1, (col + 1) * c.w / 16), c.w);
        std::uint64_t luma = 0;
        for (std::uint32_t y = y0; y < y1; ++y) {
          for (std::uint32_t x = x0; x < x1; ++x) {
            const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * c.w + x) * 4];
            luma += 299u * p[0] + 587u * p[1] + 114u * p[2];
          }
        }
        const std::uint64_t want = luma / (1000u * (y1 - y0) * (x1 - x0));
        ASSERT_EQ((*fp)[r * 16 + col], want) << c.w << "x" << c.h << " cell " << r << "," << col;
      }
    }
  }
}

TEST(FrameFingerprint, RefusesFramesItCannotRead) {
  struct Case {
    std::uint32_t w, h;
    std::size_t bytes;
  } cases[] = {{0, 10, 400}, {10, 0, 400}, {10, 10, 399}, {10, 10, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 64}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> px(c.bytes, 7);
    EXPECT_FALSE(frame_fingerprint(c.w, c.h, px)) << c.w << "x" << c.h << " " << c.bytes;
  }
  // Extra bytes past the frame are ignored.
  std::vector<std::uint8_t> px(401, 7);
  EXPECT_TRUE(frame_fingerprint(10, 10, px));
}

TEST(FrameChange, ThresholdAndDrift) {
  // Grey levels whose brightness is exact: the fingerprints differ by exactly the level difference.
  struct Step {
    std::uint8_t level;
    int bumped;  // cells one level brighter again
    bool changed;
  } steps[] = {
      {100, 0, true},                    // the first frame of a display is always new
      {102, 0, false}, {104, 0, false},  // 2 from the last frame, exactly 4.0 from the kept 100: a repeat
      {104, 4, true},                    // 1,028 / 256 = 4.016: slow drift has crossed
      {106, 0, false},                   // compared with the newly kept frame
  };
  FrameChange change;
  for (const Step& s : steps) {
    auto px = grey(16, 16, s.level);
    for (int i = 0; i < s.bumped; ++i) set_pixel(px, 16, static_cast<std::uint32_t>(i), 0, s.level + 1);
    EXPECT_EQ(change.test(16, 16, px), s.changed) << int(s.level) << " +" << s.bumped;
  }
}

TEST(FrameChange, UnreadableFrameIsChangedAndKeepsTheOldFingerprint) {
  FrameChange change;
  EXPECT_TRUE(change.test(16, 16, grey(16, 16, 100)));
  std::vector<std::uint8_t> short_frame(10, 0);
  EXPECT_TRUE(change.test(16, 16, short_frame));
  EXPECT_FALSE(change.test(16, 16, grey(16, 16, 100)));
}

TEST(BlackTest, Frames) {
  EXPECT_TRUE(frame_is_black(grey(100, 100, 0)));
  EXPECT_FALSE(frame_is_black(grey(100, 100, 3)));
  EXPECT_TRUE(frame_is_black(grey(100, 100, 2)));
  EXPECT_TRUE(frame_is_black(std::vector<std::uint8_t>{200, 200, 200}));  // under one pixel
  EXPECT_FALSE(frame_is_black(std::vector<std::uint8_t>{9, 0, 0, 0}));    // mean ⌊9 / 3⌋ = 3
  EXPECT_FALSE(frame_is_black(grey(2048, 1152, 255)));

  std::vector<CapturedFrame> none;
  EXPECT_FALSE(all_black(none));
  std::vector<CapturedFrame> both = {{grey(100, 100, 0), 100, 100}, {grey(50, 50, 1), 50, 50}};
  EXPECT_TRUE(all_black(both));
  both.push_back({grey(50, 50, 40), 50, 50});
  EXPECT_FALSE(all_black(both));
}

}  // namespace
}  // namespace selk::sensing
