#include "base/unicode.h"

#include <algorithm>
#include <cstdint>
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

char ascii_upper(char b) { return static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b); }

void append_mapped(std::string& out, char32_t c, bool upper) {
  if (!is_scalar_value(c)) c = kReplacementCharacter;
  const t::CaseRecord& record = t::case_record(c);
  if (record.special & (upper ? t::kSpecialUpperFlag : t::kSpecialLowerFlag)) {
    const t::SpecialMapping* special =
        upper ? find_entry(t::kSpecialUpper, c) : find_entry(t::kSpecialLower, c);
    for (char32_t m : special->to) {
      if (m != 0) append_utf8(out, m);
    }
    return;
  }
  append_utf8(out,
              static_cast<char32_t>(static_cast<std::int32_t>(c) + (upper ? record.upper : record.lower)));
}

// Whether a cased letter follows byte `offset`, case-ignorable characters skipped: the second
// half of the Final_Sigma condition for the capital sigma that ends there.
bool cased_letter_follows(std::string_view text, std::size_t offset) {
  while (offset < text.size()) {
    const DecodedChar d = decode_utf8_at(text, offset);
    const std::uint8_t p = t::properties(d.value);
    if (!(p & t::kCaseIgnorable)) return (p & t::kCased) != 0;
    offset += d.length;
  }
  return false;
}

// Appends the ASCII bytes [begin, end) of `text` to `out`, each through `ascii`.
template <typename Ascii>
void append_ascii(std::string& out, std::string_view text, std::size_t begin, std::size_t end, Ascii ascii) {
  const std::size_t at = out.size();
  out.resize(at + (end - begin));
  for (std::size_t k = begin; k < end; ++k) out[at + (k - begin)] = ascii(text[k]);
}

// Applies `ascii` to ASCII bytes and `other` to every other character.
template <typename Ascii, typename Other>
std::string map_text(std::string_view text, Ascii ascii, Other other) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t run_end = ascii_run_end(text, i);
    append_ascii(out, text, i, run_end, ascii);
    i = run_end;
    if (i >= text.size()) break;
    const DecodedChar d = decode_utf8_at(text, i);
    other(out, d.value);
    i += d.length;
  }
  return out;
}

}  // namespace

char32_t simple_case_fold(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + t::case_record(c).fold);
}

char32_t next_case_variant(char32_t c) {
  if (!(t::properties(c) & t::kChangesCase)) return c;
  const t::Mapping* e = find_entry(t::kCaseVariant, c);
  return e ? e->to : c;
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
    const std::size_t run_end = ascii_run_end(text, i);
    if (run_end > i) {
      append_ascii(out, text, i, run_end, ascii_lower);
      for (std::size_t k = run_end; k > i; --k) {
        const std::uint8_t p = t::properties(static_cast<unsigned char>(text[k - 1]));
        if (!(p & t::kCaseIgnorable)) {
          after_cased = (p & t::kCased) != 0;
          break;
        }
      }
      i = run_end;
      if (i >= text.size()) break;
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
  return map_text(text, ascii_upper, [](std::string& out, char32_t c) { append_mapped(out, c, true); });
}

std::string simple_case_fold(std::string_view text) {
  return map_text(text, ascii_lower,
                  [](std::string& out, char32_t c) { append_utf8(out, simple_case_fold(c)); });
}

std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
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

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  size_t start = 0;
  while (pos < text.size()) {
    DecodedChar c = decode_utf8_at(text, pos);
    if (is_white_space(c.value)) {
      if (pos > start) words.push_back(text.substr(start, pos - start));
      start = pos + c.length;
    }
    pos += c.length;
  }
  if (pos > start) words.push_back(text.substr(start, pos - start));
  return words;
}

std::string single_spaced(std::string_view text) {
  std::string out;
  for (std::string_view word : split_words(text)) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

}  // namespace selk::base
