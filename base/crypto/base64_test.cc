#include "base/crypto/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selk::base {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) {
  auto b = as_bytes(s);
  return {b.begin(), b.end()};
}

TEST(Base64Test, Rfc4648Examples) {
  struct Row {
    const char* plain;
    const char* encoded;
  };
  const Row rows[] = {{"", ""},
                      {"f", "Zg=="},
                      {"fo", "Zm8="},
                      {"foo", "Zm9v"},
                      {"foob", "Zm9vYg=="},
                      {"fooba", "Zm9vYmE="},
                      {"foobar", "Zm9vYmFy"}};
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
      "Zg",            // padding missing
      "Zm8",           // padding missing
      "Zm9vYg",        // padding missing
      "Zg=",           // padding short
      "Zg===",         // padding long
      "Z===",          // three "=" leave six bits, not a byte
      "====",          // no data at all
      "Zm9v\nYmFy",    // line break
      "Zm9vYmFy\n",    // trailing line break
      "Zm9v YmFy",     // blank
      " Zm9vYmFy",     // leading blank
      "Zm9vYmFy\r\n",  // CRLF
      "Zm=v",          // padding inside
      "Zg==Zg==",      // padding inside
      "Zm9-",          // URL-safe alphabet
      "Zm9_",          // URL-safe alphabet
      "Zh==",          // unused bits set (one byte)
      "Zm9=",          // unused bits set (two bytes)
      "Zm8\xc3\xa9",   // non-ASCII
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

}  // namespace
}  // namespace selk::base
