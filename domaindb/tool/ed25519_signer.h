// Ed25519 signing (RFC 8032, pure Ed25519) for the tools that make signed domain databases. The app
// itself only verifies (base/crypto/ed25519.h) and never links this.
//
// A key is its 32-byte secret seed; a key file holds the seed's standard Base64 on one line (white
// space around it ignored). Any thread may use a signer, also concurrently.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/crypto/bytes.h"
#include "base/result.h"

namespace selk::domaindb {

class Ed25519Signer {
 public:
  static constexpr size_t kSeedSize = 32;

  // Fails with "the signing key is not 32 bytes" or with libgcrypt's description.
  [[nodiscard]] static base::Result<Ed25519Signer> from_seed(base::ByteView seed);
  // Reads a key file. Fails with "{path}: {os error}", "{path}: the signing key is not base64" or
  // "{path}: the signing key is not 32 bytes".
  [[nodiscard]] static base::Result<Ed25519Signer> from_key_file(const std::string& path);
  // A new key from the system's random source.
  [[nodiscard]] static base::Result<Ed25519Signer> generate();

  const std::array<uint8_t, kSeedSize>& seed() const { return seed_; }
  const std::array<uint8_t, 32>& public_key() const { return public_key_; }
  // The key file's text: the seed in Base64 and a line feed.
  std::string key_file_text() const;

  // The 64-byte signature of `message`. Fails only when libgcrypt does.
  [[nodiscard]] base::Result<std::array<uint8_t, 64>> sign(base::ByteView message) const;

 private:
  Ed25519Signer() = default;
  std::array<uint8_t, kSeedSize> seed_{};
  std::array<uint8_t, 32> public_key_{};
};

}  // namespace selk::domaindb
