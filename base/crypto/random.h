// The operating system's cryptographic random source: getrandom(2) on Linux, BCryptGenRandom with the
// system-preferred generator on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace selk::base {

// Fills `out` with random bytes from the operating system. Any thread, any length. A random source
// that fails cannot be worked around safely (keys and salts would be predictable), so a failure
// prints one line to stderr and stops the program.
void fill_random(std::span<std::uint8_t> out);

template <std::size_t N>
std::array<std::uint8_t, N> random_bytes() {
  std::array<std::uint8_t, N> out;
  fill_random(out);
  return out;
}

// A random 16-bit number (a DNS query id, say), from the same source.
inline std::uint16_t random_u16() {
  const auto b = random_bytes<2>();
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

}  // namespace selk::base
