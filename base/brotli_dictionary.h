// The static dictionary and word transforms of the Brotli format, for base/brotli.cc only. The data
// are generated from the installed libbrotlicommon by tools/gen_brotli_dictionary.py.
#pragma once

#include <cstddef>
#include <cstdint>

namespace selk::base::brotli_internal {

inline constexpr std::size_t kDictionarySize = 122784;
inline constexpr std::size_t kTransformCount = 121;

// For a word length n (4..24): the number of bits of a word index, and where the words of length n
// begin in kDictionaryBytes. Lengths without words have 0 bits.
extern const std::uint8_t kDictionarySizeBits[32];
extern const std::uint32_t kDictionaryOffsets[32];
extern const std::uint8_t kDictionaryBytes[kDictionarySize];

// One transform: prefix, kind (0 identity, 1..9 omit the last 1..9 bytes, 10 upper-case the first
// letter, 11 upper-case every letter, 12..20 omit the first 1..9 bytes), suffix.
struct Transform {
  const char* prefix;
  std::uint8_t prefix_size;
  std::uint8_t kind;
  const char* suffix;
  std::uint8_t suffix_size;
};
extern const Transform kTransforms[kTransformCount];

}  // namespace selk::base::brotli_internal
