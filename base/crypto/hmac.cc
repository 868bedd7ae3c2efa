#include "base/crypto/hmac.h"

#include <gcrypt.h>

#include <cstdio>
#include <cstdlib>

#include "base/crypto/gcrypt_init.h"

namespace selk::base {

Sha256Digest hmac_sha256(ByteView key, ByteView message) {
  ensure_gcrypt();
  // libgcrypt takes the key as the first buffer of an HMAC hash over buffers. Pointers of empty
  // spans may be null, which libgcrypt would refuse; any valid address does for zero bytes.
  static const std::uint8_t kNothing = 0;
  gcry_buffer_t parts[2] = {};
  parts[0].data = const_cast<std::uint8_t*>(key.empty() ? &kNothing : key.data());
  parts[0].size = parts[0].len = key.size();
  parts[1].data = const_cast<std::uint8_t*>(message.empty() ? &kNothing : message.data());
  parts[1].size = parts[1].len = message.size();
  Sha256Digest digest;
  if (gcry_md_hash_buffers(GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC, digest.data(), parts, 2) != 0) {
    std::fprintf(stderr, "selk: HMAC-SHA256 failed\n");
    std::abort();
  }
  return digest;
}

bool constant_time_equal(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  // Accumulate every difference; the volatile keeps the compiler from ending the loop early.
  volatile std::uint8_t diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff = diff | static_cast<std::uint8_t>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace selk::base
