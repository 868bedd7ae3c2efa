#include "domaindb/tool/ed25519_signer.h"

#include <gcrypt.h>

#include <cstring>
#include <limits>
#include <utility>

#include "base/crypto/gcrypt_init.h"
#include "base/crypto/random.h"
#include "base/files.h"
#include "base/unicode.h"
#include "engine/crypto.h"

namespace selk::domaindb {
namespace {

class Sexp {
 public:
  Sexp() = default;
  Sexp(const Sexp&) = delete;
  Sexp& operator=(const Sexp&) = delete;
  ~Sexp() { gcry_sexp_release(s_); }
  gcry_sexp_t* out() { return &s_; }
  gcry_sexp_t get() const { return s_; }

 private:
  gcry_sexp_t s_ = nullptr;
};

base::Error gcrypt_error(gcry_error_t e) { return base::Error(std::string("libgcrypt: ") + gcry_strerror(e)); }

// The bytes of token `name` of `list`, which must be exactly `size` long.
bool copy_token(gcry_sexp_t list, const char* name, uint8_t* out, size_t size) {
  gcry_sexp_t token = gcry_sexp_find_token(list, name, 0);
  if (token == nullptr) return false;
  size_t length = 0;
  const char* data = gcry_sexp_nth_data(token, 1, &length);
  bool ok = data != nullptr && length == size;
  if (ok) std::memcpy(out, data, size);
  gcry_sexp_release(token);
  return ok;
}

}  // namespace

base::Result<Ed25519Signer> Ed25519Signer::from_seed(base::ByteView seed) {
  if (seed.size() != kSeedSize) return base::Error("the signing key is not 32 bytes");
  base::ensure_gcrypt();
  Ed25519Signer signer;
  std::memcpy(signer.seed_.data(), seed.data(), kSeedSize);

  Sexp key;
  if (gcry_error_t e = gcry_sexp_build(key.out(), nullptr, "(private-key(ecc(curve Ed25519)(flags eddsa)(d %b)))",
                                       int(kSeedSize), seed.data())) {
    return gcrypt_error(e);
  }
  gcry_ctx_t ctx = nullptr;
  if (gcry_error_t e = gcry_mpi_ec_new(&ctx, key.get(), nullptr)) return gcrypt_error(e);
  gcry_mpi_t q = gcry_mpi_ec_get_mpi("q@eddsa", ctx, 1);
  gcry_ctx_release(ctx);
  if (q == nullptr) return base::Error("libgcrypt gave no public key");
  unsigned int bits = 0;
  const void* raw = gcry_mpi_get_opaque(q, &bits);
  const bool ok = raw != nullptr && bits == 8 * signer.public_key_.size();
  if (ok) std::memcpy(signer.public_key_.data(), raw, signer.public_key_.size());
  gcry_mpi_release(q);
  if (!ok) return base::Error("libgcrypt gave no public key");
  return signer;
}

base::Result<Ed25519Signer> Ed25519Signer::from_key_file(const std::string& path) {
  auto text = base::read_file(path, 4096);
  if (!text.ok()) return text.error();
  auto seed = engine::from_base64(base::trim_white_space(*text));
  if (!seed.ok()) return base::Error(path + ": the signing key is not base64");
  auto signer = from_seed(*seed);
  if (!signer.ok()) return signer.error().prefixed(path + ": ");
  return signer;
}

base::Result<Ed25519Signer> Ed25519Signer::generate() {
  const std::array<uint8_t, kSeedSize> seed = base::random_bytes<kSeedSize>();
  return from_seed(seed);
}

std::string Ed25519Signer::key_file_text() const { return engine::to_base64(seed_) + "\n"; }

base::Result<std::array<uint8_t, 64>> Ed25519Signer::sign(base::ByteView message) const {
  if (message.size() > size_t(std::numeric_limits<int>::max())) return base::Error("the message is too large to sign");
  base::ensure_gcrypt();
  Sexp key;
  if (gcry_error_t e = gcry_sexp_build(key.out(), nullptr,
                                       "(private-key(ecc(curve Ed25519)(flags eddsa)(q %b)(d %b)))",
                                       int(public_key_.size()), public_key_.data(), int(seed_.size()), seed_.data())) {
    return gcrypt_error(e);
  }
  Sexp data;
  if (gcry_error_t e = gcry_sexp_build(data.out(), nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                                       int(message.size()), message.data())) {
    return gcrypt_error(e);
  }
  Sexp signature;
  if (gcry_error_t e = gcry_pk_sign(signature.out(), data.get(), key.get())) return gcrypt_error(e);
  std::array<uint8_t, 64> out{};
  if (!copy_token(signature.get(), "r", out.data(), 32) || !copy_token(signature.get(), "s", out.data() + 32, 32)) {
    return base::Error("libgcrypt gave no signature");
  }
  return out;
}

}  // namespace selk::domaindb
