// Ed25519 signature verification (RFC 8032, pure Ed25519 without context), as the domain database's
// signature check needs it.
#pragma once

#include <array>
#include <cstdint>

#include "base/crypto/bytes.h"
#include "base/result.h"

namespace selk::base {

class Ed25519PublicKey {
 public:
  static constexpr std::size_t kSize = 32;
  static constexpr std::size_t kSignatureSize = 64;

  // Accepts exactly 32 bytes that encode a point of the curve (RFC 8032 section 5.1.3, y below p) other
  // than the eight points of small order, under which any signature would prove nothing. Otherwise
  // fails with one of: "the key is not 32 bytes", "the key is not a point on the curve", "the key is a
  // point of small order". Any thread.
  static Result<Ed25519PublicKey> from_bytes(ByteView bytes);

  // True only when `signature` is 64 bytes, its second half S is a canonical scalar (S < L, the
  // group order; RFC 8032 section 5.1.7 requires the check) and the signature verifies over
  // `message` under this key: encode([S]B − [k]A) equals R, k = SHA-512(R ‖ A ‖ M) mod L. Any wrong
  // length, non-canonical scalar or bad signature gives false.
  // Any thread, also concurrently on one key.
  bool verify(ByteView message, ByteView signature) const;

  const std::array<std::uint8_t, kSize>& bytes() const { return bytes_; }

 private:
  explicit Ed25519PublicKey(const std::array<std::uint8_t, kSize>& bytes) : bytes_(bytes) {}
  std::array<std::uint8_t, kSize> bytes_;
};

}  // namespace selk::base
