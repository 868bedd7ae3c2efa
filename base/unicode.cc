#include "base/unicode.h"

#include <algorithm>
#include <iterator>

#include "base/utf8.h"

namespace selk::base {
namespace {

namespace t = unicode_tables;

template <typename Entry, std::size_t N>
const Entry* find_entry(const Entry (&table)[N], char32_t c) {
  const Entry* end = std::end(table);
  const Entry* it =
      std::lower_bound(std::begin(table), end, c, [](const Entry& e, char32_t v) { return e.from < v; });
  return (it != end && it->from == c) ? it : nullptr;
}

template <std::size_t N>
char32_t simple_mapping(const t::Mapping (&table)[N], char32_t c) {
  const t::Mapping* e = find_entry(table, c);
  return e ? e->to : c;
}

bool changes_case(char32_t c) { return (t::properties(c) & t::kChangesCase) != 0; }

char ascii_lower(unsigned char b) { return static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b); }
char ascii_upper(unsigned char b) { return static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b); }

void append_mapped(std::string& out, char32_t c, bool upper) {
  if (!is_scalar_value(c)) c = kReplacementCharacter;
  if (!changes_case(c)) {
    append_utf8(out, c);
    return;
  }
  const t::SpecialMapping* special =
      upper ? find_entry(t::kSpecialUpper, c) : find_entry(t::kSpecialLower, c);
  if (special) {
    for (char32_t m : special->to) {
      if (m != 0) append_utf8(out, m);
    }
    return;
  }
  append_utf8(out, upper ? simple_mapping(t::kSimpleUpper, c) : simple_mapping(t::kSimpleLower, c));
}

// Whether the capital sigma whose encoding ends at `offset` has a cased letter after it, skipping
// case-ignorable characters; the second half of the Final_Sigma condition.
bool cased_letter_follows(std::string_view text, std::size_t offset) {
  while (offset < text.size()) {
    const DecodedChar d = decode_utf8_at(text, offset);
    const std::uint8_t p = t::properties(d.value);
    if (!(p & t::kCaseIgnorable)) return (p & t::kCased) != 0;
    offset += d.length;
  }
  return false;
}

// Applies `ascii` to ASCII bytes and `other` to every other character, keeping runs of unchanged
// ASCII as whole appends.
template <typename Ascii, typename Other>
std::string map_text(std::string_view text, Ascii ascii, Other other) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(ascii(b));
      ++i;
      continue;
    }
    const DecodedChar d = decode_utf8_at(text, i);
    other(out, d);
    i += d.length;
  }
  return out;
}

}  // namespace

char32_t simple_case_fold(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(ascii_lower(static_cast<unsigned char>(c)));
  if (!changes_case(c)) return c;
  return simple_mapping(t::kSimpleFold, c);
}

char32_t next_case_variant(char32_t c) {
  if (!changes_case(c)) return c;
  return simple_mapping(t::kCaseVariant, c);
}

void append_lower(std::string& out, char32_t c) { append_mapped(out, c, false); }
void append_upper(std::string& out, char32_t c) { append_mapped(out, c, true); }

std::string to_lower(std::string_view text) {
  // Whether the last character that is not case-ignorable was cased: the first half of the
  // Final_Sigma condition, kept as the text is read.
  bool after_cased = false;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(ascii_lower(b));
      const std::uint8_t p = t::properties(b);
      if (!(p & t::kCaseIgnorable)) after_cased = (p & t::kCased) != 0;
      ++i;
      continue;
    }
    const DecodedChar d = decode_utf8_at(text, i);
    if (d.value == 0x03A3) {
      append_utf8(out, after_cased && !cased_letter_follows(text, i + d.length) ? 0x03C2 : 0x03C3);
    } else {
      append_mapped(out, d.value, false);
    }
    const std::uint8_t p = t::properties(d.value);
    if (!(p & t::kCaseIgnorable)) after_cased = (p & t::kCased) != 0;
    i += d.length;
  }
  return out;
}

std::string to_upper(std::string_view text) {
  return map_text(text, ascii_upper,
                  [](std::string& out, const DecodedChar& d) { append_mapped(out, d.value, true); });
}

std::string simple_case_fold(std::string_view text) {
  return map_text(text, ascii_lower, [](std::string& out, const DecodedChar& d) {
    append_utf8(out, simple_case_fold(d.value));
  });
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const DecodedChar d = decode_utf8_at(text, i);
    if (!d.valid || !is_white_space(d.value)) break;
    i += d.length;
  }
  return text.substr(i);
}

std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // The last character starts at most three continuation bytes before the end.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const DecodedChar d = decode_utf8_at(text, start);
    if (!d.valid || start + d.length != end || !is_white_space(d.value)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

}  // namespace selk::base
