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
      {"", "", {4, 1, 1, 64},
       "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e"
       "0d3628cf35e20c38d18906"},
      {"pleaseletmein", "SodiumChloride", {14, 8, 1, 64},
       "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2d5432955613f0fcf62d49705242a9af9e61e85dc0d"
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
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

TEST(Base64Test, Rfc4648Examples) {
  struct Row {
    const char* plain;
    const char* encoded;
  };
  const Row rows[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& row : rows) {
    EXPECT_EQ(to_base64(as_bytes(row.plain)), row.encoded);
    auto decoded = from_base64(row.encoded);
    ASSERT_TRUE(decoded.ok()) << row.encoded;
    EXPECT_EQ(*decoded, bytes(row.plain));
  }
}

TEST(Base64Test, SaltAndKeyLengths) {
  std::vector<std::uint8_t> salt(16, 0xfb), key(32, 0xff);
  std::string salt_text = to_base64(salt), key_text = to_base64(key);
  EXPECT_EQ(salt_text.size(), 24u);
  EXPECT_EQ(salt_text.substr(22), "==");
  EXPECT_EQ(key_text.size(), 44u);
  EXPECT_EQ(key_text.substr(40), "//8=");  // one "=" only
  auto back = from_base64(key_text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, key);
}

TEST(Base64Test, EveryByteValueRoundTrips) {
  std::vector<std::uint8_t> all;
  for (int n = 0; n < 256; ++n) {
    all.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    auto back = from_base64(to_base64(all));
    ASSERT_TRUE(back.ok()) << n;
    ASSERT_EQ(*back, all) << n;
  }
}

TEST(Base64Test, RefusesAnythingButTheOneCanonicalText) {
  const char* const rows[] = {
      "Zg",             // padding missing
      "Zm8",            // padding missing
      "Zm9vYg",         // padding missing
      "Zg=",            // padding short
      "Zg===",          // padding long
      "Z===",           // three "=" leave six bits, not a byte
      "====",           // no data at all
      "Zm9v\nYmFy",     // line break
      "Zm9vYmFy\n",     // trailing line break
      "Zm9v YmFy",      // blank
      " Zm9vYmFy",      // leading blank
      "Zm9vYmFy\r\n",   // CRLF
      "Zm=v",           // padding inside
      "Zg==Zg==",       // padding inside
      "Zm9-",           // URL-safe alphabet
      "Zm9_",           // URL-safe alphabet
      "Zh==",           // unused bits set (one byte)
      "Zm9=",           // unused bits set (two bytes)
      "Zm8\xc3\xa9",    // non-ASCII
  };
  for (const char* text : rows) {
    auto decoded = from_base64(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_EQ(decoded.error().message(), "base64 decode failed") << text;
  }
  auto with_nul = from_base64(std::string_view("Zm\0v", 4));
  ASSERT_FALSE(with_nul.ok());
  EXPECT_EQ(with_nul.error().message(), "base64 decode failed");
}

TEST(CryptoErrorTest, DisplayTexts) {
  EXPECT_EQ(crypto_error_text(CryptoError::kBadBase64), "base64 decode failed");
  EXPECT_EQ(crypto_error_text(CryptoError::kBadScryptParameters), "invalid scrypt parameters");
}

}  // namespace
}  // namespace selk::engine
