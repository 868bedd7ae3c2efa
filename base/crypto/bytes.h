// Byte strings as the cryptographic primitives take and give them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace selk::base {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The bytes of a text, without a copy; valid while the text lives.
inline ByteView as_bytes(std::string_view text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace selk::base
