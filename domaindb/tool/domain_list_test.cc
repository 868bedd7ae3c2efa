#include "domaindb/tool/domain_list.h"

#include <gtest/gtest.h>

#include "base/crypto/test_hex.h"
#include "domaindb/domain_db.h"
#include "domaindb/tool/ed25519_signer.h"

namespace selk::domaindb {
namespace {

TEST(DomainList, BadLinesNameTheirLineAndReason) {
  struct Case {
    const char* list;
    const char* want;
  } const cases[] = {
      {"example.com", "line 1: expected a host and its categories"},
      {"# comment\n\nexample.com adult social\n", "line 3: expected a host and its categories"},
      {"example.com adult\nexample.org Adult\n", "line 2: unknown category `Adult`"},
      {"example.com adult,\n", "line 1: unknown category ``"},
      {"example.com blocklist\n", "line 1: unknown category `blocklist`"},
      {"exa_mple..com adult\n", "line 1: not a usable host `exa_mple..com`"},
      {"[::1] adult\n", "line 1: not a usable host `[::1]`"},
      {"example.com/a?b adult\n", "line 1: not a usable path `/a?b`"},
      {"example.com/a#b adult\n", "line 1: not a usable path `/a#b`"},
  };
  for (const Case& c : cases) {
    DbBuilder builder;
    base::Status st = read_domain_list(c.list, builder);
    ASSERT_FALSE(st.ok()) << c.list;
    EXPECT_EQ(st.error().message(), c.want) << c.list;
  }
}

TEST(DomainList, EntriesBecomeKeysAndRows) {
  DbBuilder builder;
  base::Status st = read_domain_list(
      "  # hosts\r\n"
      "WWW.Example.COM\tadult,social\r\n"
      "example.com gambling\n"
      "b\xC3\xBC"
      "cher.test -\n"
      "tube.test/Watch/Adult/ adult\n"
      "tube.test/ mixed_adult",
      builder);
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_EQ(builder.domain_count(), 2u);
  EXPECT_EQ(builder.path_row_count(), 2u);
  auto db = DomainDb::from_bytes(SharedBytes::of(*builder.build(DbMeta{})), std::nullopt);
  ASSERT_TRUE(db.ok()) << db.error().message();
  EXPECT_EQ((*db)->header().domains, 2u);
  EXPECT_EQ((*db)->header().path_rows, 2u);
  EXPECT_EQ(mask_slug_text((*db)->lookup("example.com")->categories), "adult,gambling,social");
  EXPECT_EQ((*db)->lookup("xn--bcher-kva.test")->domain, "xn--bcher-kva.test");
  auto row = (*db)->lookup("tube.test/watch/adult/x");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->path, "watch/adult");
  EXPECT_EQ(mask_slug_text(row->categories), "adult");
}

// RFC 8032 section 7.1, tests 1 and 2.
TEST(Ed25519Signer, SignsAsTheStandardSays) {
  using base::testing::from_hex;
  struct Case {
    const char* seed;
    const char* public_key;
    const char* message;
    const char* signature;
  } const cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf"
       "5f0595bbe"
       "24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2"
       "eaeb430"
       "2aeeb00d291612bb0c00"},
  };
  for (const Case& c : cases) {
    auto signer = Ed25519Signer::from_seed(from_hex(c.seed));
    ASSERT_TRUE(signer.ok()) << signer.error().message();
    const auto want_key = from_hex(c.public_key);
    EXPECT_TRUE(std::equal(want_key.begin(), want_key.end(), signer->public_key().begin()));
    auto signature = signer->sign(from_hex(c.message));
    ASSERT_TRUE(signature.ok()) << signature.error().message();
    const auto want_signature = from_hex(c.signature);
    EXPECT_TRUE(std::equal(want_signature.begin(), want_signature.end(), signature->begin())) << c.seed;
  }
  EXPECT_EQ(Ed25519Signer::from_seed(std::vector<uint8_t>(31)).error().message(),
            "the signing key is not 32 bytes");
}

TEST(Ed25519Signer, GeneratedKeysVerify) {
  auto signer = Ed25519Signer::generate();
  ASSERT_TRUE(signer.ok());
  auto key = base::Ed25519PublicKey::from_bytes(signer->public_key());
  ASSERT_TRUE(key.ok());
  // Database images run to megabytes.
  for (size_t size : {size_t{0}, size_t{16}, size_t{200'000}}) {
    const std::string message(size, 'x');
    auto signature = signer->sign(base::as_bytes(message));
    ASSERT_TRUE(signature.ok());
    EXPECT_TRUE(key->verify(base::as_bytes(message), *signature)) << size;
  }
}

}  // namespace
}  // namespace selk::domaindb
