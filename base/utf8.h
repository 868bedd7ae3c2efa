// UTF-8: validation, decoding and encoding of Unicode scalar values, and counting and cutting texts
// by characters (scalar values), never inside one.
//
// Well-formed UTF-8 is exactly the byte sequences of the Unicode Standard's table 3-7: overlong
// forms, surrogates (U+D800..U+DFFF), values above U+10FFFF and truncated sequences are refused.
// Where a function meets ill-formed bytes it treats each maximal ill-formed subpart (the longest
// prefix of a sequence that could still have become well formed, at least one byte) as one
// character, U+FFFD: the practice of the Unicode Standard, of browsers and of Python's decoder.
//
// All functions are pure and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace selk::base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr char32_t kMaxScalarValue = 0x10FFFF;
// "…" (U+2026), appended where a text was cut.
inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// True for U+0000..U+10FFFF less the surrogates.
constexpr bool is_scalar_value(char32_t c) { return c <= kMaxScalarValue && (c < 0xD800 || c > 0xDFFF); }

struct DecodedChar {
  char32_t value = 0;       // the scalar value, or kReplacementCharacter when !valid
  std::uint8_t length = 0;  // bytes consumed: 1..4; 0 only at the end of the text
  bool valid = false;
};

// Decodes the character that starts at byte `offset` of `text`. An ill-formed sequence gives
// {kReplacementCharacter, length of its maximal ill-formed subpart, false}; an offset at or past the
// end gives length 0. Never reads outside `text`.
inline DecodedChar decode_utf8_at(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return {kReplacementCharacter, 0, false};
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + offset;
  const std::size_t available = text.size() - offset;
  const unsigned b0 = s[0];
  if (b0 < 0x80) return {b0, 1, true};

  // The second byte's range depends on the first; this is what refuses overlongs (E0, F0),
  // surrogates (ED) and values past U+10FFFF (F4).
  std::size_t trailing;
  char32_t value;
  unsigned low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    trailing = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    trailing = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    trailing = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }
  for (std::size_t i = 1; i <= trailing; ++i) {
    if (i >= available) return {kReplacementCharacter, static_cast<std::uint8_t>(i), false};
    const unsigned b = s[i];
    if (b < low || b > high) return {kReplacementCharacter, static_cast<std::uint8_t>(i), false};
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (b & 0x3F);
  }
  return {value, static_cast<std::uint8_t>(trailing + 1), true};
}

// The end of the run of ASCII bytes (below 0x80) of `text` that starts at byte `offset`: the offset
// of the first byte from `offset` on that is not ASCII, or text.size(). Reads eight bytes at a time,
// for the fast paths of the scanners over mostly-ASCII text. An offset past the end gives `offset`.
std::size_t ascii_run_end(std::string_view text, std::size_t offset);

// True when all of `text` is well-formed UTF-8 (the empty text is).
bool is_valid_utf8(std::string_view text);

// The byte offset of the first ill-formed sequence, or nothing when `text` is well formed.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

// `text` with every maximal ill-formed subpart replaced by U+FFFD; well-formed text comes back
// unchanged.
std::string to_valid_utf8(std::string_view text);

// Appends the UTF-8 form of `c` to `out`; a value that is not a scalar value is appended as U+FFFD.
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(char32_t c);

// UTF-16 to UTF-8 for texts that are only shown (window titles, names): an unpaired surrogate
// becomes U+FFFD instead of refusing the whole text.
std::string utf16_to_utf8_lenient(std::u16string_view text);

// The number of characters of `text` (an ill-formed subpart counts as one).
std::size_t char_count(std::string_view text);

// The longest prefix of `text` holding at most `n` characters; it never ends inside a character.
std::string_view first_chars(std::string_view text, std::size_t n);

// `text` cut to at most `max_chars` characters for display: a text of at most `max_chars`
// characters is unchanged; a longer one becomes its first `max_chars` - 1 characters followed by
// "…", so that it is `max_chars` characters long (0 gives the empty text). The result is always
// well-formed UTF-8: ill-formed subparts of `text` come out as U+FFFD.
std::string truncate_chars(std::string_view text, std::size_t max_chars);

// Iterates over the characters of a text: `for (char32_t c : Utf8Chars(text))`. Ill-formed
// subparts come out as U+FFFD. `offset()` of an iterator is the byte offset of its character.
class Utf8Chars {
 public:
  class Iterator {
   public:
    using value_type = char32_t;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    char32_t operator*() const { return current_.value; }
    Iterator& operator++() {
      offset_ += current_.length;
      current_ = decode_utf8_at(text_, offset_);
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    std::size_t offset() const { return offset_; }
    // The byte length of the current character (0 at the end).
    std::size_t length() const { return current_.length; }
    bool valid() const { return current_.valid; }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.offset_ == b.offset_; }

   private:
    friend class Utf8Chars;
    Iterator(std::string_view text, std::size_t offset)
        : text_(text), offset_(offset), current_(decode_utf8_at(text, offset)) {}

    std::string_view text_;
    std::size_t offset_ = 0;
    DecodedChar current_;
  };

  explicit Utf8Chars(std::string_view text) : text_(text) {}
  Iterator begin() const { return Iterator(text_, 0); }
  Iterator end() const { return Iterator(text_, text_.size()); }

 private:
  std::string_view text_;
};

}  // namespace selk::base
