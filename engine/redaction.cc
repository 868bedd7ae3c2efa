#include "engine/redaction.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/unicode.h"
#include "base/utf8.h"

// Each pattern has a matcher of its own that finds the match a backtracking engine would report:
// the leftmost start, and at that start the first success in the engine's order of trying. The
// comments at each matcher say why its few checks reproduce that order. All matchers take
// well-formed UTF-8 (the public functions repair the text first) and a byte offset to search from;
// a \b at that offset looks at the character before it, as a regular-expression search would.

namespace selk::engine {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct Match {
  std::size_t start;
  std::size_t end;
};

// Class bits of the ASCII characters.
enum : std::uint8_t {
  kWord = 1,         // letter, digit, "_"
  kDigit = 2,        // 0-9
  kEmailLocal = 4,   // [A-Za-z0-9._%+-]
  kEmailDomain = 8,  // [A-Za-z0-9.-]
  kAlpha = 16,       // [A-Za-z]
  kToken = 32,       // [A-Za-z0-9._-]
  kSecret = 64,      // [A-Za-z0-9_-]
  kSpace = 128,      // ASCII White_Space: tab to carriage return, blank
};

constexpr std::array<std::uint8_t, 128> make_ascii_classes() {
  std::array<std::uint8_t, 128> t{};
  for (int c = 0; c < 128; ++c) {
    const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    std::uint8_t v = 0;
    if (alpha || digit || c == '_') v |= kWord;
    if (digit) v |= kDigit;
    if (alpha || digit || c == '.' || c == '_' || c == '%' || c == '+' || c == '-') v |= kEmailLocal;
    if (alpha || digit || c == '.' || c == '-') v |= kEmailDomain;
    if (alpha) v |= kAlpha;
    if (alpha || digit || c == '.' || c == '_' || c == '-') v |= kToken;
    if (alpha || digit || c == '_' || c == '-') v |= kSecret;
    if (c == ' ' || (c >= '\t' && c <= '\r')) v |= kSpace;
    t[static_cast<std::size_t>(c)] = v;
  }
  return t;
}
constexpr std::array<std::uint8_t, 128> kAscii = make_ascii_classes();

inline unsigned byte_at(std::string_view t, std::size_t i) { return static_cast<unsigned char>(t[i]); }

inline bool ascii_has(std::string_view t, std::size_t i, std::uint8_t bits) {
  if (i >= t.size()) return false;
  const unsigned b = byte_at(t, i);
  return b < 0x80 && (kAscii[b] & bits) != 0;
}

struct Char {
  char32_t value;
  std::size_t length;  // 0 at the end of the text
};

inline Char char_at(std::string_view t, std::size_t i) {
  if (i >= t.size()) return {0, 0};
  const unsigned b = byte_at(t, i);
  if (b < 0x80) return {b, 1};
  const base::DecodedChar d = base::decode_utf8_at(t, i);
  return {d.value, d.length};
}

inline bool is_word(char32_t c) { return c < 0x80 ? (kAscii[c] & kWord) != 0 : base::is_word_char(c); }

// Whether the character at `i` is a word character; false at the end.
inline bool word_at(std::string_view t, std::size_t i) {
  const Char c = char_at(t, i);
  return c.length != 0 && is_word(c.value);
}

// Whether the character that ends at `i` is a word character; false at the start.
inline bool word_before(std::string_view t, std::size_t i) {
  if (i == 0) return false;
  const unsigned b = byte_at(t, i - 1);
  if (b < 0x80) return (kAscii[b] & kWord) != 0;
  std::size_t start = i - 1;  // well-formed text: the lead byte is at most three bytes back
  while (start > 0 && i - start < 4 && (byte_at(t, start) & 0xC0) == 0x80) --start;
  return is_word(base::decode_utf8_at(t, start).value);
}

inline bool boundary(std::string_view t, std::size_t i) { return word_before(t, i) != word_at(t, i); }

// The byte length of the \d at `i`, or 0.
inline std::size_t digit_at(std::string_view t, std::size_t i) {
  if (i >= t.size()) return 0;
  const unsigned b = byte_at(t, i);
  if (b < 0x80) return (kAscii[b] & kDigit) ? 1 : 0;
  const base::DecodedChar d = base::decode_utf8_at(t, i);
  return base::is_decimal_digit(d.value) ? d.length : 0;
}

// The byte length of the \s at `i`, or 0.
inline std::size_t space_at(std::string_view t, std::size_t i) {
  if (i >= t.size()) return 0;
  const unsigned b = byte_at(t, i);
  if (b < 0x80) return (kAscii[b] & kSpace) ? 1 : 0;
  const base::DecodedChar d = base::decode_utf8_at(t, i);
  return base::is_white_space(d.value) ? d.length : 0;
}

// `n` digits from `i`: the offset after them, or kNone.
inline std::size_t digits(std::string_view t, std::size_t i, int n) {
  for (int k = 0; k < n; ++k) {
    const std::size_t len = digit_at(t, i);
    if (len == 0) return kNone;
    i += len;
  }
  return i;
}

inline std::size_t skip_spaces(std::string_view t, std::size_t i) {
  for (std::size_t len; (len = space_at(t, i)) != 0;) i += len;
  return i;
}

inline bool is_byte(std::string_view t, std::size_t i, char c) { return i < t.size() && t[i] == c; }

// Calls `try_at(offset, char, word before it)` at every character from `pos` on, stopping at the
// first one that reports a match end.
template <typename TryAt>
std::optional<Match> scan(std::string_view t, std::size_t pos, TryAt try_at) {
  bool prev_word = word_before(t, pos);
  for (std::size_t i = pos; i < t.size();) {
    const unsigned b = byte_at(t, i);
    char32_t c;
    std::size_t len;
    bool word;
    if (b < 0x80) {
      c = b;
      len = 1;
      word = (kAscii[b] & kWord) != 0;
    } else {
      const base::DecodedChar d = base::decode_utf8_at(t, i);
      c = d.value;
      len = d.length;
      word = base::is_word_char(c);
    }
    const std::size_t end = try_at(i, c, prev_word);
    if (end != kNone) return Match{i, end};
    prev_word = word;
    i += len;
  }
  return std::nullopt;
}

// EMAIL. "@" is in neither class, so the local part of a match is the whole run of local-part
// characters before an "@" (from the search offset on), and every start inside that run leads to the
// same "@" and the same domain: the leftmost start is the run's start, and it matches when the domain
// does. Runs before different "@"s are disjoint, so each character is looked at a bounded number of
// times.
std::size_t email_domain(std::string_view t, std::size_t j) {
  std::size_t e = j;
  while (ascii_has(t, e, kEmailDomain)) ++e;
  // [A-Za-z0-9.-]+ gives back characters from the end until a "." followed by two letters can close
  // the match; the first such "." from the right wins, and [A-Za-z]{2,} then takes every letter.
  for (std::size_t m = e; m-- > j + 1;) {
    if (t[m] == '.' && ascii_has(t, m + 1, kAlpha) && ascii_has(t, m + 2, kAlpha)) {
      std::size_t end = m + 3;
      while (ascii_has(t, end, kAlpha)) ++end;
      return end;
    }
  }
  return kNone;
}

std::optional<Match> find_email(std::string_view t, std::size_t pos) {
  std::size_t run_start = pos;
  for (std::size_t i = pos; i < t.size(); ++i) {
    const unsigned b = byte_at(t, i);
    if (b == '@') {
      if (i > run_start) {
        const std::size_t end = email_domain(t, i + 1);
        if (end != kNone) return Match{run_start, end};
      }
      run_start = i + 1;
    } else if (b >= 0x80 || (kAscii[b] & kEmailLocal) == 0) {
      run_start = i + 1;
    }
  }
  return std::nullopt;
}

// SSN: no choices at all; a start needs a digit with no word character before it.
std::optional<Match> find_ssn(std::string_view t, std::size_t pos) {
  return scan(t, pos, [t](std::size_t i, char32_t c, bool prev_word) -> std::size_t {
    if (prev_word || !(c < 0x80 ? (kAscii[c] & kDigit) != 0 : base::is_decimal_digit(c))) return kNone;
    std::size_t p = digits(t, i, 3);
    if (p == kNone || !is_byte(t, p, '-')) return kNone;
    p = digits(t, p + 1, 2);
    if (p == kNone || !is_byte(t, p, '-')) return kNone;
    p = digits(t, p + 1, 4);
    if (p == kNone || word_at(t, p)) return kNone;  // \b after a digit: no word character next
    return p;
  });
}

// CREDIT_CARD. Each unit is a digit and, when the next character is a blank or hyphen, that
// separator too: leaving it out cannot help, as the next unit would then have to start with it. So
// the units from a start are forced, up to 19 of them. The engine then gives back from the end: for
// K = the most units down to 13 it tries ending after unit K's separator (if it took one), then after
// its digit, and takes the first end with a word boundary.
std::optional<Match> find_card(std::string_view t, std::size_t pos) {
  return scan(t, pos, [t](std::size_t i, char32_t c, bool prev_word) -> std::size_t {
    if (prev_word || !(c < 0x80 ? (kAscii[c] & kDigit) != 0 : base::is_decimal_digit(c))) return kNone;
    std::size_t after_digit[19];
    std::size_t after_separator[19];
    int units = 0;
    for (std::size_t p = i; units < 19;) {
      const std::size_t len = digit_at(t, p);
      if (len == 0) break;
      p += len;
      after_digit[units] = p;
      if (is_byte(t, p, ' ') || is_byte(t, p, '-')) {
        ++p;
        after_separator[units] = p;
      } else {
        after_separator[units] = kNone;
      }
      ++units;
    }
    for (int k = units; k >= 13; --k) {
      // After a separator (no word character) the boundary needs a word character next; after a
      // digit it needs none.
      if (after_separator[k - 1] != kNone && word_at(t, after_separator[k - 1]))
        return after_separator[k - 1];
      if (!word_at(t, after_digit[k - 1])) return after_digit[k - 1];
    }
    return kNone;
  });
}

// PHONE. The optional separators and parentheses are forced the same way (leaving one out makes the
// next item face a character it cannot match), so the only choice is how many of up to three leading
// digits to take: three, two, then one.
std::size_t phone_rest(std::string_view t, std::size_t p) {
  const auto separator = [t](std::size_t i) {
    return is_byte(t, i, ' ') || is_byte(t, i, '.') || is_byte(t, i, '-');
  };
  if (separator(p)) ++p;
  if (is_byte(t, p, '(')) ++p;
  p = digits(t, p, 3);
  if (p == kNone) return kNone;
  if (is_byte(t, p, ')')) ++p;
  if (separator(p)) ++p;
  p = digits(t, p, 3);
  if (p == kNone) return kNone;
  if (separator(p)) ++p;
  p = digits(t, p, 4);
  if (p == kNone || word_at(t, p)) return kNone;
  return p;
}

std::optional<Match> find_phone(std::string_view t, std::size_t pos) {
  return scan(t, pos, [t](std::size_t i, char32_t c, bool prev_word) -> std::size_t {
    std::size_t p;
    if (c == '+') {
      // "+" is no word character: \b before it needs a word character before it.
      if (!prev_word) return kNone;
      p = i + 1;
    } else if (!prev_word && (c < 0x80 ? (kAscii[c] & kDigit) != 0 : base::is_decimal_digit(c))) {
      p = i;
    } else {
      return kNone;
    }
    std::size_t lead[3];
    int available = 0;
    for (std::size_t q = p; available < 3;) {
      const std::size_t len = digit_at(t, q);
      if (len == 0) break;
      q += len;
      lead[available++] = q;
    }
    for (int n = available; n >= 1; --n) {
      const std::size_t end = phone_rest(t, lead[n - 1]);
      if (end != kNone) return end;
    }
    return kNone;
  });
}

// Simple case folding, with the ASCII letters inline.
inline char32_t fold(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return base::simple_case_fold(c);
}

// The offset after `word` matched case-insensitively from `i`, or kNone. `word` is lower-case ASCII.
std::size_t match_folded(std::string_view t, std::size_t i, std::string_view word) {
  for (char w : word) {
    const Char c = char_at(t, i);
    if (c.length == 0 || fold(c.value) != static_cast<char32_t>(w)) return kNone;
    i += c.length;
  }
  return i;
}

// The keyword alternatives in their order. They differ within their first two letters, so at most
// one matches at a start; "api[_-]?key" takes its optional character when it is there (leaving it out
// would make "key" face it).
std::size_t match_keyword(std::string_view t, std::size_t i) {
  static constexpr std::string_view kWords[] = {"password", "passwd", "pwd", "secret", "token"};
  for (std::string_view w : kWords) {
    const std::size_t end = match_folded(t, i, w);
    if (end != kNone) return end;
  }
  std::size_t p = match_folded(t, i, "api");
  if (p != kNone) {
    if (is_byte(t, p, '_') || is_byte(t, p, '-')) ++p;
    return match_folded(t, p, "key");
  }
  return match_folded(t, i, "auth");
}

// PASSWORD. After the keyword every item is forced: \s* takes all blanks (giving some back would
// make [:=] face a blank), the separator must follow, \s* again, and \S+ takes the whole run of
// non-blanks, which must not be empty.
std::optional<Match> find_password(std::string_view t, std::size_t pos) {
  return scan(t, pos, [t](std::size_t i, char32_t c, bool prev_word) -> std::size_t {
    if (prev_word) return kNone;
    const char32_t f = fold(c);
    if (f != 'p' && f != 's' && f != 't' && f != 'a') return kNone;
    std::size_t p = match_keyword(t, i);
    if (p == kNone || word_at(t, p)) return kNone;  // \b after the keyword's last letter
    p = skip_spaces(t, p);
    if (!is_byte(t, p, ':') && !is_byte(t, p, '=')) return kNone;
    p = skip_spaces(t, p + 1);
    const std::size_t secret = p;
    for (Char ch; (ch = char_at(t, p)).length != 0 && space_at(t, p) == 0;) p += ch.length;
    return p == secret ? kNone : p;
  });
}

// A character of the bearer token's class under (?i): [A-Za-z0-9._-] and whatever folds to a letter
// of it (the Kelvin sign and the long s).
inline bool token_char(char32_t c) {
  if (c < 0x80) return (kAscii[c] & kToken) != 0;
  const char32_t f = base::simple_case_fold(c);
  return f < 0x80 && (kAscii[f] & kAlpha) != 0;
}

// BEARER. \s+ takes every blank (the token class holds none), the token run is taken whole and then
// given back one character at a time until a word boundary closes the match, at least 8 characters
// in.
std::optional<Match> find_bearer(std::string_view t, std::size_t pos) {
  return scan(t, pos, [t](std::size_t i, char32_t c, bool prev_word) -> std::size_t {
    if (prev_word || (c != 'b' && c != 'B')) return kNone;
    std::size_t p = match_folded(t, i, "bearer");
    if (p == kNone || space_at(t, p) == 0) return kNone;
    p = skip_spaces(t, p);
    std::size_t count = 0, min_end = kNone, end = p;
    for (Char ch; (ch = char_at(t, end)).length != 0 && token_char(ch.value);) {
      end += ch.length;
      if (++count == 8) min_end = end;
    }
    if (min_end == kNone) return kNone;
    while (true) {
      if (boundary(t, end)) return end;
      if (end == min_end) return kNone;
      --end;  // back to the start of the last character of the run
      while ((byte_at(t, end) & 0xC0) == 0x80) --end;
    }
  });
}

// LONG_SECRET. Its class is ASCII, so within a run of class characters bytes are characters. From a
// start, the run is taken whole and given back until a word boundary: the match ends at the last
// boundary of the run (its end included) if that is at least 32 characters on. So the first boundary
// of the run is the only start worth trying, and a failed run can be skipped whole.
std::optional<Match> find_long_secret(std::string_view t, std::size_t pos) {
  std::size_t i = pos;
  while (i < t.size()) {
    if (!ascii_has(t, i, kSecret)) {
      const Char c = char_at(t, i);
      i += c.length;
      continue;
    }
    const std::size_t run = i;
    std::size_t end = run;
    while (ascii_has(t, end, kSecret)) ++end;
    std::size_t last = kNone;
    for (std::size_t k = end; k > run; --k) {
      if (boundary(t, k)) {
        last = k;
        break;
      }
    }
    if (last != kNone) {
      for (std::size_t s = run; s < end && s + 32 <= last; ++s) {
        if (boundary(t, s)) return Match{s, last};
      }
    }
    i = end;
  }
  return std::nullopt;
}

// One replacement pass: every match, left to right, replaced by `replace(match text)`.
template <typename Find, typename Replace>
std::string replace_all(std::string_view t, Find find, Replace replace) {
  std::string out;
  out.reserve(t.size());
  std::size_t pos = 0;
  while (pos < t.size()) {
    const std::optional<Match> m = find(t, pos);
    if (!m) break;
    out.append(t.substr(pos, m->start - pos));
    replace(out, t.substr(m->start, m->end - m->start));
    pos = m->end;
  }
  out.append(t.substr(pos));
  return out;
}

auto fixed(std::string_view marker) {
  return [marker](std::string& out, std::string_view) { out.append(marker); };
}

std::string pii(std::string_view text) {
  std::string s = replace_all(text, find_email, fixed("[email]"));
  s = replace_all(s, find_ssn, fixed("[ssn]"));
  s = replace_all(s, find_card, fixed("[card]"));
  return replace_all(s, find_phone, fixed("[phone]"));
}

std::string passwords(std::string_view text) {
  std::string s = replace_all(text, find_password, [](std::string& out, std::string_view match) {
    const std::size_t separator = match.find_first_of(":=");
    if (separator != std::string_view::npos) {
      out.append(match.substr(0, separator + 1));
      out.append(" ");
    }
    out.append("[redacted]");
  });
  return replace_all(s, find_bearer, fixed("Bearer [redacted]"));
}

std::string sensitive_patterns(std::string_view text) {
  return replace_all(text, find_long_secret, fixed("[redacted]"));
}

// Runs `pass` over well-formed UTF-8: `text` itself when it is, else its repaired copy.
template <typename Pass>
std::string on_valid(std::string_view text, Pass pass) {
  if (base::is_valid_utf8(text)) return pass(text);
  return pass(base::to_valid_utf8(text));
}

}  // namespace

std::string redact(std::string_view text) {
  return on_valid(text, [](std::string_view t) { return sensitive_patterns(passwords(pii(t))); });
}

std::string redact_pii(std::string_view text) { return on_valid(text, pii); }

std::string redact_passwords(std::string_view text) { return on_valid(text, passwords); }

std::string redact_sensitive_patterns(std::string_view text) { return on_valid(text, sensitive_patterns); }

}  // namespace selk::engine
