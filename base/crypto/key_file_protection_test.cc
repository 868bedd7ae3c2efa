#include "base/crypto/key_file_protection.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/files.h"
#include "base/testing/temp_dir.h"

namespace selk::base {
namespace {

class KeyFileProtectionTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::string key_path_ = dir_.file("keys") + "/user-data.key";
};

TEST_F(KeyFileProtectionTest, RoundTripsAnyBytes) {
  KeyFileProtection protection(key_path_);
  const std::string texts[] = {"", "sk-ant-0123456789", std::string("\0\xff\x01 binary", 10),
                               std::string(5000, 'k')};
  for (const std::string& plain : texts) {
    Result<std::string> sealed = protection.protect(plain);
    ASSERT_TRUE(sealed.ok()) << sealed.error().message();
    EXPECT_EQ(sealed->size(), plain.size() + 29);
    if (plain.size() > 4) {
      EXPECT_EQ(sealed->find(plain), std::string::npos);
    }
    Result<std::string> back = protection.unprotect(*sealed);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, plain);
  }
  // A fresh nonce every time: the same text never seals the same way twice.
  EXPECT_NE(protection.protect("same").value(), protection.protect("same").value());
}

TEST_F(KeyFileProtectionTest, KeyOutlivesTheObject) {
  std::string sealed = KeyFileProtection(key_path_).protect("token").value();
  Result<std::string> back = KeyFileProtection(key_path_).unprotect(sealed);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, "token");
  EXPECT_EQ(file_size(key_path_).value(), 32u);
}

TEST_F(KeyFileProtectionTest, RefusesWhatItDidNotSeal) {
  KeyFileProtection protection(key_path_);
  std::string sealed = protection.protect("device-token").value();
  std::string other_key = KeyFileProtection(dir_.file("other.key")).protect("device-token").value();

  std::string flipped_text = sealed;
  flipped_text[15] = static_cast<char>(flipped_text[15] ^ 1);
  std::string flipped_tag = sealed;
  flipped_tag.back() = static_cast<char>(flipped_tag.back() ^ 0x80);
  std::string other_format = sealed;
  other_format[0] = 2;

  const std::string kNotOurs = "the protected data was not sealed with this user's key or was altered";
  const std::string kNotKnown = "the protected data is not in a known form";
  struct Case {
    const char* name;
    std::string sealed;
    std::string error;
  } cases[] = {
      {"other_key", other_key, kNotOurs},
      {"flipped_text", flipped_text, kNotOurs},
      {"flipped_tag", flipped_tag, kNotOurs},
      {"cut_short", sealed.substr(0, sealed.size() - 1), kNotOurs},
      {"too_short", sealed.substr(0, 28), kNotKnown},
      {"empty", "", kNotKnown},
      {"other_format", other_format, kNotKnown},
      {"plain_text", "sk-plain-key-that-is-long-enough-to-pass", kNotKnown},
  };
  for (const Case& c : cases) {
    Result<std::string> r = protection.unprotect(c.sealed);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
  }
}

TEST_F(KeyFileProtectionTest, UnprotectNeverCreatesAKey) {
  KeyFileProtection protection(key_path_);
  std::string sealed(40, '\x01');
  Result<std::string> r = protection.unprotect(sealed);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), "not_found");
  EXPECT_FALSE(path_exists(key_path_));
}

TEST_F(KeyFileProtectionTest, ALongerKeyFileIsKeptAndRefused) {
  ASSERT_TRUE(write_file_atomically(key_path_, std::string(33, 'k')).ok());
  Result<std::string> r = KeyFileProtection(key_path_).protect("x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            key_path_ +
                ": the data-protection key is not 32 bytes; move the file aside to start with a "
                "new key (what was sealed with it is then lost)");
  EXPECT_EQ(read_file(key_path_).value(), std::string(33, 'k'));
}

// A crash between the key file's creation and its write leaves it empty or cut; no value was ever
// sealed with it, so it must not block every later save.
TEST_F(KeyFileProtectionTest, AnEmptyOrCutKeyFileIsReplaced) {
  for (size_t size : {size_t{0}, size_t{31}}) {
    ASSERT_TRUE(write_file_atomically(key_path_, std::string(size, 'k')).ok());
    Result<std::string> unsealed = KeyFileProtection(key_path_).unprotect(std::string(40, '\x01'));
    ASSERT_FALSE(unsealed.ok());
    EXPECT_TRUE(is_not_found(unsealed.error())) << unsealed.error().message();
    Result<std::string> sealed = KeyFileProtection(key_path_).protect("secret");
    ASSERT_TRUE(sealed.ok()) << sealed.error().message();
    EXPECT_EQ(read_file(key_path_).value().size(), 32u);
    EXPECT_EQ(KeyFileProtection(key_path_).unprotect(*sealed).value(), "secret");
    ASSERT_TRUE(remove_file(key_path_).ok());
  }
}

TEST_F(KeyFileProtectionTest, WritersRacingToCreateTheKeyShareIt) {
  constexpr int kThreads = 8;
  std::vector<std::string> sealed(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      Result<std::string> r = KeyFileProtection(key_path_).protect("shared");
      sealed[i] = r.ok() ? *r : "failed: " + r.error().message();
    });
  }
  for (std::thread& t : threads) t.join();
  KeyFileProtection reader(key_path_);
  for (const std::string& s : sealed) {
    Result<std::string> back = reader.unprotect(s);
    ASSERT_TRUE(back.ok()) << s;
    EXPECT_EQ(*back, "shared");
  }
}

}  // namespace
}  // namespace selk::base
