#include "base/crypto/ed25519.h"

#include <gcrypt.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

#include "base/crypto/gcrypt_init.h"

namespace selk::base {

namespace {

// Owns one libgcrypt S-expression.
class Sexp {
 public:
  Sexp() = default;
  ~Sexp() { gcry_sexp_release(sexp_); }
  Sexp(const Sexp&) = delete;
  Sexp& operator=(const Sexp&) = delete;
  gcry_sexp_t* out() { return &sexp_; }
  gcry_sexp_t get() const { return sexp_; }

 private:
  gcry_sexp_t sexp_ = nullptr;
};

// Owns one libgcrypt big number.
class Mpi {
 public:
  explicit Mpi(gcry_mpi_t mpi = gcry_mpi_new(0)) : mpi_(mpi) {}
  ~Mpi() { gcry_mpi_release(mpi_); }
  Mpi(const Mpi&) = delete;
  Mpi& operator=(const Mpi&) = delete;
  gcry_mpi_t get() const { return mpi_; }

 private:
  gcry_mpi_t mpi_;
};

Mpi mpi_from_hex(const char* hex) {
  gcry_mpi_t out = nullptr;
  gcry_mpi_scan(&out, GCRYMPI_FMT_HEX, hex, 0, nullptr);
  return Mpi(out);
}

// The encodings of the eight points of order dividing 8. libgcrypt 1.10 stops the whole process
// ("mulm_25519: different sizes") when asked to verify under the four with a zero coordinate, and a
// signature under any of them proves nothing, so none is accepted as a key.
constexpr const char* kSmallOrder[] = {
    "0100000000000000000000000000000000000000000000000000000000000000",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0000000000000000000000000000000000000000000000000000000000000080",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
};

bool small_order(const std::array<std::uint8_t, 32>& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char hex[65];
  for (int i = 0; i < 32; ++i) {
    hex[2 * i] = kDigits[key[i] >> 4];
    hex[2 * i + 1] = kDigits[key[i] & 15];
  }
  hex[64] = 0;
  return std::any_of(std::begin(kSmallOrder), std::end(kSmallOrder),
                     [&](const char* s) { return std::string_view(s) == hex; });
}

// RFC 8032 section 5.1.3: the encoding gives y (below p) and the sign of x, and x² = (y² − 1) / (d·y² + 1)
// must be a square modulo p; x = 0 with the sign bit set is no encoding.
bool decodes_to_point(const std::array<std::uint8_t, 32>& key) {
  std::uint8_t big_endian[32];
  for (int i = 0; i < 32; ++i) big_endian[i] = key[31 - i];
  const bool x_odd = (big_endian[0] & 0x80) != 0;
  big_endian[0] &= 0x7f;
  gcry_mpi_t scanned = nullptr;
  if (gcry_mpi_scan(&scanned, GCRYMPI_FMT_USG, big_endian, sizeof big_endian, nullptr) != 0) return false;
  Mpi y(scanned);
  Mpi p = mpi_from_hex("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed");
  Mpi d = mpi_from_hex("52036cee2b6ffe738cc740797779e89800700a4d4141d8ab75eb4dca135978a3");
  if (gcry_mpi_cmp(y.get(), p.get()) >= 0) return false;
  Mpi one(gcry_mpi_set_ui(nullptr, 1));
  Mpi y2, u, v, w;
  gcry_mpi_mulm(y2.get(), y.get(), y.get(), p.get());
  gcry_mpi_subm(u.get(), y2.get(), one.get(), p.get());
  gcry_mpi_mulm(v.get(), d.get(), y2.get(), p.get());
  gcry_mpi_addm(v.get(), v.get(), one.get(), p.get());
  // v is never zero (d is not a square), so it has an inverse.
  if (!gcry_mpi_invm(v.get(), v.get(), p.get())) return false;
  gcry_mpi_mulm(w.get(), u.get(), v.get(), p.get());
  if (gcry_mpi_cmp_ui(w.get(), 0) == 0) return !x_odd;
  // Euler's criterion: w is a square exactly when w^((p − 1) / 2) = 1.
  Mpi e, legendre;
  gcry_mpi_sub_ui(e.get(), p.get(), 1);
  gcry_mpi_rshift(e.get(), e.get(), 1);
  gcry_mpi_powm(legendre.get(), w.get(), e.get(), p.get());
  return gcry_mpi_cmp_ui(legendre.get(), 1) == 0;
}

// The group order L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                     0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// S < L for a 32-byte little-endian S. (libgcrypt reduces S without looking, which would let a second
// encoding of every signature verify.)
bool canonical_scalar(const std::uint8_t* s) {
  for (int i = 31; i >= 0; --i) {
    if (s[i] != kOrder[i]) return s[i] < kOrder[i];
  }
  return false;  // S == L
}

gcry_error_t public_key_sexp(Sexp& out, const std::array<std::uint8_t, 32>& key) {
  return gcry_sexp_build(out.out(), nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                         static_cast<int>(key.size()), key.data());
}

}  // namespace

Result<Ed25519PublicKey> Ed25519PublicKey::from_bytes(ByteView bytes) {
  if (bytes.size() != kSize) return Error("the key is not 32 bytes");
  ensure_gcrypt();
  std::array<std::uint8_t, kSize> key;
  std::copy(bytes.begin(), bytes.end(), key.begin());
  if (!decodes_to_point(key)) return Error("the key is not a point on the curve");
  if (small_order(key)) return Error("the key is a point of small order");
  return Ed25519PublicKey(key);
}

bool Ed25519PublicKey::verify(ByteView message, ByteView signature) const {
  if (signature.size() != kSignatureSize) return false;
  if (!canonical_scalar(signature.data() + 32)) return false;
  if (message.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  ensure_gcrypt();
  Sexp key;
  if (public_key_sexp(key, bytes_) != 0) return false;
  Sexp sig;
  if (gcry_sexp_build(sig.out(), nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                      signature.data() + 32) != 0) {
    return false;
  }
  static const std::uint8_t kNothing = 0;
  Sexp data;
  if (gcry_sexp_build(data.out(), nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.empty() ? &kNothing : message.data()) != 0) {
    return false;
  }
  return gcry_pk_verify(sig.get(), data.get(), key.get()) == 0;
}

}  // namespace selk::base
