// The decoder against Debian's libbrotlidec, on streams made by libbrotlienc and on damaged copies
// of them. Linux only: there is no Brotli library for the Windows build.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "base/brotli.h"

namespace selk::base {
namespace {

Bytes compress(const Bytes& in, int quality, int window, BrotliEncoderMode mode) {
  Bytes out(BrotliEncoderMaxCompressedSize(in.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(quality, window, mode, in.size(), in.data(), &size, out.data()));
  out.resize(size);
  return out;
}

// libbrotlidec's output for a stream that must end exactly at the end of the input; nothing when
// it refuses the stream.
std::optional<Bytes> reference(const Bytes& in, std::size_t limit) {
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  Bytes out;
  std::size_t avail_in = in.size();
  const std::uint8_t* next_in = in.data();
  BrotliDecoderResult r;
  do {
    std::uint8_t chunk[65536];
    std::size_t avail_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    r = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT && out.size() <= limit);
  BrotliDecoderDestroyInstance(s);
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0 || out.size() > limit) return std::nullopt;
  return out;
}

// Inputs that reach the format's paths: text of dictionary words, UTF-8, binary with structure,
// noise, long repeats.
Bytes sample(std::mt19937& rng) {
  static const char* kWords[] = {
      "the ",     "time ",     "of ",     "and ", "Home",        "selk", "\xc3\xa9t\xc3\xa9 ", "<div ",
      "class=\"", "function ", "return ", "\n",   "{\"mode\": ", "  ",   "0123456789"};
  const int kind = static_cast<int>(rng() % 4);
  const std::size_t size = rng() % (kind == 3 ? 200000 : 20000);
  Bytes out;
  while (out.size() < size) {
    switch (kind) {
      case 0: {
        const std::string w = kWords[rng() % std::size(kWords)];
        out.insert(out.end(), w.begin(), w.end());
        break;
      }
      case 1:
        out.push_back(static_cast<std::uint8_t>(rng()));
        break;
      case 2:
        out.push_back(static_cast<std::uint8_t>((out.size() % 17) * (rng() % 3)));
        break;
      default:
        out.insert(out.end(), 1000, static_cast<std::uint8_t>('a' + rng() % 3));
        break;
    }
  }
  return out;
}

TEST(BrotliReferenceTest, RandomInputsDecodeAsLibbrotlidecDecodesThem) {
  std::mt19937 rng(7932);
  const BrotliEncoderMode modes[] = {BROTLI_MODE_GENERIC, BROTLI_MODE_TEXT, BROTLI_MODE_FONT};
  for (int i = 0; i < 300; ++i) {
    const Bytes in = sample(rng);
    const int quality = static_cast<int>(rng() % 12);
    const int window = 10 + static_cast<int>(rng() % 15);
    const Bytes packed = compress(in, quality, window, modes[rng() % 3]);
    auto ours = brotli_decompress(packed);
    ASSERT_TRUE(ours.ok()) << i << ": " << ours.error().message() << " q" << quality << " w" << window
                           << " size " << in.size();
    ASSERT_EQ(*ours, in) << "input " << i << " q" << quality << " w" << window;
  }
}

TEST(BrotliReferenceTest, DamagedStreamsDecodeAsLibbrotlidecOrFail) {
  std::mt19937 rng(16);
  int agreed_success = 0;
  for (int i = 0; i < 1000; ++i) {
    const Bytes in = sample(rng);
    Bytes packed =
        compress(in, static_cast<int>(rng() % 12), 10 + static_cast<int>(rng() % 15), BROTLI_MODE_GENERIC);
    const int damage = static_cast<int>(rng() % 3);
    if (damage == 0 || packed.size() < 2) {
      const std::size_t flips = 1 + rng() % 3;
      for (std::size_t f = 0; f < flips; ++f)
        packed[rng() % packed.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    } else if (damage == 1) {
      packed.resize(rng() % packed.size());
    } else {
      packed[rng() % packed.size()] = static_cast<std::uint8_t>(rng());
    }
    const std::size_t limit = 1 << 22;
    const auto expected = reference(packed, limit);
    auto ours = brotli_decompress(packed, limit);
    if (expected) {
      ASSERT_TRUE(ours.ok()) << i << ": libbrotlidec decodes it, ours says " << ours.error().message();
      ASSERT_EQ(*ours, *expected) << i;
      ++agreed_success;
    } else {
      ASSERT_FALSE(ours.ok()) << i << ": libbrotlidec refuses it, ours decodes " << ours->size() << " bytes";
    }
  }
  EXPECT_GT(agreed_success, 0);
}

}  // namespace
}  // namespace selk::base
