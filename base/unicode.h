// Unicode character properties, case mapping and white-space trimming of UTF-8 text, from the
// Unicode Character Database the tables were generated from (unicode_tables::kUnicodeVersion).
//
// - The predicates take any char32_t; values that are not assigned code points have no property.
// - The text functions take UTF-8. Ill-formed subparts (see base/utf8.h) are read as U+FFFD, which
//   has none of the properties, so results that are texts are always well-formed UTF-8.
// - Case mappings are language-independent: the full mappings of UnicodeData.txt and the
//   unconditional ones of SpecialCasing.txt; of the conditional ones only Final_Sigma is applied.
//
// All functions are pure and may be called from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/unicode_tables.h"

namespace selk::base {

// Unicode White_Space (PropList.txt): tab to carriage return, the blank, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
inline bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return (unicode_tables::properties(c) & unicode_tables::kWhiteSpace) != 0;
}

// General category Nd (decimal digits of every script, not only 0-9).
inline bool is_decimal_digit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return (unicode_tables::properties(c) & unicode_tables::kDecimalDigit) != 0;
}

// General categories Lu, Ll, Lt, Lm and Lo.
inline bool is_letter(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return (unicode_tables::properties(c) & unicode_tables::kLetter) != 0;
}

// General categories Mn, Mc and Me.
inline bool is_mark(char32_t c) { return (unicode_tables::properties(c) & unicode_tables::kMark) != 0; }

// General category Pc (the low line and its relatives).
inline bool is_connector_punctuation(char32_t c) {
  if (c < 0x80) return c == '_';
  return (unicode_tables::properties(c) & unicode_tables::kConnectorPunctuation) != 0;
}

// A word character of regular expressions: letter, mark, decimal digit or connector punctuation.
inline bool is_word_char(char32_t c) {
  if (c < 0x80) return is_letter(c) || is_decimal_digit(c) || c == '_';
  constexpr auto kWord = unicode_tables::kLetter | unicode_tables::kMark | unicode_tables::kDecimalDigit |
                         unicode_tables::kConnectorPunctuation;
  return (unicode_tables::properties(c) & kWord) != 0;
}

// The general categories, in the order of the generated tables; kCn for unassigned code points
// and for values that are not code points.
enum class GeneralCategory : unsigned char {
  kCn,
  kLu,
  kLl,
  kLt,
  kLm,
  kLo,
  kMn,
  kMc,
  kMe,
  kNd,
  kNl,
  kNo,
  kPc,
  kPd,
  kPs,
  kPe,
  kPi,
  kPf,
  kPo,
  kSm,
  kSc,
  kSk,
  kSo,
  kZs,
  kZl,
  kZp,
  kCc,
  kCf,
  kCs,
  kCo,
};

inline GeneralCategory general_category(char32_t c) {
  return static_cast<GeneralCategory>(unicode_tables::category_byte(c) & ~unicode_tables::kNfcNotYes);
}

// The canonical combining class (0 for starters and for values that are not code points).
inline unsigned canonical_combining_class(char32_t c) { return unicode_tables::combining_class(c); }

// Simple case folding (CaseFolding.txt statuses C and S): the one code point that stands for all
// case variants of `c` ('K', 'k' and U+212A KELVIN SIGN all fold to 'k'). `c` itself when it has
// no folding.
char32_t simple_case_fold(char32_t c);

// The next of the code points that share `c`'s simple case folding, in ascending order and from
// the largest back to the smallest, so that repeated calls visit every case variant of `c` and
// return to it. `c` itself when it has no other variant. For case-insensitive matching of ranges.
char32_t next_case_variant(char32_t c);

// Appends the full lower-case (upper-case) mapping of the single character `c` to `out`: one to
// three characters. Without context a capital sigma becomes the non-final small sigma. A value that
// is not a scalar value is appended as U+FFFD.
void append_lower(std::string& out, char32_t c);
void append_upper(std::string& out, char32_t c);

// The full lower-case mapping of `text`, with Final_Sigma: a capital sigma that follows a cased
// letter (case-ignorable characters between them skipped) and is not followed by one becomes the
// final small sigma U+03C2 ("ΌΣΟΣ" gives "όσος"). U+0130 becomes "i" and U+0307.
std::string to_lower(std::string_view text);

// The full upper-case mapping of `text` ("ß" gives "SS", U+FB01 "ﬁ" gives "FI").
std::string to_upper(std::string_view text);

// `text` with every character replaced by its simple case folding; two texts are equal without
// regard to case exactly when their foldings are equal character for character.
std::string simple_case_fold(std::string_view text);

// ASCII-only case folding: 'A'..'Z' become 'a'..'z' and every other byte is kept, so UTF-8 passes
// through unchanged. For the protocol words (schemes, header names, host names, option words) that
// ignore case in ASCII only, where a Unicode mapping would let other characters match.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string to_ascii_lower(std::string_view text);

// `text` without the White_Space characters at its start and end (a view into `text`).
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// The words of `text`: its maximal runs of characters that are not White_Space, in order (views
// into `text`). Ill-formed bytes count as characters that are not white space.
std::vector<std::string_view> split_words(std::string_view text);

// The words of `text` joined by single blanks: white space at both ends dropped and every run of it
// inside made one blank; letters and punctuation stay as written.
std::string single_spaced(std::string_view text);

}  // namespace selk::base
