#include "engine/crypto.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <string>

#include "base/crypto/gcrypt_init.h"
#include "base/crypto/sha256.h"

namespace selk::engine {
namespace {

using base::as_bytes;

std::vector<std::uint8_t> bytes(std::string_view s) {
  auto b = as_bytes(s);
  return {b.begin(), b.end()};
}

TEST(DeriveKeyTest, Rfc7914Vectors) {
  struct Row {
    const char* secret;
    const char* salt;
    ScryptParams params;
    const char* hex;
  };
  const Row rows[] = {
      {"",
       "",
       {4, 1, 1, 64},
       "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948f8326a753a0fc81f17e8d3e"
       "0fb2e"
       "0d3628cf35e20c38d18906"},
      {"pleaseletmein",
       "SodiumChloride",
       {14, 8, 1, 64},
       "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2d5432955613f0fcf62d49705242a9af9e61e8"
       "5dc0d"
       "651e40dfcf017b45575887"},
  };
  for (const auto& row : rows) {
    auto key = derive_key(as_bytes(row.secret), as_bytes(row.salt), row.params);
    ASSERT_TRUE(key.ok()) << key.error().message();
    EXPECT_EQ(base::hex_lower(*key), row.hex);
  }
}

TEST(DeriveKeyTest, AppParametersMatchLibgcryptAndRepeat) {
  const ScryptParams app{15, 8, 1, 32};
  const auto salt = bytes("0123456789abcdef");
  auto first = derive_key(as_bytes("a pass sentence"), salt, app);
  auto second = derive_key(as_bytes("a pass sentence"), salt, app);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->size(), 32u);
  EXPECT_EQ(*first, *second);

  base::ensure_gcrypt();
  std::vector<std::uint8_t> reference(32);
  ASSERT_EQ(gcry_kdf_derive("a pass sentence", 15, GCRY_KDF_SCRYPT, 1 << 15, salt.data(), salt.size(), 1, 32,
                            reference.data()),
            0u);
  EXPECT_EQ(*first, reference);
}

TEST(DeriveKeyTest, RefusesInvalidParameters) {
  struct Row {
    const char* name;
    ScryptParams params;
  };
  const Row rows[] = {
      {"log_n 64", {64, 8, 1, 32}},
      {"log_n 255", {255, 1, 1, 32}},
      {"r 0", {4, 0, 1, 32}},
      {"p 0", {4, 8, 0, 32}},
      {"r x p = 2^30", {4, 1u << 10, 1u << 20, 32}},
      {"128 r N beyond 64 bits", {63, 1, 1, 32}},
      {"r x p far beyond 2^30", {1, 0xffffffffu, 0xffffffffu, 32}},
      {"output length 0", {4, 1, 1, 0}},
      {"output length above (2^32 - 1) x 32", {4, 1, 1, 0xffffffffull * 32 + 1}},
  };
  for (const auto& row : rows) {
    auto key = derive_key(as_bytes("pw"), as_bytes("salt"), row.params);
    ASSERT_FALSE(key.ok()) << row.name;
    EXPECT_EQ(key.error().message(), "invalid scrypt parameters") << row.name;
  }
}

TEST(GenerateSymmetricKeyTest, ThirtyTwoFreshBytes) {
  auto a = generate_symmetric_key();
  auto b = generate_symmetric_key();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
}

TEST(CryptoErrorTest, DisplayTexts) {
  EXPECT_EQ(crypto_error_text(CryptoError::kBadBase64), "base64 decode failed");
  EXPECT_EQ(crypto_error_text(CryptoError::kBadScryptParameters), "invalid scrypt parameters");
}

}  // namespace
}  // namespace selk::engine
