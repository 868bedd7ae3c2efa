#include "inference/calls/jpeg_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "inference/calls/testing/decode_jpeg.h"

namespace selk::inference {
namespace {

using Pixel = std::function<std::array<uint8_t, 3>(uint32_t x, uint32_t y)>;

std::vector<uint8_t> image(uint32_t width, uint32_t height, const Pixel& pixel) {
  std::vector<uint8_t> rgb;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const auto p = pixel(x, y);
      rgb.insert(rgb.end(), p.begin(), p.end());
    }
  }
  return rgb;
}

using testing::Decoded;

Decoded decode(const std::vector<uint8_t>& jpeg) { return testing::decode_jpeg(jpeg); }

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double squared = 0;
  for (size_t i = 0; i < a.size(); ++i) squared += (a[i] - b[i]) * (a[i] - b[i]);
  if (squared == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / squared);
}

// A screen-like picture: a dark side panel, a coloured gradient, and rows of text-like specks.
std::array<uint8_t, 3> desktop(uint32_t x, uint32_t y) {
  const uint32_t noise = (x * 2654435761u) ^ (y * 40503u);
  if ((y / 6) % 3 == 1 && x % 50 < 40 && (noise >> 13) % 3 == 0) return {20, 20, 30};
  if (x < 40) return {40, 44, 52};
  return {static_cast<uint8_t>(120 + x % 128), static_cast<uint8_t>(200 - y % 100), 230};
}

// Grey noise: every block full of large AC values, and plenty of 0xFF bytes in the coded data.
std::array<uint8_t, 3> grey_noise(uint32_t x, uint32_t y) {
  const auto v = static_cast<uint8_t>((x * 2654435761u + y * 2246822519u) >> 24);
  return {v, v, v};
}

TEST(JpegWriterTest, DecodesBackCloseToTheSource) {
  struct Case {
    const char* name;
    uint32_t width, height;
    std::array<uint8_t, 3> (*pixel)(uint32_t, uint32_t);
    int quality;
    double min_psnr;
  } cases[] = {
      // Each bound is 2–3 dB under what libjpeg-turbo reaches on the same picture and quality.
      {"one pixel", 1, 1, desktop, 80, 48},
      {"smaller than a block", 7, 5, desktop, 80, 48},
      {"odd sides, not whole blocks", 17, 9, desktop, 80, 34},
      {"width a multiple of 8, not of 16", 40, 24, desktop, 80, 33},
      {"a preview frame", 640, 360, desktop, 80, 25},
      {"noise at the top quality", 33, 19, grey_noise, 100, 56},
      {"noise at the bottom quality", 33, 19, grey_noise, 1, 11},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> rgb = image(c.width, c.height, c.pixel);
    auto jpeg = write_jpeg(rgb, c.width, c.height, c.quality);
    ASSERT_TRUE(jpeg.ok()) << c.name << ": " << jpeg.error().message();
    const Decoded d = decode(*jpeg);
    ASSERT_EQ(d.width, static_cast<int>(c.width)) << c.name;
    ASSERT_EQ(d.height, static_cast<int>(c.height)) << c.name;
    EXPECT_GE(psnr(rgb, d.rgb), c.min_psnr) << c.name;
  }
}

TEST(JpegWriterTest, AFlatImageKeepsItsColour) {
  for (const std::array<uint8_t, 3> colour :
       {std::array<uint8_t, 3>{0, 0, 0}, {255, 255, 255}, {17, 130, 251}, {255, 0, 0}, {0, 0, 255}}) {
    const std::vector<uint8_t> rgb = image(23, 11, [&](uint32_t, uint32_t) { return colour; });
    const Decoded d = decode(write_jpeg(rgb, 23, 11, 80).value());
    ASSERT_EQ(d.rgb.size(), rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i) {
      ASSERT_LE(std::abs(d.rgb[i] - rgb[i]), 3)
          << "sample " << i << " of " << int{colour[0]} << "," << int{colour[1]} << "," << int{colour[2]};
    }
  }
}

TEST(JpegWriterTest, RefusesWhatItCannotEncode) {
  const std::vector<uint8_t> three(3);
  struct Case {
    uint32_t width, height;
    size_t bytes;
    const char* error;
  } cases[] = {
      {0, 5, 0, "the image is empty"},
      {5, 0, 0, "the image is empty"},
      {65536, 1, 65536 * 3, "the image is larger than 65535 pixels"},
      {1, 65536, 65536 * 3, "the image is larger than 65535 pixels"},
      {4, 4, 4 * 4 * 3 - 1, "the pixel buffer is shorter than the image"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> rgb(c.bytes);
    auto jpeg = write_jpeg(rgb, c.width, c.height, 80);
    ASSERT_FALSE(jpeg.ok()) << c.width << "x" << c.height;
    EXPECT_EQ(jpeg.error().message(), c.error);
  }
  // The largest side the format states still encodes.
  const Decoded wide = decode(write_jpeg(std::vector<uint8_t>(65535 * 3, 90), 65535, 1, 80).value());
  EXPECT_EQ(wide.width, 65535);
}

}  // namespace
}  // namespace selk::inference
