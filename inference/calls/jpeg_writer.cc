#include "inference/calls/jpeg_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

namespace selk::inference {
namespace {

// The natural (row-major) index of each coefficient in the order the stream carries them.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The standard's example quantisation tables, natural order.
constexpr uint8_t kLumaQuant[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t kChromaQuant[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                      24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                      99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                      99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// A Huffman table as the file states it: how many codes of each length 1–16, then the symbols in
// code order.
template <size_t N>
struct HuffmanSpec {
  uint8_t counts[16];
  uint8_t symbols[N];
};

constexpr HuffmanSpec<12> kLumaDc = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
constexpr HuffmanSpec<12> kChromaDc = {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
constexpr HuffmanSpec<162> kLumaAc = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
     0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33,
     0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34,
     0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55,
     0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76,
     0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96,
     0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5,
     0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4,
     0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1,
     0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};
constexpr HuffmanSpec<162> kChromaAc = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
     0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62,
     0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29,
     0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54,
     0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
     0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94,
     0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3,
     0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2,
     0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea,
     0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};

struct Code {
  uint16_t bits = 0;
  uint8_t length = 0;
};
using CodeTable = std::array<Code, 256>;

// Canonical codes: each length's codes follow the previous length's, doubled.
template <size_t N>
constexpr CodeTable codes_of(const HuffmanSpec<N>& spec) {
  CodeTable codes{};
  uint32_t code = 0;
  size_t k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < spec.counts[length - 1]; ++i) {
      codes[spec.symbols[k++]] = {static_cast<uint16_t>(code++), static_cast<uint8_t>(length)};
    }
    code <<= 1;
  }
  return codes;
}

constexpr CodeTable kLumaDcCodes = codes_of(kLumaDc);
constexpr CodeTable kChromaDcCodes = codes_of(kChromaDc);
constexpr CodeTable kLumaAcCodes = codes_of(kLumaAc);
constexpr CodeTable kChromaAcCodes = codes_of(kChromaAc);

// A block's coefficients leave the transform transposed (see `forward_dct`): the coefficient of
// natural index u × 8 + v sits at v × 8 + u.
constexpr int transposed(int natural) { return (natural % 8) * 8 + natural / 8; }

// Where each coefficient of the stream's order sits in a transformed block.
constexpr std::array<uint8_t, 64> kZigzagTransposed = [] {
  std::array<uint8_t, 64> at{};
  for (int z = 0; z < 64; ++z) at[z] = static_cast<uint8_t>(transposed(kZigzag[z]));
  return at;
}();

// The inverse: the stream position of each place in a transformed block.
constexpr std::array<uint8_t, 64> kStreamPosition = [] {
  std::array<uint8_t, 64> position{};
  for (int z = 0; z < 64; ++z) position[kZigzagTransposed[z]] = static_cast<uint8_t>(z);
  return position;
}();

struct Quantiser {
  uint8_t table[64];  // natural order, as the file states it (in zigzag order)
  float factor[64];   // transposed order: 1 / (step × the transform's own scale at that position)
};

Quantiser quantiser(const uint8_t (&base)[64], int quality) {
  quality = std::clamp(quality, 1, 100);
  const int percent = quality < 50 ? 5000 / quality : 200 - quality * 2;
  // The scaled transform leaves coefficient (u, v) multiplied by 8 × s(u) × s(v).
  constexpr double kScale[8] = {1.0, 1.387039845, 1.306562965, 1.175875602,
                                1.0, 0.785694958, 0.541196100, 0.275899379};
  Quantiser q{};
  for (int k = 0; k < 64; ++k) {
    const int step = std::clamp((base[k] * percent + 50) / 100, 1, 255);
    q.table[k] = static_cast<uint8_t>(step);
    q.factor[transposed(k)] = static_cast<float>(1.0 / (step * 8.0 * kScale[k / 8] * kScale[k % 8]));
  }
  return q;
}

// The scaled one-dimensional transform (Arai, Agui and Nakajima) down each of the 8 columns of a
// compact 8 × 8 block at once. The loop over columns is what the compiler turns into vector code.
inline void dct_columns(const float* in, float* out) {
  for (int c = 0; c < 8; ++c) {
    const float tmp0 = in[c] + in[56 + c];
    const float tmp7 = in[c] - in[56 + c];
    const float tmp1 = in[8 + c] + in[48 + c];
    const float tmp6 = in[8 + c] - in[48 + c];
    const float tmp2 = in[16 + c] + in[40 + c];
    const float tmp5 = in[16 + c] - in[40 + c];
    const float tmp3 = in[24 + c] + in[32 + c];
    const float tmp4 = in[24 + c] - in[32 + c];

    const float tmp10 = tmp0 + tmp3;
    const float tmp13 = tmp0 - tmp3;
    const float tmp11 = tmp1 + tmp2;
    const float tmp12 = tmp1 - tmp2;
    out[c] = tmp10 + tmp11;
    out[32 + c] = tmp10 - tmp11;
    const float z1 = (tmp12 + tmp13) * 0.707106781f;
    out[16 + c] = tmp13 + z1;
    out[48 + c] = tmp13 - z1;

    const float odd10 = tmp4 + tmp5;
    const float odd11 = tmp5 + tmp6;
    const float odd12 = tmp6 + tmp7;
    const float z5 = (odd10 - odd12) * 0.382683433f;
    const float z2 = 0.541196100f * odd10 + z5;
    const float z4 = 1.306562965f * odd12 + z5;
    const float z3 = odd11 * 0.707106781f;
    const float z11 = tmp7 + z3;
    const float z13 = tmp7 - z3;
    out[40 + c] = z13 + z2;
    out[24 + c] = z13 - z2;
    out[8 + c] = z11 + z4;
    out[56 + c] = z11 - z4;
  }
}

// The block is copied out of its plane (rows `stride` floats apart), then columns, a transpose,
// and columns again: both passes run 8 lanes wide on local arrays, and the result stays transposed
// (the quantiser's factors and the zigzag walk are laid out to match).
void forward_dct(const float* in, size_t stride, float* block) {
  float rows[64];
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) rows[r * 8 + c] = in[r * stride + c];
  }
  float pass[64];
  dct_columns(rows, pass);
  float turned[64];
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) turned[c * 8 + r] = pass[r * 8 + c];
  }
  dct_columns(turned, block);
}

// Bits into bytes, a 0x00 after every 0xFF as entropy-coded data requires. Bits gather
// right-aligned in 64 bits and leave 32 at a time; the caller keeps room for a block's bytes.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* at) : at_(at) {}

  // `length` ≤ 27: a 16-bit code and up to 11 bits of its value.
  void put(uint32_t bits, int length) {
    pending_ = (pending_ << length) | bits;
    count_ += length;
    if (count_ >= 32) {
      count_ -= 32;
      word(static_cast<uint32_t>(pending_ >> count_));
    }
  }

  // Pads the last byte with 1 bits, as the format asks.
  uint8_t* finish() {
    const int pad = (8 - count_ % 8) % 8;
    pending_ = (pending_ << pad) | ((1u << pad) - 1);
    count_ += pad;
    while (count_ > 0) {
      count_ -= 8;
      byte(static_cast<uint8_t>(pending_ >> count_));
    }
    return at_;
  }

  uint8_t* at() const { return at_; }
  void move_to(uint8_t* at) { at_ = at; }

 private:
  void byte(uint8_t b) {
    *at_++ = b;
    if (b == 0xFF) *at_++ = 0;
  }

  void word(uint32_t w) {
    // A byte of w is 0xFF when the same byte of ~w is zero.
    const uint32_t inverse = ~w;
    if (((inverse - 0x01010101u) & ~inverse & 0x80808080u) == 0) {
      at_[0] = static_cast<uint8_t>(w >> 24);
      at_[1] = static_cast<uint8_t>(w >> 16);
      at_[2] = static_cast<uint8_t>(w >> 8);
      at_[3] = static_cast<uint8_t>(w);
      at_ += 4;
      return;
    }
    for (int shift = 24; shift >= 0; shift -= 8) byte(static_cast<uint8_t>(w >> shift));
  }

  uint8_t* at_;
  uint64_t pending_ = 0;
  int count_ = 0;
};

// The size category of each magnitude a coefficient or a DC difference can have (up to 2047):
// the number of bits it needs.
constexpr std::array<uint8_t, 2048> kCategory = [] {
  std::array<uint8_t, 2048> category{};
  for (size_t v = 1; v < category.size(); ++v) category[v] = static_cast<uint8_t>(std::bit_width(v));
  return category;
}();

inline int category_of(int value) { return kCategory[static_cast<size_t>(value < 0 ? -value : value)]; }

// A value's size category and its low bits (negative values as their one's complement).
inline void put_value(BitWriter& out, const Code& code, int value, int category) {
  const uint32_t bits = static_cast<uint32_t>(value < 0 ? value - 1 : value) & ((1u << category) - 1);
  out.put((uint32_t{code.bits} << category) | bits, code.length + category);
}

struct Component {
  const Quantiser* quantiser;
  const CodeTable* dc;
  const CodeTable* ac;
  int previous_dc = 0;
};

// One 8 × 8 block read from a plane `stride` floats wide: transformed, quantised, and written.
void encode_block(const float* in, size_t stride, Component& component, BitWriter& out) {
  float coefficients[64];
  forward_dct(in, stride, coefficients);
  int16_t quantised[64];
  for (int i = 0; i < 64; ++i) {
    // Rounded to nearest (halves to even) by adding 1.5 × 2^23, after which a float's low mantissa
    // bits hold the integer: no branch, so the loop runs as vector code. No clamp is needed: the
    // coefficients of 8-bit samples stay within ±1024 (AC within ±930), as the baseline codes need.
    const float shifted = coefficients[i] * component.quantiser->factor[i] + 12582912.0f;
    quantised[i] = static_cast<int16_t>(std::bit_cast<int32_t>(shifted) - 0x4B400000);
  }
  const int dc = quantised[0];
  const int diff = dc - component.previous_dc;
  component.previous_dc = dc;
  const int dc_category = category_of(diff);
  put_value(out, (*component.dc)[dc_category], diff, dc_category);

  // Which AC values are not zero, one bit each in the transform's order, four values at a time:
  // a 16-bit lane's top bit is set when the lane is not zero, and one multiplication gathers the
  // four top bits. A screen's blocks hold a handful of values, often none.
  uint64_t present = 0;
  for (int k = 0; k < 16; ++k) {
    uint64_t four = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&four, quantised + 4 * k, sizeof four);
    } else {
      for (int j = 0; j < 4; ++j) four |= uint64_t{static_cast<uint16_t>(quantised[4 * k + j])} << (16 * j);
    }
    constexpr uint64_t kLow = 0x7FFF7FFF7FFF7FFFu;
    const uint64_t tops = (((four & kLow) + kLow) | four) & ~kLow;
    present |= (((tops >> 15) * 0x0001000200040008u) >> 48) << (4 * k);
  }
  present &= ~uint64_t{1};  // the DC value, written above
  const CodeTable& ac = *component.ac;
  if (present == 0) {
    out.put(ac[0x00].bits, ac[0x00].length);
    return;
  }

  // Only those values move to their places in stream order, with a bit each there, so that the
  // runs of zeros between them are counted by bit scans.
  int16_t zigzag[64];
  uint64_t nonzero = 0;
  for (; present != 0; present &= present - 1) {
    const int i = std::countr_zero(present);
    const int z = kStreamPosition[i];
    zigzag[z] = quantised[i];
    nonzero |= uint64_t{1} << z;
  }

  int last = 0;
  while (nonzero != 0) {
    const int z = std::countr_zero(nonzero);
    nonzero &= nonzero - 1;
    int run = z - last - 1;
    for (; run >= 16; run -= 16) out.put(ac[0xF0].bits, ac[0xF0].length);
    const int v = zigzag[z];
    const int category = category_of(v);
    put_value(out, ac[(run << 4) | category], v, category);
    last = z;
  }
  if (last != 63) out.put(ac[0x00].bits, ac[0x00].length);
}

void put16(std::vector<uint8_t>& out, size_t n) {
  out.push_back(static_cast<uint8_t>(n >> 8));
  out.push_back(static_cast<uint8_t>(n));
}

template <size_t N>
void put_huffman(std::vector<uint8_t>& out, uint8_t class_and_id, const HuffmanSpec<N>& spec) {
  out.push_back(class_and_id);
  out.insert(out.end(), spec.counts, spec.counts + 16);
  out.insert(out.end(), spec.symbols, spec.symbols + N);
}

void put_headers(std::vector<uint8_t>& out, uint32_t width, uint32_t height, const Quantiser& luma,
                 const Quantiser& chroma) {
  constexpr uint8_t kStart[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F',
                                0,    1,    1,    0,    0, 1,  0,   1,   0,   0};
  out.insert(out.end(), std::begin(kStart), std::end(kStart));

  out.insert(out.end(), {0xFF, 0xDB});
  put16(out, 2 + 2 * 65);
  for (const Quantiser* q : {&luma, &chroma}) {
    out.push_back(q == &luma ? 0 : 1);
    for (int z = 0; z < 64; ++z) out.push_back(q->table[kZigzag[z]]);
  }

  // Baseline frame: Y sampled 2 × 2 against Cb and Cr, which share the second table.
  out.insert(out.end(), {0xFF, 0xC0});
  put16(out, 17);
  out.push_back(8);
  put16(out, height);
  put16(out, width);
  out.insert(out.end(), {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});

  out.insert(out.end(), {0xFF, 0xC4});
  put16(out, 2 + 4 * 17 + 2 * sizeof(kLumaDc.symbols) + 2 * sizeof(kLumaAc.symbols));
  put_huffman(out, 0x00, kLumaDc);
  put_huffman(out, 0x10, kLumaAc);
  put_huffman(out, 0x01, kChromaDc);
  put_huffman(out, 0x11, kChromaAc);

  out.insert(out.end(), {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
}

// One strip of 16 rows in the transform's input form: Y at full size, Cb and Cr halved each way,
// all level-shifted to centre on 0, padded to whole blocks by repeating the last column and row.
// Each pair of rows is first split into planes of red, green and blue, so that the conversions
// below run as vector code.
struct Strip {
  size_t width;                 // padded to a multiple of 16
  std::vector<uint8_t> planes;  // red, green, blue of the upper row, then of the lower
  std::vector<float> y, cb, cr;

  explicit Strip(size_t padded_width)
      : width(padded_width),
        planes(padded_width * 6),
        y(padded_width * 16),
        cb(padded_width / 2 * 8),
        cr(padded_width / 2 * 8) {}

  void fill(const uint8_t* rgb, uint32_t image_width, uint32_t image_height, uint32_t top) {
    for (size_t pair = 0; pair < 8; ++pair) {
      for (size_t i = 0; i < 2; ++i) {
        const size_t row = std::min<size_t>(top + pair * 2 + i, image_height - 1);
        split(rgb + row * image_width * 3, image_width, planes.data() + i * 3 * width);
      }
      convert(pair);
    }
  }

 private:
  void split(const uint8_t* px, size_t image_width, uint8_t* red) const {
    uint8_t* green = red + width;
    uint8_t* blue = green + width;
    for (size_t x = 0; x < image_width; ++x) {
      red[x] = px[3 * x];
      green[x] = px[3 * x + 1];
      blue[x] = px[3 * x + 2];
    }
    for (size_t x = image_width; x < width; ++x) {
      red[x] = red[image_width - 1];
      green[x] = green[image_width - 1];
      blue[x] = blue[image_width - 1];
    }
  }

  void convert(size_t pair) {
    for (size_t i = 0; i < 2; ++i) {
      const uint8_t* red = planes.data() + i * 3 * width;
      const uint8_t* green = red + width;
      const uint8_t* blue = green + width;
      float* out = y.data() + (pair * 2 + i) * width;
      for (size_t x = 0; x < width; ++x) {
        out[x] = 0.299f * red[x] + 0.587f * green[x] + 0.114f * blue[x] - 128.0f;
      }
    }
    // The chroma of the 2 × 2 mean, from the sums (the conversion is linear, so this is the mean of
    // the four pixels' own chroma).
    const uint8_t* red0 = planes.data();
    const uint8_t* green0 = red0 + width;
    const uint8_t* blue0 = green0 + width;
    const uint8_t* red1 = blue0 + width;
    const uint8_t* green1 = red1 + width;
    const uint8_t* blue1 = green1 + width;
    float* out_cb = cb.data() + pair * (width / 2);
    float* out_cr = cr.data() + pair * (width / 2);
    for (size_t x = 0; x < width / 2; ++x) {
      const size_t at = 2 * x;
      const float r = static_cast<float>(red0[at] + red0[at + 1] + red1[at] + red1[at + 1]);
      const float g = static_cast<float>(green0[at] + green0[at + 1] + green1[at] + green1[at + 1]);
      const float b = static_cast<float>(blue0[at] + blue0[at + 1] + blue1[at] + blue1[at + 1]);
      out_cb[x] = 0.25f * (-0.168736f * r - 0.331264f * g + 0.5f * b);
      out_cr[x] = 0.25f * (0.5f * r - 0.418688f * g - 0.081312f * b);
    }
  }
};

// The most one block can take: a 27-bit DC, 63 AC values of at most 26 bits and 3 run-of-16
// codes, every byte doubled by stuffing.
constexpr size_t kBlockBytes = 2 * (27 + 63 * 26 + 3 * 11 + 7) / 8 + 8;
constexpr size_t kMcuBytes = 6 * kBlockBytes;

}  // namespace

base::Result<std::vector<uint8_t>> write_jpeg(std::span<const uint8_t> rgb, uint32_t width, uint32_t height,
                                              int quality) {
  if (width == 0 || height == 0) return base::Error("the image is empty");
  if (width > 65535 || height > 65535) return base::Error("the image is larger than 65535 pixels");
  if (rgb.size() < size_t{width} * height * 3)
    return base::Error("the pixel buffer is shorter than the image");

  const Quantiser luma = quantiser(kLumaQuant, quality);
  const Quantiser chroma = quantiser(kChromaQuant, quality);
  std::vector<uint8_t> out;
  put_headers(out, width, height, luma, chroma);
  // Screens compress to well under a byte per pixel; the buffer grows when they do not.
  size_t used = out.size();
  out.resize(used + size_t{width} * height / 2 + kMcuBytes);

  Component y{&luma, &kLumaDcCodes, &kLumaAcCodes};
  Component cb{&chroma, &kChromaDcCodes, &kChromaAcCodes};
  Component cr{&chroma, &kChromaDcCodes, &kChromaAcCodes};
  Strip strip((size_t{width} + 15) / 16 * 16);
  BitWriter bits(out.data() + used);
  const auto keep_room = [&](size_t bytes) {
    if (size_t(out.data() + out.size() - bits.at()) >= bytes) return;
    used = size_t(bits.at() - out.data());
    out.resize(std::max(out.size() * 2, used + bytes));
    bits.move_to(out.data() + used);
  };
  for (uint32_t top = 0; top < height; top += 16) {
    strip.fill(rgb.data(), width, height, top);
    for (size_t x = 0; x < strip.width; x += 16) {
      keep_room(kMcuBytes);
      const float* luma_at = strip.y.data() + x;
      encode_block(luma_at, strip.width, y, bits);
      encode_block(luma_at + 8, strip.width, y, bits);
      encode_block(luma_at + 8 * strip.width, strip.width, y, bits);
      encode_block(luma_at + 8 * strip.width + 8, strip.width, y, bits);
      encode_block(strip.cb.data() + x / 2, strip.width / 2, cb, bits);
      encode_block(strip.cr.data() + x / 2, strip.width / 2, cr, bits);
    }
  }
  keep_room(8 + 2);  // the last bits, stuffed, and the end marker
  uint8_t* end = bits.finish();
  end[0] = 0xFF;
  end[1] = 0xD9;
  out.resize(size_t(end + 2 - out.data()));
  return out;
}

}  // namespace selk::inference
