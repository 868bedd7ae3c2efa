// The operating system's cryptographic random source: getrandom(2) on Linux, BCryptGenRandom with the
// system-preferred generator on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.h"

namespace selk::base {

// Fills `out` with random bytes from the operating system. Any thread, any length. A random source
// that fails cannot be worked around (keys, salts and ids would be predictable): the error, "the
// system random source failed: {detail}", goes to the caller, who must not use `out` and reports
// it; the program goes on.
[[nodiscard]] Status fill_random(std::span<std::uint8_t> out);

template <std::size_t N>
[[nodiscard]] Result<std::array<std::uint8_t, N>> random_bytes() {
  std::array<std::uint8_t, N> out;
  SELK_TRY(fill_random(out));
  return out;
}

// Tests only (base/testing/failing_random.h): the failure every draw reports while it is set, in
// place of the system's answer; null: the system is asked. A real source cannot be made to fail.
namespace random_internal {
void set_forced_failure(const char* detail);
const char* forced_failure();
}  // namespace random_internal

// A random 16-bit number (a DNS query id, say), from the same source.
[[nodiscard]] inline Result<std::uint16_t> random_u16() {
  SELK_ASSIGN_OR_RETURN(auto b, random_bytes<2>());
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

}  // namespace selk::base
