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
#include <string_view>

#include "base/codec.h"
#include "base/crypto/bytes.h"
#include "base/result.h"

namespace selk::vantle {

struct PasswordRecord {
  std::string salt_b64;  // 16 bytes: 24 characters, the last two padding
  std::string hash_b64;  // 32 bytes: 44 characters, the last one padding

  // A new record for `secret` (the bytes exactly as given; a pass-sentence is normalised by the
  // caller) under a fresh random salt, so the same secret gives a different record every time.
  // Fails only with the key derivation's own error.
  static base::Result<PasswordRecord> create(std::string_view secret);

  // True when `secret` hashes to `hash_b64` under `salt_b64`; the comparison takes the same time
  // wherever the hashes differ. A salt or hash that is not valid Base64 gives false.
  bool verify(std::string_view secret) const;

  friend bool operator==(const PasswordRecord&, const PasswordRecord&) = default;
};

// scrypt of `secret` with `salt` (log2 N = 15, r = 8, p = 1, 32 bytes) as standard Base64, or the
// key derivation's error when it refuses the parameters.
base::Result<std::string> scrypt_hash(base::ByteView secret, base::ByteView salt);

// ---- JSON forms --------------------------------------------------------------------------------
// Both keys required; unknown keys skipped; the array form by field order. Written as held: the
// Base64 salt and hash.

namespace json = base::json;

constexpr auto json_record(json::Tag<PasswordRecord>) {
  return json::record<PasswordRecord>("PasswordRecord", json::required("salt_b64", &PasswordRecord::salt_b64),
                                      json::required("hash_b64", &PasswordRecord::hash_b64));
}

}  // namespace selk::vantle
