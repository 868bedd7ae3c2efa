#include "base/crypto/ed25519.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "base/crypto/gcrypt_init.h"
#include "base/crypto/sha256.h"

// Verification is done here over libgcrypt's general big-number arithmetic rather than with
// gcry_pk_verify: libgcrypt 1.10's Ed25519 code stops the whole process ("mulm_25519: different
// sizes") for public keys whose coordinates are small numbers, which anyone who can write a pinned
// key could provide. The result is what libgcrypt computes for every key it does not stop on:
// encode([S]B - [k]A) must equal R byte for byte, with k = SHA-512(R || A || M) mod L.

namespace selk::base {

namespace {

// Owns one libgcrypt big number.
class Mpi {
 public:
  Mpi() : mpi_(gcry_mpi_new(0)) {}
  explicit Mpi(gcry_mpi_t mpi) : mpi_(mpi) {}
  ~Mpi() { gcry_mpi_release(mpi_); }
  Mpi(Mpi&& other) noexcept : mpi_(std::exchange(other.mpi_, nullptr)) {}
  Mpi& operator=(Mpi&& other) noexcept {
    std::swap(mpi_, other.mpi_);
    return *this;
  }
  Mpi(const Mpi&) = delete;
  Mpi& operator=(const Mpi&) = delete;
  gcry_mpi_t get() const { return mpi_; }

  static Mpi hex(const char* digits) {
    gcry_mpi_t out = nullptr;
    gcry_mpi_scan(&out, GCRYMPI_FMT_HEX, digits, 0, nullptr);
    return Mpi(out);
  }
  static Mpi ui(unsigned long v) { return Mpi(gcry_mpi_set_ui(nullptr, v)); }
  // From little-endian bytes.
  static Mpi little_endian(const std::uint8_t* bytes, std::size_t size) {
    std::uint8_t big[64];
    for (std::size_t i = 0; i < size; ++i) big[i] = bytes[size - 1 - i];
    gcry_mpi_t out = nullptr;
    gcry_mpi_scan(&out, GCRYMPI_FMT_USG, big, size, nullptr);
    return Mpi(out);
  }
  Mpi copy() const { return Mpi(gcry_mpi_copy(mpi_)); }

 private:
  gcry_mpi_t mpi_;
};

// The curve's constants, made once.
struct Curve {
  Mpi p = Mpi::hex("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed");
  Mpi d = Mpi::hex("52036cee2b6ffe738cc740797779e89800700a4d4141d8ab75eb4dca135978a3");
  Mpi d2 = Mpi::hex("2406d9dc56dffce7198e80f2eef3d13000e0149a8283b156ebd69b9426b2f159");
  Mpi sqrt_m1 = Mpi::hex("2b8324804fc1df0b2b4d00993dfbd7a72f431806ad2fe478c4ee1b274a0ea0b0");
  Mpi order = Mpi::hex("1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed");
  Mpi base_x = Mpi::hex("216936d3cd6e53fec0a4e231fdd6dc5c692cc7609525a7b2c9562d608f25d51a");
  Mpi base_y = Mpi::hex("6666666666666666666666666666666666666666666666666666666666666658");
  Mpi one = Mpi::ui(1);
  Mpi sqrt_exponent;      // (p + 3) / 8
  Mpi legendre_exponent;  // (p - 1) / 2

  Curve() {
    gcry_mpi_add_ui(sqrt_exponent.get(), p.get(), 3);
    gcry_mpi_rshift(sqrt_exponent.get(), sqrt_exponent.get(), 3);
    gcry_mpi_sub_ui(legendre_exponent.get(), p.get(), 1);
    gcry_mpi_rshift(legendre_exponent.get(), legendre_exponent.get(), 1);
  }
};

const Curve& curve() {
  ensure_gcrypt();
  static const Curve c;
  return c;
}

// A point in extended coordinates: x = X/Z, y = Y/Z, x·y = T/Z.
struct Point {
  Mpi x, y, z, t;
};

Point affine(const Curve& c, const Mpi& x, const Mpi& y) {
  Point r{x.copy(), y.copy(), Mpi::ui(1), Mpi()};
  gcry_mpi_mulm(r.t.get(), x.get(), y.get(), c.p.get());
  return r;
}

// r = a + b by the unified formula for a = -1 (Hisil, Wong, Carter and Dawson 2008), which is complete
// on this curve: it also doubles and handles the neutral point.
void add(const Curve& c, Point& r, const Point& a, const Point& b) {
  const gcry_mpi_t p = c.p.get();
  Mpi t1, t2, A, B, C, D, E, F, G, H;
  gcry_mpi_subm(t1.get(), a.y.get(), a.x.get(), p);
  gcry_mpi_subm(t2.get(), b.y.get(), b.x.get(), p);
  gcry_mpi_mulm(A.get(), t1.get(), t2.get(), p);
  gcry_mpi_addm(t1.get(), a.y.get(), a.x.get(), p);
  gcry_mpi_addm(t2.get(), b.y.get(), b.x.get(), p);
  gcry_mpi_mulm(B.get(), t1.get(), t2.get(), p);
  gcry_mpi_mulm(C.get(), a.t.get(), b.t.get(), p);
  gcry_mpi_mulm(C.get(), C.get(), c.d2.get(), p);
  gcry_mpi_mulm(D.get(), a.z.get(), b.z.get(), p);
  gcry_mpi_addm(D.get(), D.get(), D.get(), p);
  gcry_mpi_subm(E.get(), B.get(), A.get(), p);
  gcry_mpi_subm(F.get(), D.get(), C.get(), p);
  gcry_mpi_addm(G.get(), D.get(), C.get(), p);
  gcry_mpi_addm(H.get(), B.get(), A.get(), p);
  gcry_mpi_mulm(r.x.get(), E.get(), F.get(), p);
  gcry_mpi_mulm(r.y.get(), G.get(), H.get(), p);
  gcry_mpi_mulm(r.t.get(), E.get(), H.get(), p);
  gcry_mpi_mulm(r.z.get(), F.get(), G.get(), p);
}

// [k]P by doubling and adding from the top bit. The scalars are public, so timing does not matter.
Point multiply(const Curve& c, const Mpi& k, const Point& point) {
  Point r{Mpi::ui(0), Mpi::ui(1), Mpi::ui(1), Mpi::ui(0)};
  Point tmp{Mpi(), Mpi(), Mpi(), Mpi()};
  for (int bit = static_cast<int>(gcry_mpi_get_nbits(k.get())) - 1; bit >= 0; --bit) {
    add(c, tmp, r, r);
    std::swap(r, tmp);
    if (gcry_mpi_test_bit(k.get(), static_cast<unsigned>(bit))) {
      add(c, tmp, r, point);
      std::swap(r, tmp);
    }
  }
  return r;
}

// RFC 8032 section 5.1.3: y below p, x recovered from x² = (y² − 1) / (d·y² + 1), refused when that has
// no root or when x = 0 comes with the sign bit set.
std::optional<Point> decode(const Curve& c, const std::uint8_t* bytes) {
  std::uint8_t copy[32];
  std::memcpy(copy, bytes, 32);
  const bool x_odd = (copy[31] & 0x80) != 0;
  copy[31] &= 0x7f;
  Mpi y = Mpi::little_endian(copy, 32);
  const gcry_mpi_t p = c.p.get();
  if (gcry_mpi_cmp(y.get(), p) >= 0) return std::nullopt;
  Mpi y2, u, v, w, x, check;
  gcry_mpi_mulm(y2.get(), y.get(), y.get(), p);
  gcry_mpi_subm(u.get(), y2.get(), c.one.get(), p);
  gcry_mpi_mulm(v.get(), c.d.get(), y2.get(), p);
  gcry_mpi_addm(v.get(), v.get(), c.one.get(), p);
  // v is never zero (d is not a square), so it has an inverse.
  if (!gcry_mpi_invm(v.get(), v.get(), p)) return std::nullopt;
  gcry_mpi_mulm(w.get(), u.get(), v.get(), p);  // x²
  gcry_mpi_powm(x.get(), w.get(), c.sqrt_exponent.get(), p);
  gcry_mpi_mulm(check.get(), x.get(), x.get(), p);
  if (gcry_mpi_cmp(check.get(), w.get()) != 0) {
    gcry_mpi_mulm(x.get(), x.get(), c.sqrt_m1.get(), p);
    gcry_mpi_mulm(check.get(), x.get(), x.get(), p);
    if (gcry_mpi_cmp(check.get(), w.get()) != 0) return std::nullopt;
  }
  const bool x_zero = gcry_mpi_cmp_ui(x.get(), 0) == 0;
  if (x_zero && x_odd) return std::nullopt;
  if (gcry_mpi_test_bit(x.get(), 0) != x_odd) gcry_mpi_sub(x.get(), p, x.get());
  return affine(c, x, y);
}

// The 32-byte encoding: y little-endian, the low bit of x in the top bit.
void encode(const Curve& c, const Point& point, std::uint8_t* out) {
  const gcry_mpi_t p = c.p.get();
  Mpi inverse, x, y;
  gcry_mpi_invm(inverse.get(), point.z.get(), p);
  gcry_mpi_mulm(x.get(), point.x.get(), inverse.get(), p);
  gcry_mpi_mulm(y.get(), point.y.get(), inverse.get(), p);
  std::uint8_t big[32] = {};
  std::size_t written = 0;
  gcry_mpi_print(GCRYMPI_FMT_USG, big, sizeof big, &written, y.get());
  std::memset(out, 0, 32);
  for (std::size_t i = 0; i < written; ++i) out[i] = big[written - 1 - i];
  if (gcry_mpi_test_bit(x.get(), 0)) out[31] |= 0x80;
}

// The encodings of the eight points of order dividing 8: a signature under any of them proves
// nothing, so none is accepted as a key.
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
  const std::string hex = hex_lower(key);
  return std::any_of(std::begin(kSmallOrder), std::end(kSmallOrder),
                     [&](const char* s) { return std::string_view(s) == hex; });
}

// S < L for a 32-byte little-endian S; otherwise S and S + L would both verify.
bool canonical_scalar(const std::uint8_t* s) {
  static constexpr std::uint8_t kOrder[32] = {
      0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  for (int i = 31; i >= 0; --i) {
    if (s[i] != kOrder[i]) return s[i] < kOrder[i];
  }
  return false;  // S == L
}

}  // namespace

Result<Ed25519PublicKey> Ed25519PublicKey::from_bytes(ByteView bytes) {
  if (bytes.size() != kSize) return Error("the key is not 32 bytes");
  std::array<std::uint8_t, kSize> key;
  std::copy(bytes.begin(), bytes.end(), key.begin());
  if (!decode(curve(), key.data())) return Error("the key is not a point on the curve");
  if (small_order(key)) return Error("the key is a point of small order");
  return Ed25519PublicKey(key);
}

bool Ed25519PublicKey::verify(ByteView message, ByteView signature) const {
  if (signature.size() != kSignatureSize) return false;
  const std::uint8_t* r_bytes = signature.data();
  const std::uint8_t* s_bytes = signature.data() + 32;
  if (!canonical_scalar(s_bytes)) return false;
  const Curve& c = curve();
  std::optional<Point> a = decode(c, bytes_.data());
  if (!a) return false;  // cannot happen: from_bytes decoded it

  // k = SHA-512(R || A || M) mod L.
  static const std::uint8_t kNothing = 0;
  gcry_buffer_t parts[3] = {};
  parts[0].data = const_cast<std::uint8_t*>(r_bytes);
  parts[0].size = parts[0].len = 32;
  parts[1].data = const_cast<std::uint8_t*>(bytes_.data());
  parts[1].size = parts[1].len = 32;
  parts[2].data = const_cast<std::uint8_t*>(message.empty() ? &kNothing : message.data());
  parts[2].size = parts[2].len = message.size();
  std::uint8_t digest[64];
  if (gcry_md_hash_buffers(GCRY_MD_SHA512, 0, digest, parts, 3) != 0) return false;
  Mpi k = Mpi::little_endian(digest, sizeof digest);
  gcry_mpi_mod(k.get(), k.get(), c.order.get());
  Mpi s = Mpi::little_endian(s_bytes, 32);

  // [S]B + [k](−A), encoded, must be R.
  gcry_mpi_sub(a->x.get(), c.p.get(), a->x.get());
  gcry_mpi_mod(a->x.get(), a->x.get(), c.p.get());
  gcry_mpi_mulm(a->t.get(), a->x.get(), a->y.get(), c.p.get());
  Point sb = multiply(c, s, affine(c, c.base_x, c.base_y));
  Point ka = multiply(c, k, *a);
  Point sum{Mpi(), Mpi(), Mpi(), Mpi()};
  add(c, sum, sb, ka);
  std::uint8_t encoded[32];
  encode(c, sum, encoded);
  return std::memcmp(encoded, r_bytes, 32) == 0;
}

}  // namespace selk::base
