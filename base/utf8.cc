#include "base/utf8.h"

#include <cstring>

namespace selk::base {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

}  // namespace

std::size_t ascii_run_end(std::string_view text, std::size_t offset) {
  std::size_t i = offset;
  while (i + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & kHighBits) break;
    i += 8;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    i = ascii_run_end(text, i);
    if (i >= text.size()) break;
    const DecodedChar d = decode_utf8_at(text, i);
    if (!d.valid) return i;
    i += d.length;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view text) { return !first_invalid_utf8(text).has_value(); }

std::string utf16_to_utf8_lenient(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, c);  // a lone surrogate is not a scalar value: U+FFFD
  }
  return out;
}

std::string to_valid_utf8(std::string_view text) {
  const std::optional<std::size_t> bad = first_invalid_utf8(text);
  if (!bad) return std::string(text);
  std::string out(text.substr(0, *bad));
  out.reserve(text.size() + 8);
  std::size_t i = *bad;
  while (i < text.size()) {
    const DecodedChar d = decode_utf8_at(text, i);
    if (d.valid) {
      out.append(text.substr(i, d.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += d.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (!is_scalar_value(c)) c = kReplacementCharacter;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    const char bytes[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 2);
  } else if (c < 0x10000) {
    const char bytes[3] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[4] = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                           static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 4);
  }
}

std::string encode_utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t run_end = ascii_run_end(text, i);
    count += run_end - i;
    i = run_end;
    if (i >= text.size()) break;
    i += decode_utf8_at(text, i).length;
    ++count;
  }
  return count;
}

std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < text.size(); ++k) {
    i += decode_utf8_at(text, i).length;
  }
  return text.substr(0, i);
}

std::string truncate_chars(std::string_view text, std::size_t max_chars) {
  if (max_chars == 0) return std::string();
  // One pass: `cut` is the end of the first max_chars - 1 characters; the text needs cutting when
  // a character starts past the first max_chars.
  std::size_t i = 0, cut = 0, count = 0;
  while (i < text.size()) {
    if (count == max_chars - 1) cut = i;
    if (count == max_chars) {
      std::string out = to_valid_utf8(text.substr(0, cut));
      out.append(kEllipsis);
      return out;
    }
    i += decode_utf8_at(text, i).length;
    ++count;
  }
  return to_valid_utf8(text);
}

}  // namespace selk::base
