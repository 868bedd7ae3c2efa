#include "base/crypto/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace selk::base {
namespace {

struct DigestCase {
  std::string message;
  const char* hex;
};

// FIPS 180-4 examples and the empty message.
const DigestCase kDigests[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256Test, KnownDigests) {
  for (const auto& c : kDigests) {
    EXPECT_EQ(hex_lower(sha256(c.message)), c.hex) << c.message.size() << " bytes";
  }
}

TEST(Sha256Test, PiecesGiveTheDigestOfTheWhole) {
  for (const auto& c : kDigests) {
    Sha256 h;
    // Uneven pieces cross the 64-byte block boundary at every offset.
    for (size_t at = 0, step = 1; at < c.message.size(); at += step, step = step % 97 + 1) {
      h.update(std::string_view(c.message).substr(at, step));
    }
    EXPECT_EQ(hex_lower(h.finish()), c.hex);
  }
}

TEST(Sha256Test, FinishStartsOver) {
  Sha256 h;
  h.update("abc");
  (void)h.finish();
  h.update("abc");
  EXPECT_EQ(hex_lower(h.finish()), kDigests[1].hex);
  Sha256 moved = std::move(h);
  moved.update("");
  EXPECT_EQ(hex_lower(moved.finish()), kDigests[0].hex);
}

TEST(HexLowerTest, TwoLowerCaseDigitsPerByteHighNibbleFirst) {
  const std::uint8_t bytes[] = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xff};
  EXPECT_EQ(hex_lower(bytes), "00017f80abff");
  EXPECT_EQ(hex_lower(ByteView()), "");
}

}  // namespace
}  // namespace selk::base
