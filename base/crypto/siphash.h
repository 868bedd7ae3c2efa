// SipHash, the keyed 64-bit hash of short inputs, with its round counts as parameters: SipHash-2-4
// is the published reference, SipHash-1-3 the faster variant used for in-memory fingerprints.
//
// Not for authentication of outside data here: its users only compare fingerprints they made
// themselves. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>

#include "base/crypto/bytes.h"

namespace selk::base {

using SipHashKey = std::array<std::uint8_t, 16>;

// SipHash-c-d of `data` under `key` (the key's bytes as two little-endian 64-bit words).
std::uint64_t siphash(int c_rounds, int d_rounds, const SipHashKey& key, ByteView data);

// SipHash-1-3 and SipHash-2-4.
inline std::uint64_t siphash13(const SipHashKey& key, ByteView data) { return siphash(1, 3, key, data); }
inline std::uint64_t siphash24(const SipHashKey& key, ByteView data) { return siphash(2, 4, key, data); }

}  // namespace selk::base
