#include "base/crypto/sha256.h"

#include <gcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/crypto/gcrypt_init.h"

namespace selk::base {

Sha256Digest sha256(ByteView data) {
  ensure_gcrypt();
  Sha256Digest digest;
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), data.data(), data.size());
  return digest;
}

Sha256::Sha256() {
  ensure_gcrypt();
  // Opening a built-in digest only fails when memory is exhausted; there is no way to go on.
  if (gcry_md_open(&md_, GCRY_MD_SHA256, 0) != 0) {
    std::fprintf(stderr, "selk: cannot open a SHA-256 context\n");
    std::abort();
  }
}

Sha256::~Sha256() {
  if (md_ != nullptr) gcry_md_close(md_);
}

Sha256::Sha256(Sha256&& other) noexcept : md_(std::exchange(other.md_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    if (md_ != nullptr) gcry_md_close(md_);
    md_ = std::exchange(other.md_, nullptr);
  }
  return *this;
}

void Sha256::update(ByteView data) {
  if (!data.empty()) gcry_md_write(md_, data.data(), data.size());
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest;
  const unsigned char* out = gcry_md_read(md_, GCRY_MD_SHA256);
  std::memcpy(digest.data(), out, digest.size());
  gcry_md_reset(md_);
  return digest;
}

std::string hex_lower(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return out;
}

}  // namespace selk::base
