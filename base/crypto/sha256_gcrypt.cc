#include <gcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/crypto/gcrypt_init.h"
#include "base/crypto/sha256.h"

namespace selk::base {

struct Sha256::State {
  gcry_md_hd_t md = nullptr;
  ~State() {
    if (md != nullptr) gcry_md_close(md);
  }
};

Sha256Digest sha256(ByteView data) {
  ensure_gcrypt();
  Sha256Digest digest;
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), data.data(), data.size());
  return digest;
}

Sha256::Sha256() : state_(std::make_unique<State>()) {
  ensure_gcrypt();
  // Opening a built-in digest only fails when memory is exhausted; there is no way to go on.
  if (gcry_md_open(&state_->md, GCRY_MD_SHA256, 0) != 0) {
    std::fprintf(stderr, "selk: cannot open a SHA-256 context\n");
    std::abort();
  }
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

void Sha256::update(ByteView data) {
  if (!data.empty()) gcry_md_write(state_->md, data.data(), data.size());
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest;
  const unsigned char* out = gcry_md_read(state_->md, GCRY_MD_SHA256);
  std::memcpy(digest.data(), out, digest.size());
  gcry_md_reset(state_->md);
  return digest;
}

}  // namespace selk::base
