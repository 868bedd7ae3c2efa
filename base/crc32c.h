// CRC-32C (the Castagnoli polynomial, reflected, as used by iSCSI and ext4) and the masked form in
// which stored checksums are kept.
//
// A checksum stored next to the data it covers is masked so that the CRC of data that itself
// contains CRCs stays well distributed: rotate right by 15 bits, then add a fixed constant modulo
// 2^32. All functions are pure and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace selk::base {

// The CRC-32C of `data` appended to bytes whose CRC-32C is `crc` (0 for the empty prefix), so
// that crc32c_extend(crc32c(a), b) == crc32c(a + b).
uint32_t crc32c_extend(uint32_t crc, std::span<const uint8_t> data);

inline uint32_t crc32c(std::span<const uint8_t> data) { return crc32c_extend(0, data); }
inline uint32_t crc32c(std::string_view data) {
  return crc32c_extend(0, {reinterpret_cast<const uint8_t*>(data.data()), data.size()});
}

inline constexpr uint32_t kCrc32cMaskDelta = 0xa282ead8u;

// The stored form of a CRC.
constexpr uint32_t crc32c_mask(uint32_t crc) { return ((crc >> 15) | (crc << 17)) + kCrc32cMaskDelta; }

// The CRC behind a stored form; crc32c_unmask(crc32c_mask(c)) == c.
constexpr uint32_t crc32c_unmask(uint32_t masked) {
  uint32_t rot = masked - kCrc32cMaskDelta;
  return (rot >> 17) | (rot << 15);
}

}  // namespace selk::base
