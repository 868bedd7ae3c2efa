#include "domaindb/tool/ed25519_signer.h"

#include <gcrypt.h>

#include <cstring>
#include <utility>

#include "base/crypto/base64.h"
#include "base/crypto/gcrypt_init.h"
#include "base/crypto/random.h"
#include "base/files.h"
#include "base/unicode.h"

namespace selk::domaindb {
namespace {

// Signing is done here from libgcrypt's SHA-512 and elliptic-curve arithmetic rather than with
// gcry_pk_sign, whose message travels in an S-expression that holds no more than 64 KiB.

class Mpi {
 public:
  explicit Mpi(gcry_mpi_t m = gcry_mpi_new(0)) : m_(m) {}
  Mpi(const Mpi&) = delete;
  Mpi& operator=(const Mpi&) = delete;
  ~Mpi() { gcry_mpi_release(m_); }
  gcry_mpi_t get() const { return m_; }

  // From little-endian bytes.
  static Mpi little_endian(const uint8_t* bytes, size_t size) {
    uint8_t big[64];
    for (size_t i = 0; i < size; ++i) big[i] = bytes[size - 1 - i];
    gcry_mpi_t out = nullptr;
    gcry_mpi_scan(&out, GCRYMPI_FMT_USG, big, size, nullptr);
    return Mpi(out);
  }
  // The value as 32 little-endian bytes (it must be below 2^256).
  void to_little_endian(uint8_t* out) const {
    uint8_t big[32] = {};
    size_t written = 0;
    gcry_mpi_print(GCRYMPI_FMT_USG, big, sizeof big, &written, m_);
    std::memset(out, 0, 32);
    for (size_t i = 0; i < written; ++i) out[i] = big[written - 1 - i];
  }

 private:
  gcry_mpi_t m_;
};

class Point {
 public:
  explicit Point(gcry_mpi_point_t p = gcry_mpi_point_new(0)) : p_(p) {}
  Point(const Point&) = delete;
  Point& operator=(const Point&) = delete;
  ~Point() { gcry_mpi_point_release(p_); }
  gcry_mpi_point_t get() const { return p_; }

 private:
  gcry_mpi_point_t p_;
};

class Curve {
 public:
  Curve() { gcry_mpi_ec_new(&ctx_, nullptr, "Ed25519"); }
  Curve(const Curve&) = delete;
  Curve& operator=(const Curve&) = delete;
  ~Curve() { gcry_ctx_release(ctx_); }
  bool ok() const { return ctx_ != nullptr; }
  // The group order L.
  Mpi order() const { return Mpi(gcry_mpi_ec_get_mpi("n", ctx_, 1)); }

  // The encoding of [scalar]B: y in little-endian with the low bit of x in the top bit.
  bool base_multiple(const Mpi& scalar, uint8_t* out) const {
    Point base(gcry_mpi_ec_get_point("g", ctx_, 1));
    Point result;
    gcry_mpi_ec_mul(result.get(), scalar.get(), base.get(), ctx_);
    Mpi x, y;
    if (gcry_mpi_ec_get_affine(x.get(), y.get(), result.get(), ctx_) != 0) return false;
    y.to_little_endian(out);
    if (gcry_mpi_test_bit(x.get(), 0)) out[31] |= 0x80;
    return true;
  }

 private:
  gcry_ctx_t ctx_ = nullptr;
};

void sha512(std::initializer_list<base::ByteView> parts, uint8_t* out) {
  gcry_md_hd_t md = nullptr;
  gcry_md_open(&md, GCRY_MD_SHA512, 0);
  for (base::ByteView part : parts) gcry_md_write(md, part.data(), part.size());
  std::memcpy(out, gcry_md_read(md, GCRY_MD_SHA512), 64);
  gcry_md_close(md);
}

// The secret scalar a and the nonce prefix of a seed (RFC 8032 section 5.1.5).
void expand_seed(const std::array<uint8_t, 32>& seed, uint8_t* digest) {
  sha512({seed}, digest);
  digest[0] &= 248;
  digest[31] &= 127;
  digest[31] |= 64;
}

}  // namespace

base::Result<Ed25519Signer> Ed25519Signer::from_seed(base::ByteView seed) {
  if (seed.size() != kSeedSize) return base::Error("the signing key is not 32 bytes");
  base::ensure_gcrypt();
  Ed25519Signer signer;
  std::memcpy(signer.seed_.data(), seed.data(), kSeedSize);
  uint8_t digest[64];
  expand_seed(signer.seed_, digest);
  Curve curve;
  if (!curve.ok() || !curve.base_multiple(Mpi::little_endian(digest, 32), signer.public_key_.data())) {
    return base::Error("libgcrypt gave no public key");
  }
  return signer;
}

base::Result<Ed25519Signer> Ed25519Signer::from_key_file(const std::string& path) {
  auto text = base::read_file(path, 4096);
  if (!text.ok()) return text.error();
  auto seed = base::from_base64(base::trim_white_space(*text));
  if (!seed.ok()) return base::Error(path + ": the signing key is not base64");
  auto signer = from_seed(*seed);
  if (!signer.ok()) return signer.error().prefixed(path + ": ");
  return signer;
}

base::Result<Ed25519Signer> Ed25519Signer::generate() {
  SELK_ASSIGN_OR_RETURN(auto seed, base::random_bytes<kSeedSize>());
  return from_seed(seed);
}

base::Result<std::array<uint8_t, 64>> Ed25519Signer::sign(base::ByteView message) const {
  base::ensure_gcrypt();
  Curve curve;
  if (!curve.ok()) return base::Error("libgcrypt has no Ed25519 curve");
  uint8_t expanded[64];
  expand_seed(seed_, expanded);
  const Mpi a = Mpi::little_endian(expanded, 32);
  const Mpi order_mpi = curve.order();
  const gcry_mpi_t order = order_mpi.get();

  uint8_t digest[64];
  sha512({base::ByteView(expanded + 32, 32), message}, digest);
  Mpi r = Mpi::little_endian(digest, 64);
  gcry_mpi_mod(r.get(), r.get(), order);
  std::array<uint8_t, 64> signature{};
  if (!curve.base_multiple(r, signature.data())) return base::Error("libgcrypt failed to sign");

  sha512({base::ByteView(signature.data(), 32), public_key_, message}, digest);
  Mpi k = Mpi::little_endian(digest, 64);
  gcry_mpi_mod(k.get(), k.get(), order);
  Mpi s;
  gcry_mpi_mulm(s.get(), k.get(), a.get(), order);
  gcry_mpi_addm(s.get(), s.get(), r.get(), order);
  s.to_little_endian(signature.data() + 32);
  return signature;
}

std::string Ed25519Signer::key_file_text() const { return base::to_base64(seed_) + "\n"; }

}  // namespace selk::domaindb
