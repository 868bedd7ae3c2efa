#include "inference/white_space.h"

#include <cstddef>
#include <cstdint>

namespace selk::inference {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length in bytes of the white-space character that starts at `pos`, or 0 when none starts there.
size_t white_space_at(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  const auto b0 = static_cast<uint8_t>(s[pos]);
  if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
  if ((b0 & 0xE0) == 0xC0 && pos + 1 < s.size()) {
    char32_t c = (char32_t{b0} & 0x1F) << 6 | (static_cast<uint8_t>(s[pos + 1]) & 0x3F);
    return (static_cast<uint8_t>(s[pos + 1]) & 0xC0) == 0x80 && is_white_space(c) ? 2 : 0;
  }
  if ((b0 & 0xF0) == 0xE0 && pos + 2 < s.size()) {
    const auto b1 = static_cast<uint8_t>(s[pos + 1]);
    const auto b2 = static_cast<uint8_t>(s[pos + 2]);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
    char32_t c = (char32_t{b0} & 0x0F) << 12 | (char32_t{b1} & 0x3F) << 6 | (b2 & 0x3F);
    return is_white_space(c) ? 3 : 0;
  }
  return 0;
}

}  // namespace

size_t white_space_length_at(std::string_view text, size_t pos) { return white_space_at(text, pos); }

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t n = white_space_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  size_t end = text.size();
  // White space is at most three bytes long; look back for a character that ends at `end`.
  while (end > begin) {
    size_t n = 0;
    for (size_t len = 1; len <= 3 && len <= end - begin; ++len) {
      if (white_space_at(text, end - len) == len) {
        n = len;
        break;
      }
    }
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

}  // namespace selk::inference
