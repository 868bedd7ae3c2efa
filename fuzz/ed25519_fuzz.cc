// Ed25519 key decoding and verification over arbitrary bytes (32-byte key, 64-byte signature, the
// rest the message): refusals and false, never a stop inside libgcrypt.
#include <cstddef>
#include <cstdint>

#include "base/crypto/ed25519.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 32) {
    (void)selk::base::Ed25519PublicKey::from_bytes(selk::base::ByteView(data, size));
    return 0;
  }
  auto key = selk::base::Ed25519PublicKey::from_bytes(selk::base::ByteView(data, 32));
  if (!key.ok()) return 0;
  const std::size_t sig = size - 32 < 64 ? size - 32 : 64;
  (void)key->verify(selk::base::ByteView(data + 32 + sig, size - 32 - sig),
                    selk::base::ByteView(data + 32, sig));
  return 0;
}
