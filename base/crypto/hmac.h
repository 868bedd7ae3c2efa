// HMAC-SHA256 (RFC 2104) and the constant-time comparison that checks a seal against it.
#pragma once

#include "base/crypto/bytes.h"
#include "base/crypto/sha256.h"

namespace selk::base {

// The 32-byte HMAC-SHA256 of `message` under `key`. Keys of any length are accepted (longer than the
// 64-byte block: hashed first, as the standard construction says). Cannot fail; any thread.
Sha256Digest hmac_sha256(ByteView key, ByteView message);

// True when `a` and `b` have the same length and the same bytes. For equal lengths the time taken
// depends only on the length, never on where the first difference lies; a length mismatch returns
// false at once (lengths are not secret here: a seal's length is fixed and public).
bool constant_time_equal(ByteView a, ByteView b);

}  // namespace selk::base
