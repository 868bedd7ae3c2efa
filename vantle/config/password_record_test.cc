#include "vantle/config/password_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "vantle/config/pass_sentence.h"

namespace selk::vantle {
namespace {

// Salt 00 01 ... 0f; hashes computed independently with scrypt N 32768, r 8, p 1, 32 bytes.
constexpr const char* kSalt = "AAECAwQFBgcICQoLDA0ODw==";
constexpr const char* kHorseHash = "eo40JB24mNWRdcaWU4xBdGepdf/laQaEJfFhiNMVnFg=";

TEST(PasswordRecordTest, ScryptHashKnownAnswer) {
  std::array<uint8_t, 16> salt;
  for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(i);
  auto hash = scrypt_hash(base::as_bytes("correct horse battery staple"), salt);
  ASSERT_TRUE(hash.ok()) << hash.error().message();
  EXPECT_EQ(*hash, kHorseHash);
}

TEST(PasswordRecordTest, VerifyAgainstStoredRecord) {
  PasswordRecord stored{kSalt, kHorseHash};
  EXPECT_TRUE(stored.verify("correct horse battery staple"));
  EXPECT_FALSE(stored.verify("correct horse battery staple "));  // nothing is trimmed
  EXPECT_FALSE(stored.verify("Correct horse battery staple"));
}

TEST(PasswordRecordTest, BadBase64NeverVerifies) {
  struct Case {
    const char* salt;
    const char* hash;
  } cases[] = {
      {"AAECAwQFBgcICQoLDA0ODw", kHorseHash},  // padding missing
      {"AAECAwQFBgcICQoLDA0ODw==", "eo40JB24mNWRdcaWU4xBdGepdf/laQaEJfFhiNMVnFg"},
      {"AAEC AwQFBgcICQoLDA0ODw==", kHorseHash},  // a blank inside
      {"", ""},
      {kSalt, "!!!!"},
  };
  for (const Case& c : cases) {
    PasswordRecord r{c.salt, c.hash};
    EXPECT_FALSE(r.verify("correct horse battery staple")) << c.salt << " " << c.hash;
  }
}

TEST(PasswordRecordTest, CreateThenVerify) {
  auto a = PasswordRecord::create("hunter2");
  auto b = PasswordRecord::create("hunter2");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->salt_b64.size(), 24u);
  EXPECT_EQ(a->hash_b64.size(), 44u);
  EXPECT_TRUE(a->salt_b64.ends_with("==") && a->hash_b64.ends_with("="));
  EXPECT_NE(a->salt_b64, b->salt_b64);
  EXPECT_NE(a->hash_b64, b->hash_b64);
  EXPECT_TRUE(a->verify("hunter2"));
  EXPECT_FALSE(a->verify("hunter3"));
}

TEST(PasswordRecordTest, SentenceRecordTakesTheNormalisedForm) {
  auto r = PasswordRecord::create(normalize_sentence("  I will, Not give UP! "));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->verify(normalize_sentence("i will not   give up")));
  EXPECT_FALSE(r->verify("  I will, Not give UP! "));
}

}  // namespace
}  // namespace selk::vantle
