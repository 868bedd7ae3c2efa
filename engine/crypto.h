// Key derivation and encoding for the access gate: scrypt over a password or pass-sentence, fresh
// random keys, and strict Base64 for storing salts, hashes and keys in JSON.
//
// All functions are pure (except that key generation reads the system random source), keep no state
// and may run on any thread at the same time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto/base64.h"
#include "base/crypto/bytes.h"
#include "base/result.h"

namespace selk::engine {

// The failures of these operations. The error of a failed call carries `crypto_error_text` of its case.
enum class CryptoError {
  kBadBase64,            // "base64 decode failed", from from_base64
  kBadScryptParameters,  // "invalid scrypt parameters", from derive_key
};

std::string_view crypto_error_text(CryptoError error);
base::Error crypto_error(CryptoError error);

struct ScryptParams {
  std::uint8_t log_n = 15;  // N = 2^log_n
  std::uint32_t r = 8;
  std::uint32_t p = 1;
  std::uint64_t output_length = 32;
};

// scrypt (RFC 7914) of `secret` with `salt`, giving `params.output_length` bytes. Fails with "invalid
// scrypt parameters" when log_n is above 63, r or p is 0, r × p is 2^30 or more, 128 × r × 2^log_n or
// 128 × r × p does not fit in 64 bits, the output length is 0 or above (2^32 − 1) × 32, or the working
// memory (128 × r × 2^log_n bytes) cannot be allocated. The app's parameters (the defaults above) need
// 32 MiB and take a noticeable fraction of a second.
[[nodiscard]] base::Result<std::vector<std::uint8_t>> derive_key(base::ByteView secret, base::ByteView salt,
                                                                 const ScryptParams& params);

// 32 bytes from the operating system's cryptographic random source, or its failure.
base::Result<std::array<std::uint8_t, 32>> generate_symmetric_key();

// Base64 lives in base/crypto/base64.h; these are its names here for the engine's callers. A refused
// text fails with crypto_error_text(CryptoError::kBadBase64), the same sentence.
using base::from_base64;
using base::to_base64;

}  // namespace selk::engine
