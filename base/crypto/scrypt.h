// scrypt (RFC 7914) for every block size r, not only the r = 8 that libgcrypt's own scrypt supports.
// PBKDF2-HMAC-SHA256 comes from libgcrypt; the Salsa20/8 core, BlockMix and ROMix are here.
#pragma once

#include <cstdint>
#include <span>

#include "base/crypto/bytes.h"

namespace selk::base {

// Fills `out` with scrypt(secret, salt, N = 2^log_n, r, p). Returns false, leaving `out` zeroed, when
// the parameters cannot be run: log_n above 63, r or p zero, r × p of 2^30 or more, a working memory
// (128 × r × N bytes, plus 128 × r × p) beyond what a 64-bit size or this process can allocate, or an
// output length of zero or more than (2^32 − 1) × 32 bytes. N = 1 (log_n 0) is computed as the
// definition reads. Any thread; the memory is the caller's thread's for the duration of the call.
[[nodiscard]] bool scrypt(ByteView secret, ByteView salt, std::uint8_t log_n, std::uint32_t r,
                          std::uint32_t p, std::span<std::uint8_t> out);

}  // namespace selk::base
