#include "base/crypto/hmac.h"

#include <gtest/gtest.h>

#include <string>

#include "base/crypto/test_hex.h"

namespace selk::base {
namespace {

using testing::from_hex;

struct HmacCase {
  const char* name;
  std::vector<std::uint8_t> key;
  std::vector<std::uint8_t> data;
  const char* hex;  // a prefix of the digest where the case truncates
};

std::vector<std::uint8_t> text(const char* s) {
  ByteView b = as_bytes(s);
  return {b.begin(), b.end()};
}

// RFC 4231 section 4, and the empty key and message.
const HmacCase kCases[] = {
    {"rfc4231 case 1", std::vector<std::uint8_t>(20, 0x0b), text("Hi There"),
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {"rfc4231 case 2", text("Jefe"), text("what do ya want for nothing?"),
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {"rfc4231 case 3", std::vector<std::uint8_t>(20, 0xaa), std::vector<std::uint8_t>(50, 0xdd),
     "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
    {"rfc4231 case 4", from_hex("0102030405060708090a0b0c0d0e0f10111213141516171819"),
     std::vector<std::uint8_t>(50, 0xcd), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
    {"rfc4231 case 5", std::vector<std::uint8_t>(20, 0x0c), text("Test With Truncation"),
     "a3b6167473100ee06e0c796c2955552b"},
    {"rfc4231 case 6", std::vector<std::uint8_t>(131, 0xaa),
     text("Test Using Larger Than Block-Size Key - Hash Key First"),
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    {"rfc4231 case 7", std::vector<std::uint8_t>(131, 0xaa),
     text(
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
         "to be hashed before being used by the HMAC algorithm."),
     "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    {"empty key and message", {}, {}, "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
};

TEST(HmacSha256Test, KnownMacs) {
  for (const auto& c : kCases) {
    std::string hex = hex_lower(hmac_sha256(c.key, c.data));
    EXPECT_EQ(hex.substr(0, std::string(c.hex).size()), c.hex) << c.name;
  }
}

TEST(ConstantTimeEqualTest, EqualOnlyForSameLengthAndBytes) {
  struct Row {
    const char* a;
    const char* b;
    bool equal;
  };
  const Row rows[] = {
      {"", "", true},          {"seal", "seal", true},   {"seal", "seam", false},
      {"seal", "xeal", false}, {"seal", "seals", false}, {"", "x", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(constant_time_equal(as_bytes(row.a), as_bytes(row.b)), row.equal) << row.a << " / " << row.b;
  }
}

}  // namespace
}  // namespace selk::base
