#include "inference/calls/frame_jpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/crypto/base64.h"
#include "inference/calls/testing/decode_jpeg.h"

namespace selk::inference {
namespace {

engine::RawCaptureRef frame(uint32_t width, uint32_t height, std::array<uint8_t, 4> pixel, bool bgra) {
  std::vector<uint8_t> pixels;
  pixels.reserve(size_t{width} * height * 4);
  for (size_t i = 0; i < size_t{width} * height; ++i) pixels.insert(pixels.end(), pixel.begin(), pixel.end());
  return engine::RawCapture::create(std::move(pixels), width, height, bgra).value();
}

using testing::Decoded;

Decoded decode(const std::vector<uint8_t>& jpeg) { return testing::decode_jpeg(jpeg); }

TEST(FrameJpegTest, OutputSizes) {
  struct Case {
    uint32_t width, height;
    uint64_t requested;
    FrameSize size;
  } cases[] = {
      {1920, 1080, 768, {768, 432}},
      {1920, 1080, 1024, {1024, 576}},
      {640, 480, 1024, {640, 480}},
      {1920, 1080, 10, {64, 36}},
      {4000, 1, 64, {64, 1}},
      {100, 1, 64, {64, 1}},
      {1920, 1080, 1920, {1920, 1080}},
      {50, 40, 0, {50, 40}},
      {4'000'000'000u, 4'000'000'000u, 3'999'999'999u, {3'999'999'999u, 3'999'999'999u}},  // 64-bit products
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jpeg_output_size(c.width, c.height, c.requested), c.size)
        << c.width << "x" << c.height << " @" << c.requested;
  }
}

TEST(FrameJpegTest, EncodesAtTheScaledSize) {
  auto f = frame(1920, 1080, {10, 20, 30, 0}, true);
  for (auto [requested, w, h] :
       {std::tuple{768, 768, 432}, std::tuple{1024, 1024, 576}, std::tuple{4000, 1920, 1080}}) {
    auto jpeg = encode_frame_jpeg(*f, requested);
    ASSERT_TRUE(jpeg.ok()) << jpeg.error().message();
    Decoded d = decode(*jpeg);
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
  }
  auto d = decode(encode_frame_jpeg_1024(*frame(2048, 100, {0, 0, 0, 0}, false)).value());
  EXPECT_EQ(d.width, 1024);
  EXPECT_EQ(d.height, 50);
}

TEST(FrameJpegTest, ChannelOrderSurvivesEncoding) {
  for (bool bgra : {true, false}) {
    // Blue in the frame's own byte order.
    std::array<uint8_t, 4> blue =
        bgra ? std::array<uint8_t, 4>{255, 0, 0, 7} : std::array<uint8_t, 4>{0, 0, 255, 7};
    auto jpeg = encode_frame_jpeg(*frame(128, 64, blue, bgra), 64);
    ASSERT_TRUE(jpeg.ok());
    Decoded d = decode(*jpeg);
    ASSERT_EQ(d.rgb.size(), size_t{64} * 32 * 3);
    const size_t mid = (16 * 64 + 32) * 3;
    EXPECT_LT(d.rgb[mid], 40) << "red, bgra=" << bgra;
    EXPECT_LT(d.rgb[mid + 1], 40) << "green, bgra=" << bgra;
    EXPECT_GT(d.rgb[mid + 2], 215) << "blue, bgra=" << bgra;
  }
}

TEST(FrameJpegTest, ScalingIsBilinearAndExactForAUniformFrame) {
  auto uniform = frame(1000, 333, {17, 130, 251, 0}, false);
  auto rgb = frame_rgb(*uniform, jpeg_output_size(1000, 333, 97)).value();
  ASSERT_EQ(rgb.size(), size_t{97} * 32 * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    ASSERT_EQ(rgb[i], 17);
    ASSERT_EQ(rgb[i + 1], 130);
    ASSERT_EQ(rgb[i + 2], 251);
  }
  // Two columns, 0 and 255, halved: the sample sits halfway and rounds half away from zero.
  std::vector<uint8_t> pixels = {0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0};
  auto stripes = engine::RawCapture::create(pixels, 4, 1, false).value();
  EXPECT_EQ(frame_rgb(*stripes, {2, 1}).value(), (std::vector<uint8_t>{128, 128, 128, 128, 128, 128}));
  // Same size: a plain copy in RGB order.
  EXPECT_EQ(frame_rgb(*stripes, {4, 1}).value(),
            (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255}));
}

// The scale as defined: each output sample the bilinear blend of its four source samples,
// rounded half away from zero with std::round. The reference for the faster rounding.
std::vector<uint8_t> bilinear_reference(const engine::RawCapture& f, FrameSize size) {
  std::vector<uint8_t> out;
  const float sx_scale = static_cast<float>(f.width()) / static_cast<float>(size.width);
  const float sy_scale = static_cast<float>(f.height()) / static_cast<float>(size.height);
  const size_t channels[3] = {f.bgra() ? 2u : 0u, 1u, f.bgra() ? 0u : 2u};
  auto at = [&](uint32_t x, uint32_t y, size_t c) -> float {
    return f.pixels()[(size_t{y} * f.width() + x) * 4 + c];
  };
  for (uint32_t y = 0; y < size.height; ++y) {
    const float sy = std::max(0.0f, (static_cast<float>(y) + 0.5f) * sy_scale - 0.5f);
    const uint32_t y0 = std::min(static_cast<uint32_t>(sy), f.height() - 1),
                   y1 = std::min(y0 + 1, f.height() - 1);
    const float fy = sy - static_cast<float>(y0);
    for (uint32_t x = 0; x < size.width; ++x) {
      const float sx = std::max(0.0f, (static_cast<float>(x) + 0.5f) * sx_scale - 0.5f);
      const uint32_t x0 = std::min(static_cast<uint32_t>(sx), f.width() - 1),
                     x1 = std::min(x0 + 1, f.width() - 1);
      const float fx = sx - static_cast<float>(x0);
      for (size_t c : channels) {
        const float v = (at(x1, y1, c) * fx + at(x0, y1, c) * (1 - fx)) * fy +
                        (at(x1, y0, c) * fx + at(x0, y0, c) * (1 - fx)) * (1 - fy);
        out.push_back(static_cast<uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)));
      }
    }
  }
  return out;
}

TEST(FrameJpegTest, ScalingRoundsEverySampleAsStdRoundDoes) {
  struct Case {
    uint32_t width, height;
    FrameSize size;
    bool bgra;
  } cases[] = {
      {640, 360, {160, 90}, true},   // the 2,560 to 640 ratio
      {193, 71, {61, 23}, false},    // uneven ratios both ways
      {300, 200, {299, 199}, true},  // weights close to 0 and 1
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels(size_t{c.width} * c.height * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    auto f = engine::RawCapture::create(std::move(pixels), c.width, c.height, c.bgra).value();
    EXPECT_EQ(frame_rgb(*f, c.size).value(), bilinear_reference(*f, c.size)) << c.width << "x" << c.height;
  }
}

TEST(FrameJpegTest, BadDimensionsAreRefusedBeforeEncoding) {
  for (auto [w, h] : {std::pair{0u, 10u}, std::pair{10u, 0u}}) {
    auto empty = engine::RawCapture::create({}, w, h, true).value();
    auto jpeg = encode_frame_jpeg(*empty, 640);
    ASSERT_FALSE(jpeg.ok());
    EXPECT_EQ(jpeg.error().message(), "frame buffer does not match its declared dimensions");
    EXPECT_EQ(encode_frame_jpeg_base64(*empty, 640).error().message(),
              "frame buffer does not match its declared dimensions");
  }
}

TEST(FrameJpegTest, Base64IsTheJpegsBytes) {
  auto f = frame(80, 60, {1, 2, 3, 4}, true);
  auto text = encode_frame_jpeg_base64(*f, 640);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(base::from_base64(*text).value(), encode_frame_jpeg(*f, 640).value());
  EXPECT_TRUE(text->starts_with("/9j/")) << "a JPEG's first bytes";
}

}  // namespace
}  // namespace selk::inference
