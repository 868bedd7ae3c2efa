#include "engine/crypto.h"

#include <limits>

#include "base/codec.h"
#include "base/crypto/random.h"
#include "base/crypto/scrypt.h"

namespace selk::engine {

namespace {

bool fits_u64_product(std::uint64_t a, std::uint64_t b) {
  return a == 0 || b <= std::numeric_limits<std::uint64_t>::max() / a;
}

}  // namespace

std::string_view crypto_error_text(CryptoError error) {
  static constexpr auto kTexts =
      base::json::enumeration<CryptoError>({{CryptoError::kBadScryptParameters, "invalid scrypt parameters"},
                                            {CryptoError::kBadBase64, "base64 decode failed"}});
  return base::json::enum_text(kTexts, error);
}

base::Error crypto_error(CryptoError error) { return base::Error(std::string(crypto_error_text(error))); }

base::Result<std::vector<std::uint8_t>> derive_key(base::ByteView secret, base::ByteView salt,
                                                   const ScryptParams& params) {
  const auto bad = [] { return crypto_error(CryptoError::kBadScryptParameters); };
  if (params.log_n > 63 || params.r < 1 || params.p < 1) return bad();
  if (std::uint64_t{params.r} * params.p >= (std::uint64_t{1} << 30)) return bad();
  const std::uint64_t block = 128 * std::uint64_t{params.r};
  if (!fits_u64_product(block, std::uint64_t{1} << params.log_n) || !fits_u64_product(block, params.p))
    return bad();
  if (params.output_length == 0 || params.output_length > std::uint64_t{0xffffffff} * 32) return bad();
  if (params.output_length > std::numeric_limits<std::size_t>::max()) return bad();
  std::vector<std::uint8_t> key(static_cast<std::size_t>(params.output_length));
  if (!base::scrypt(secret, salt, params.log_n, params.r, params.p, key)) return bad();
  return key;
}

base::Result<std::array<std::uint8_t, 32>> generate_symmetric_key() { return base::random_bytes<32>(); }

}  // namespace selk::engine
