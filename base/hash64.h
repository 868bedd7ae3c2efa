// A fast 64-bit hash for values that are compared within one run of a program and never stored or
// sent (screen-text lines, a read of the screen, the foreground app's key). FNV-1a over the bytes,
// then the 64-bit finaliser of MurmurHash3, so that short inputs differing in one byte still differ
// in about half of the bits. Not a cryptographic hash: never use it where an adversary picks inputs
// to collide and a collision matters. Pure; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace selk::base {

class Hash64 {
 public:
  Hash64& add(std::string_view bytes) {
    for (unsigned char c : bytes) {
      state_ ^= c;
      state_ *= 0x100000001b3ULL;
    }
    return *this;
  }
  Hash64& add_byte(std::uint8_t b) {
    state_ ^= b;
    state_ *= 0x100000001b3ULL;
    return *this;
  }
  // The eight bytes of `n`, least significant first.
  Hash64& add_u64(std::uint64_t n) {
    for (int i = 0; i < 8; ++i) add_byte(static_cast<std::uint8_t>(n >> (8 * i)));
    return *this;
  }
  std::uint64_t finish() const {
    std::uint64_t h = state_;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
  }

 private:
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

inline std::uint64_t hash64(std::string_view bytes) { return Hash64().add(bytes).finish(); }

}  // namespace selk::base
