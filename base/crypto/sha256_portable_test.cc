#include "base/crypto/sha256_portable.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/crypto/sha256.h"

namespace selk::base {
namespace {

TEST(Sha256PortableTest, NistExamples) {
  const struct {
    std::string message;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_lower(sha256_portable::digest(as_bytes(c.message))), c.hex) << c.message.size() << " bytes";
  }
}

// The portable code against libgcrypt: 10,000 random messages of random lengths (around the block
// and padding boundaries most often), each also fed in random pieces.
TEST(Sha256PortableTest, AgreesWithLibgcryptOnRandomMessages) {
  std::mt19937_64 rng(180);
  for (int i = 0; i < 10000; ++i) {
    const std::size_t size = i % 4 == 0 ? rng() % 5000 : rng() % 200;
    Bytes message(size);
    for (auto& b : message) b = static_cast<std::uint8_t>(rng());
    const Sha256Digest expected = sha256(ByteView(message));
    ASSERT_EQ(sha256_portable::digest(message), expected) << size << " bytes";
    sha256_portable::Context pieces;
    for (std::size_t at = 0; at < size;) {
      const std::size_t n = std::min<std::size_t>(size - at, rng() % 130);
      pieces.update(ByteView(message.data() + at, n));
      at += n;
    }
    ASSERT_EQ(pieces.finish(), expected) << size << " bytes in pieces";
  }
}

}  // namespace
}  // namespace selk::base
