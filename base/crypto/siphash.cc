#include "base/crypto/siphash.h"

#include <bit>

namespace selk::base {
namespace {

std::uint64_t read_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void rounds(int n) {
    for (int i = 0; i < n; ++i) round();
  }
};

}  // namespace

std::uint64_t siphash(int c_rounds, int d_rounds, const SipHashKey& key, ByteView data) {
  const std::uint64_t k0 = read_le64(key.data());
  const std::uint64_t k1 = read_le64(key.data() + 8);
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  const size_t whole = data.size() / 8 * 8;
  for (size_t i = 0; i < whole; i += 8) {
    const std::uint64_t m = read_le64(data.data() + i);
    s.v3 ^= m;
    s.rounds(c_rounds);
    s.v0 ^= m;
  }
  // The last block: the remaining bytes and the length's low byte in the top byte.
  std::uint64_t last = static_cast<std::uint64_t>(data.size() & 0xff) << 56;
  for (size_t i = whole; i < data.size(); ++i)
    last |= static_cast<std::uint64_t>(data[i]) << (8 * (i - whole));
  s.v3 ^= last;
  s.rounds(c_rounds);
  s.v0 ^= last;
  s.v2 ^= 0xff;
  s.rounds(d_rounds);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace selk::base
