#include "base/crypto/ed25519.h"

#include <gtest/gtest.h>

#include <string_view>

#include "base/crypto/test_hex.h"

namespace selk::base {
namespace {

using testing::from_hex;

struct Vector {
  const char* name;
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1.
const Vector kVectors[] = {
    {"test 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f"
     "059"
     "5bbe24655141438e7a100b"},
    {"test 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2ea"
     "eb4"
     "302aeeb00d291612bb0c00"},
    {"test 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e"
     "971"
     "6ed28dc027beceea1ec40a"},
    {"test SHA(abc)", "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d442"
     "3643c"
     "e80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179"
     "c13"
     "8ac17ad9bef1177331a704"},
};

class Ed25519VectorTest : public ::testing::TestWithParam<Vector> {
 protected:
  Ed25519PublicKey key() const {
    auto key = Ed25519PublicKey::from_bytes(from_hex(GetParam().public_key));
    EXPECT_TRUE(key.ok()) << key.error().message();
    return *key;
  }
  std::vector<std::uint8_t> message() const { return from_hex(GetParam().message); }
  std::vector<std::uint8_t> signature() const { return from_hex(GetParam().signature); }
};

TEST_P(Ed25519VectorTest, Verifies) { EXPECT_TRUE(key().verify(message(), signature())); }

TEST_P(Ed25519VectorTest, AnyFlippedSignatureBitFails) {
  auto sig = signature();
  for (size_t i = 0; i < sig.size(); ++i) {
    for (int bit : {0, 7}) {
      sig[i] ^= static_cast<std::uint8_t>(1 << bit);
      EXPECT_FALSE(key().verify(message(), sig)) << "byte " << i << " bit " << bit;
      sig[i] ^= static_cast<std::uint8_t>(1 << bit);
    }
  }
}

TEST_P(Ed25519VectorTest, ChangedMessageFails) {
  auto msg = message();
  if (msg.empty()) {
    msg.push_back(0);
  } else {
    msg.back() ^= 1;
  }
  EXPECT_FALSE(key().verify(msg, signature()));
}

TEST_P(Ed25519VectorTest, NonCanonicalScalarFails) {
  // S + L is the same scalar modulo the group order; RFC 8032 demands it be refused.
  static const std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                          0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                          0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  auto sig = signature();
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    unsigned sum = sig[32 + i] + kOrder[i] + carry;
    sig[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  ASSERT_EQ(carry, 0u);  // every S of the vectors is small enough for S + L to fit in 32 bytes
  EXPECT_FALSE(key().verify(message(), sig));
}

TEST_P(Ed25519VectorTest, WrongSignatureLengthFails) {
  auto sig = signature();
  sig.push_back(0);
  EXPECT_FALSE(key().verify(message(), sig));
  sig.resize(63);
  EXPECT_FALSE(key().verify(message(), sig));
}

TEST_P(Ed25519VectorTest, OtherKeyFails) {
  size_t at = 0;
  while (std::string_view(kVectors[at].name) != GetParam().name) ++at;
  const Vector& other = kVectors[(at + 1) % std::size(kVectors)];
  auto key = Ed25519PublicKey::from_bytes(from_hex(other.public_key));
  ASSERT_TRUE(key.ok());
  EXPECT_FALSE(key->verify(message(), signature()));
}

INSTANTIATE_TEST_SUITE_P(Rfc8032, Ed25519VectorTest, ::testing::ValuesIn(kVectors));

TEST(Ed25519PublicKeyTest, RefusesWhatIsNotAKey) {
  struct Row {
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  const Row rows[] = {
      {{}, "the key is not 32 bytes"},
      {std::vector<std::uint8_t>(31, 1), "the key is not 32 bytes"},
      {std::vector<std::uint8_t>(33, 1), "the key is not 32 bytes"},
      // y = 2: (y² − 1) / (d·y² + 1) is not a square modulo 2^255 − 19, so no x exists.
      {from_hex("0200000000000000000000000000000000000000000000000000000000000000"),
       "the key is not a point on the curve"},
      // y = p: the non-canonical encoding of y = 0.
      {from_hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
       "the key is not a point on the curve"},
      // y = 1 is x = 0, which has no negative: the sign bit set is no encoding.
      {from_hex("0100000000000000000000000000000000000000000000000000000000000080"),
       "the key is not a point on the curve"},
      // Points of order 1, 2, 4 and 8 (the first three would stop libgcrypt outright).
      {from_hex("0100000000000000000000000000000000000000000000000000000000000000"),
       "the key is a point of small order"},
      {from_hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
       "the key is a point of small order"},
      {from_hex("0000000000000000000000000000000000000000000000000000000000000000"),
       "the key is a point of small order"},
      {from_hex("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85"),
       "the key is a point of small order"},
  };
  for (const auto& row : rows) {
    auto key = Ed25519PublicKey::from_bytes(row.bytes);
    ASSERT_FALSE(key.ok()) << row.error;
    EXPECT_EQ(key.error().message(), row.error);
  }
}

}  // namespace
}  // namespace selk::base

namespace selk::base {
namespace {

TEST(Ed25519PublicKeyTest, AnyAcceptedKeyCanBeAskedToVerify) {
  // About half of all 32-byte strings are keys; asking each to verify a made-up signature must give
  // false, never stop the process inside libgcrypt.
  std::uint32_t state = 12345;
  int accepted = 0;
  for (int i = 0; i < 200; ++i) {
    std::vector<std::uint8_t> bytes(32);
    for (auto& b : bytes) b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    auto key = Ed25519PublicKey::from_bytes(bytes);
    if (!key.ok()) continue;
    ++accepted;
    std::vector<std::uint8_t> sig(64, 0);
    EXPECT_FALSE(key->verify(as_bytes("message"), sig));
  }
  EXPECT_GT(accepted, 50);
  EXPECT_LT(accepted, 150);
}

}  // namespace
}  // namespace selk::base

#include <gcrypt.h>

#include "base/crypto/gcrypt_init.h"

namespace selk::base {
namespace {

TEST(Ed25519PublicKeyTest, KeyWithSmallCoordinatesVerifiesToFalse) {
  // y = 0x202020202020202020202020: a point of the curve that libgcrypt 1.10's own verifier stops
  // the process on.
  auto key = Ed25519PublicKey::from_bytes(
      testing::from_hex("2020202020202020202020200000000000000000000000000000000000000000"));
  ASSERT_TRUE(key.ok()) << key.error().message();
  EXPECT_FALSE(key->verify(as_bytes("\n"), std::vector<std::uint8_t>(64, 0)));
}

// A key pair made from a given secret and signatures made by libgcrypt's signer, as an independent
// reference. The secret is given rather than generated: libgcrypt's key generation first gathers
// entropy from the system, and on Windows that asks for every process's handles, a query that
// crashes Wine 8's server whenever a process of that server is just starting (its handle table
// still empty), taking every program talking to that server down with it.
class LibgcryptSigner {
 public:
  explicit LibgcryptSigner(const std::vector<std::uint8_t>& secret) {
    ensure_gcrypt();
    gcry_sexp_t secret_only = nullptr;
    EXPECT_EQ(
        gcry_sexp_build(&secret_only, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))",
                        static_cast<int>(secret.size()), secret.data()),
        0u);
    gcry_ctx_t curve = nullptr;
    EXPECT_EQ(gcry_mpi_ec_new(&curve, secret_only, nullptr), 0u);
    gcry_mpi_t q = gcry_mpi_ec_get_mpi("q@eddsa", curve, 1);
    unsigned int bits = 0;
    const auto* q_bytes =
        q != nullptr ? static_cast<const std::uint8_t*>(gcry_mpi_get_opaque(q, &bits)) : nullptr;
    if (q_bytes != nullptr) public_key_.assign(q_bytes, q_bytes + (bits + 7) / 8);
    EXPECT_EQ(
        gcry_sexp_build(&pair_, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))",
                        static_cast<int>(public_key_.size()), public_key_.data(),
                        static_cast<int>(secret.size()), secret.data()),
        0u);
    gcry_mpi_release(q);
    gcry_ctx_release(curve);
    gcry_sexp_release(secret_only);
  }
  ~LibgcryptSigner() { gcry_sexp_release(pair_); }

  const std::vector<std::uint8_t>& public_key() const { return public_key_; }

  std::vector<std::uint8_t> sign(ByteView message) const {
    static const std::uint8_t kNothing = 0;
    gcry_sexp_t data = nullptr, sig = nullptr;
    EXPECT_EQ(gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                              static_cast<int>(message.size()), message.empty() ? &kNothing : message.data()),
              0u);
    gcry_sexp_t secret = gcry_sexp_find_token(pair_, "private-key", 0);
    EXPECT_EQ(gcry_pk_sign(&sig, data, secret), 0u);
    std::vector<std::uint8_t> out = token(sig, "r");
    std::vector<std::uint8_t> s = token(sig, "s");
    out.insert(out.end(), s.begin(), s.end());
    gcry_sexp_release(secret);
    gcry_sexp_release(data);
    gcry_sexp_release(sig);
    return out;
  }

 private:
  static std::vector<std::uint8_t> token(gcry_sexp_t sexp, const char* name) {
    gcry_sexp_t t = gcry_sexp_find_token(sexp, name, 0);
    size_t length = 0;
    const char* data = gcry_sexp_nth_data(t, 1, &length);
    std::vector<std::uint8_t> out(data, data + length);
    gcry_sexp_release(t);
    return out;
  }

  gcry_sexp_t pair_ = nullptr;
  std::vector<std::uint8_t> public_key_;
};

TEST(Ed25519LibgcryptTest, VerifiesWhatLibgcryptSignsAndNothingElse) {
  std::uint32_t state = 99;
  auto next_byte = [&state] {
    return static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  };
  for (int round = 0; round < 8; ++round) {
    std::vector<std::uint8_t> secret(32);
    for (auto& b : secret) b = next_byte();
    LibgcryptSigner signer(secret);
    ASSERT_EQ(signer.public_key().size(), 32u);
    auto key = Ed25519PublicKey::from_bytes(signer.public_key());
    ASSERT_TRUE(key.ok()) << key.error().message();
    std::vector<std::uint8_t> message(static_cast<size_t>(round * 37));
    for (auto& b : message) b = next_byte();
    std::vector<std::uint8_t> sig = signer.sign(message);
    ASSERT_EQ(sig.size(), 64u);
    EXPECT_TRUE(key->verify(message, sig)) << "round " << round;
    sig[static_cast<size_t>(round * 7)] ^= 0x10;
    EXPECT_FALSE(key->verify(message, sig)) << "round " << round;
  }
}

}  // namespace
}  // namespace selk::base
