#include "base/crypto/scrypt.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/crypto/gcrypt_init.h"
#include "base/crypto/sha256.h"

namespace selk::base {
namespace {

struct Vector {
  const char* secret;
  const char* salt;
  std::uint8_t log_n;
  std::uint32_t r;
  std::uint32_t p;
  const char* hex;  // 64 bytes
};

// RFC 7914 section 12; the fourth vector (N = 2^20, 1 GiB) is left to the benchmark program.
const Vector kVectors[] = {
    {"", "", 4, 1, 1,
     "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948f8326a753a0fc81f17e8d3e0f"
     "b2e0d"
     "3628cf35e20c38d18906"},
    {"password", "NaCl", 10, 8, 16,
     "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830dac727afb"
     "94a83"
     "ee6d8360cbdfa2cc0640"},
    {"pleaseletmein", "SodiumChloride", 14, 8, 1,
     "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2d5432955613f0fcf62d49705242a9af9e61e85d"
     "c0d65"
     "1e40dfcf017b45575887"},
};

TEST(ScryptTest, Rfc7914Vectors) {
  for (const auto& v : kVectors) {
    std::vector<std::uint8_t> out(64);
    ASSERT_TRUE(scrypt(as_bytes(v.secret), as_bytes(v.salt), v.log_n, v.r, v.p, out));
    EXPECT_EQ(hex_lower(out), v.hex) << "N=2^" << int(v.log_n) << " r=" << v.r << " p=" << v.p;
  }
}

// libgcrypt's scrypt (r fixed at 8) as an independent reference for other N, p and lengths.
std::vector<std::uint8_t> libgcrypt_scrypt(std::string_view secret, std::string_view salt, int n, unsigned p,
                                           size_t length) {
  ensure_gcrypt();
  std::vector<std::uint8_t> out(length);
  EXPECT_EQ(gcry_kdf_derive(secret.data(), secret.size(), GCRY_KDF_SCRYPT, n, salt.data(), salt.size(), p,
                            length, out.data()),
            0u);
  return out;
}

TEST(ScryptTest, AgreesWithLibgcryptAtBlockSizeEight) {
  struct Row {
    std::uint8_t log_n;
    std::uint32_t p;
    size_t length;
  };
  const Row rows[] = {{1, 1, 1}, {2, 3, 33}, {5, 2, 64}, {8, 1, 100}, {10, 4, 32}};
  for (const auto& row : rows) {
    std::vector<std::uint8_t> ours(row.length);
    ASSERT_TRUE(scrypt(as_bytes("correct horse"), as_bytes("battery staple"), row.log_n, 8, row.p, ours));
    EXPECT_EQ(ours, libgcrypt_scrypt("correct horse", "battery staple", 1 << row.log_n, row.p, row.length))
        << "N=2^" << int(row.log_n) << " p=" << row.p << " length=" << row.length;
  }
}

TEST(ScryptTest, BlockSizeChangesTheResult) {
  // r enters BlockMix's block count and the output order; neighbouring r must differ.
  std::vector<std::string> seen;
  for (std::uint32_t r : {1u, 2u, 3u, 7u, 8u, 9u}) {
    std::vector<std::uint8_t> out(32);
    ASSERT_TRUE(scrypt(as_bytes("pw"), as_bytes("salt"), 4, r, 1, out));
    seen.push_back(hex_lower(out));
  }
  for (size_t i = 0; i < seen.size(); ++i) {
    for (size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]);
  }
}

TEST(ScryptTest, RefusesParametersThatCannotRun) {
  struct Row {
    const char* name;
    std::uint8_t log_n;
    std::uint32_t r;
    std::uint32_t p;
    size_t length;
  };
  const Row rows[] = {
      {"log_n 64", 64, 1, 1, 32},
      {"r 0", 4, 0, 1, 32},
      {"p 0", 4, 1, 0, 32},
      {"r x p = 2^30", 4, 1u << 15, 1u << 15, 32},
      {"128 r N beyond 64 bits", 63, 2, 1, 32},
      {"output 0", 4, 1, 1, 0},
  };
  for (const auto& row : rows) {
    std::vector<std::uint8_t> out(row.length, 0xff);
    EXPECT_FALSE(scrypt(as_bytes("pw"), as_bytes("salt"), row.log_n, row.r, row.p, out)) << row.name;
    EXPECT_EQ(out, std::vector<std::uint8_t>(row.length, 0)) << row.name;
  }
}

TEST(ScryptTest, CostOneIsComputed) {
  std::vector<std::uint8_t> a(16), b(16);
  ASSERT_TRUE(scrypt(as_bytes("pw"), as_bytes("salt"), 0, 1, 1, a));
  ASSERT_TRUE(scrypt(as_bytes("pw"), as_bytes("salt"), 1, 1, 1, b));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace selk::base
