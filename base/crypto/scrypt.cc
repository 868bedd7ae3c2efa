#include "base/crypto/scrypt.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "base/crypto/gcrypt_init.h"

namespace selk::base {

namespace {

// PBKDF2-HMAC-SHA256 with one iteration, the only count scrypt uses. libgcrypt's own PBKDF2 refuses an
// empty salt, which scrypt must accept, so the blocks are made here from libgcrypt's HMAC:
// T_i = HMAC(secret, salt || INT_32_BE(i)).
void pbkdf2_sha256_once(ByteView secret, ByteView salt, std::uint8_t* out, std::uint64_t length) {
  static const std::uint8_t kNothing = 0;
  std::uint8_t block[32];
  for (std::uint64_t i = 1, done = 0; done < length; ++i) {
    std::uint8_t counter[4] = {static_cast<std::uint8_t>(i >> 24), static_cast<std::uint8_t>(i >> 16),
                               static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    gcry_buffer_t parts[3] = {};
    parts[0].data = const_cast<std::uint8_t*>(secret.empty() ? &kNothing : secret.data());
    parts[0].size = parts[0].len = secret.size();
    parts[1].data = const_cast<std::uint8_t*>(salt.empty() ? &kNothing : salt.data());
    parts[1].size = parts[1].len = salt.size();
    parts[2].data = counter;
    parts[2].size = parts[2].len = sizeof counter;
    if (gcry_md_hash_buffers(GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC, block, parts, 3) != 0) {
      std::fprintf(stderr, "selk: HMAC-SHA256 failed\n");
      std::abort();
    }
    std::uint64_t take = std::min<std::uint64_t>(32, length - done);
    std::memcpy(out + done, block, take);
    done += take;
  }
}

inline std::uint32_t rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// The Salsa20/8 core applied in place to one 64-byte block held as 16 words.
inline void salsa20_8(std::uint32_t b[16]) {
  std::uint32_t x0 = b[0], x1 = b[1], x2 = b[2], x3 = b[3], x4 = b[4], x5 = b[5], x6 = b[6], x7 = b[7];
  std::uint32_t x8 = b[8], x9 = b[9], x10 = b[10], x11 = b[11], x12 = b[12], x13 = b[13], x14 = b[14],
                x15 = b[15];
  for (int round = 0; round < 8; round += 2) {
    // Columns.
    x4 ^= rotl(x0 + x12, 7);
    x8 ^= rotl(x4 + x0, 9);
    x12 ^= rotl(x8 + x4, 13);
    x0 ^= rotl(x12 + x8, 18);
    x9 ^= rotl(x5 + x1, 7);
    x13 ^= rotl(x9 + x5, 9);
    x1 ^= rotl(x13 + x9, 13);
    x5 ^= rotl(x1 + x13, 18);
    x14 ^= rotl(x10 + x6, 7);
    x2 ^= rotl(x14 + x10, 9);
    x6 ^= rotl(x2 + x14, 13);
    x10 ^= rotl(x6 + x2, 18);
    x3 ^= rotl(x15 + x11, 7);
    x7 ^= rotl(x3 + x15, 9);
    x11 ^= rotl(x7 + x3, 13);
    x15 ^= rotl(x11 + x7, 18);
    // Rows.
    x1 ^= rotl(x0 + x3, 7);
    x2 ^= rotl(x1 + x0, 9);
    x3 ^= rotl(x2 + x1, 13);
    x0 ^= rotl(x3 + x2, 18);
    x6 ^= rotl(x5 + x4, 7);
    x7 ^= rotl(x6 + x5, 9);
    x4 ^= rotl(x7 + x6, 13);
    x5 ^= rotl(x4 + x7, 18);
    x11 ^= rotl(x10 + x9, 7);
    x8 ^= rotl(x11 + x10, 9);
    x9 ^= rotl(x8 + x11, 13);
    x10 ^= rotl(x9 + x8, 18);
    x12 ^= rotl(x15 + x14, 7);
    x13 ^= rotl(x12 + x15, 9);
    x14 ^= rotl(x13 + x12, 13);
    x15 ^= rotl(x14 + x13, 18);
  }
  b[0] += x0, b[1] += x1, b[2] += x2, b[3] += x3, b[4] += x4, b[5] += x5, b[6] += x6, b[7] += x7;
  b[8] += x8, b[9] += x9, b[10] += x10, b[11] += x11, b[12] += x12, b[13] += x13, b[14] += x14, b[15] += x15;
}

// BlockMix over 2r blocks of 16 words: `out` = BlockMix(`in` XOR `mask`), `mask` may be null. The
// even-numbered results go to the first half of `out`, the odd-numbered to the second half.
void block_mix(const std::uint32_t* in, const std::uint32_t* mask, std::uint32_t* out, std::size_t r) {
  std::uint32_t x[16];
  const std::size_t last = (2 * r - 1) * 16;
  for (int k = 0; k < 16; ++k) x[k] = in[last + k] ^ (mask != nullptr ? mask[last + k] : 0);
  for (std::size_t i = 0; i < 2 * r; ++i) {
    const std::uint32_t* bi = in + i * 16;
    if (mask != nullptr) {
      const std::uint32_t* mi = mask + i * 16;
      for (int k = 0; k < 16; ++k) x[k] ^= bi[k] ^ mi[k];
    } else {
      for (int k = 0; k < 16; ++k) x[k] ^= bi[k];
    }
    salsa20_8(x);
    std::memcpy(out + ((i & 1) ? r + i / 2 : i / 2) * 16, x, sizeof x);
  }
}

inline std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

inline void store_le32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// ROMix of one 128·r-byte block `b` in place. `v` holds 32·r·n words, `x` and `y` 32·r words each.
void ro_mix(std::uint8_t* b, std::size_t r, std::uint64_t n, std::uint32_t* v, std::uint32_t* x,
            std::uint32_t* y) {
  const std::size_t words = 32 * r;
  for (std::size_t k = 0; k < words; ++k) x[k] = load_le32(b + 4 * k);
  for (std::uint64_t i = 0; i < n; ++i) {
    std::memcpy(v + i * words, x, words * 4);
    block_mix(x, nullptr, y, r);
    std::swap(x, y);
  }
  const std::uint64_t mask = n - 1;
  const std::size_t last = (2 * r - 1) * 16;
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint64_t j = (std::uint64_t{x[last]} | std::uint64_t{x[last + 1]} << 32) & mask;
    block_mix(x, v + j * words, y, r);
    std::swap(x, y);
  }
  for (std::size_t k = 0; k < words; ++k) store_le32(b + 4 * k, x[k]);
}

// a × b when it fits in 64 bits.
bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t* product) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return false;
  *product = a * b;
  return true;
}

}  // namespace

bool scrypt(ByteView secret, ByteView salt, std::uint8_t log_n, std::uint32_t r, std::uint32_t p,
            std::span<std::uint8_t> out) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  if (log_n > 63 || r == 0 || p == 0) return false;
  if (std::uint64_t{r} * p >= (std::uint64_t{1} << 30)) return false;
  if (out.empty() || out.size() > std::uint64_t{0xffffffff} * 32) return false;
  const std::uint64_t n = std::uint64_t{1} << log_n;
  std::uint64_t block_bytes = 128 * std::uint64_t{r};  // r < 2^30, so no overflow
  std::uint64_t v_bytes = 0, b_bytes = 0;
  if (!multiply(block_bytes, n, &v_bytes) || !multiply(block_bytes, p, &b_bytes)) return false;
  if (v_bytes > std::numeric_limits<std::size_t>::max() ||
      b_bytes > std::numeric_limits<std::size_t>::max()) {
    return false;
  }
  ensure_gcrypt();

  std::unique_ptr<std::uint8_t[]> b(new (std::nothrow) std::uint8_t[b_bytes]);
  std::unique_ptr<std::uint32_t[]> v(new (std::nothrow) std::uint32_t[v_bytes / 4]);
  std::unique_ptr<std::uint32_t[]> xy(new (std::nothrow) std::uint32_t[2 * block_bytes / 4]);
  if (!b || !v || !xy) return false;

  pbkdf2_sha256_once(secret, salt, b.get(), b_bytes);
  for (std::uint64_t i = 0; i < p; ++i) {
    ro_mix(b.get() + i * block_bytes, r, n, v.get(), xy.get(), xy.get() + block_bytes / 4);
  }
  pbkdf2_sha256_once(secret, ByteView(b.get(), b_bytes), out.data(), out.size());
  return true;
}

}  // namespace selk::base
