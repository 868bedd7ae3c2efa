// A stored password or pass-sentence: a random salt and the scrypt hash of the secret with it, both
// in standard Base64. The record carries no parameters: every record is made and checked with
// scrypt log2 N = 15, r = 8, p = 1 and a 32-byte output (32 MiB of working memory, about 0.15 s).
//
// Secret: `salt_b64` and `hash_b64`. A hash lets an attacker guess offline; never log or show them.
//
// Any thread; each call of `create`, `verify` or `scrypt_hash` runs one derivation on the caller's
// thread.
#pragma once

#include <string>

namespace selk::vantle {

struct PasswordRecord {
  std::string salt_b64;  // 16 bytes: 24 characters, the last two padding
  std::string hash_b64;  // 32 bytes: 44 characters, the last one padding

  friend bool operator==(const PasswordRecord&, const PasswordRecord&) = default;
};

}  // namespace selk::vantle
