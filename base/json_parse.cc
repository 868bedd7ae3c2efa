// The JSON text reader. Hand-written rather than a general library because the system needs exact
// error sentences with positions, the byte-order-mark refusal, the 127-level bound, the number
// classification and the two duplicate-key rules.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/double_text.h"
#include "base/json.h"

namespace selk::base::json {

namespace {

// 1 for the bytes that end the plain run of a string: '"', '\\', controls and non-ASCII.
struct StringStops {
  bool stop[256];
  constexpr StringStops() : stop() {
    for (int c = 0; c < 256; ++c) stop[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  }
};
constexpr StringStops kStops;

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHigh = 0x8080808080808080ULL;
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The high bit of each byte of `w` that is a stop byte. Exact for the lowest flagged byte (the
// borrows of the subtractions only reach bytes above a true match), which is all callers use.
inline uint64_t stop_bytes(uint64_t w) {
  uint64_t quote = w ^ (kOnes * '"');
  uint64_t slash = w ^ (kOnes * '\\');
  return (w | ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) | ((w - kOnes * 0x20) & ~w)) & kHigh;
}

// The high bit of each byte of `w` equal to `c`, exact for every byte.
inline uint64_t equal_bytes(uint64_t w, unsigned char c) {
  uint64_t x = w ^ (kOnes * c);
  return ~(((x & ~kHigh) + ~kHigh) | x | ~kHigh);
}

// The first offset from p on that holds a stop byte (or size): eight bytes at a time while none
// of them is '"', '\\', a control or non-ASCII.
inline size_t skip_plain(const char* data, size_t p, size_t size) {
  while (p + 8 <= size) {
    uint64_t w;
    std::memcpy(&w, data + p, 8);
    if (uint64_t stops = stop_bytes(w)) {
      if constexpr (kLittleEndian) return p + static_cast<size_t>(std::countr_zero(stops)) / 8;
      break;
    }
    p += 8;
  }
  while (p < size && !kStops.stop[static_cast<unsigned char>(data[p])]) ++p;
  return p;
}

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The length of the valid UTF-8 sequence starting at s[0] (a byte >= 0x80), or 0 when it is not
// valid (overlong forms, surrogates and code points above U+10FFFF are not).
size_t utf8_sequence(const unsigned char* s, size_t available) {
  unsigned char c = s[0];
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < available && s[i] >= lo && s[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

}  // namespace

namespace {

// The first eight bytes of a key as a big-endian number, zero-padded. Two keys whose prefixes
// differ compare as their prefixes do (a key that is a proper prefix of the other, or ends where
// the other has a zero byte, still sorts first); only equal prefixes need the whole keys compared.
inline uint64_t key_prefix(std::string_view key) {
  const unsigned char* d = reinterpret_cast<const unsigned char*>(key.data());
  const size_t n = key.size();
  uint64_t p = 0;
  if (n >= 8) {
    for (size_t i = 0; i < 8; ++i) p = (p << 8) | d[i];
    return p;
  }
  for (size_t i = 0; i < n; ++i) p |= static_cast<uint64_t>(d[i]) << (56 - 8 * i);
  return p;
}

}  // namespace

// Bytewise key order, then text order: a strict total order, so any sort gives the stable result.
struct TextReader::KeyOrder {
  const TextReader& reader;
  const PendingMember* m;
  std::string_view key(const SortEntry& e) const { return reader.key_of(m[e.index]); }
  bool key_less(const SortEntry& a, const SortEntry& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return key(a) < key(b);
  }
  bool same_key(const SortEntry& a, const SortEntry& b) const {
    return a.prefix == b.prefix && key(a) == key(b);
  }
  bool operator()(const SortEntry& a, const SortEntry& b) const {
    if (key_less(a, b)) return true;
    if (key_less(b, a)) return false;
    return a.index < b.index;
  }
};

// Moves the members stacked from `base` on into `dest` (allocated once, at its exact size), in
// bytewise order of their keys; of equal keys the one parsed last stays.
bool TextReader::take_members(size_t base, std::vector<Member>& dest) {
  const size_t n = member_stack_.size() - base;
  PendingMember* m = member_stack_.data() + base;
  order_.resize(n);
  for (size_t i = 0; i < n; ++i) order_[i] = SortEntry{m[i].prefix, static_cast<uint32_t>(i)};
  const KeyOrder order{*this, m};
  bool sorted = true;
  for (size_t i = 1; i < n; ++i) {
    if (!order.key_less(order_[i - 1], order_[i])) {
      sorted = false;
      break;
    }
  }
  size_t next = 0;
  auto take = [&](PendingMember& from) {
    Member& to = dest[next++];
    std::string_view key = key_of(from);
    to.key.append(key.data(), key.size());
    to.value = std::move(from.value);
  };
  if (sorted) {
    dest.resize(n);
    for (size_t i = 0; i < n; ++i) take(m[i]);
  } else {
    if (n <= 16) {
      for (size_t i = 1; i < n; ++i) {
        SortEntry moving = order_[i];
        size_t j = i;
        while (j > 0 && order.key_less(moving, order_[j - 1])) {
          order_[j] = order_[j - 1];
          --j;
        }
        order_[j] = moving;
      }
    } else {
      std::sort(order_.begin(), order_.end(), order);
    }
    size_t unique = n;
    for (size_t i = 0; i + 1 < n; ++i) {
      if (!order.same_key(order_[i], order_[i + 1])) continue;
      if (options_.unique_keys) {
        if (!error_message_) {
          error_text_ = "duplicate field `";
          error_text_ += order.key(order_[i]);
          error_text_ += '`';
          fail(pos_ > 0 ? pos_ - 1 : 0, error_text_.c_str());
        }
        member_stack_.erase(member_stack_.begin() + static_cast<std::ptrdiff_t>(base), member_stack_.end());
        return false;
      }
      --unique;
    }
    dest.resize(unique);
    for (size_t i = 0; i < n; ++i) {
      // Of a run of equal keys (kept in text order) only the last is taken.
      if (i + 1 < n && order.same_key(order_[i], order_[i + 1])) continue;
      take(m[order_[i].index]);
    }
  }
  member_stack_.erase(member_stack_.begin() + static_cast<std::ptrdiff_t>(base), member_stack_.end());
  return true;
}

bool TextReader::fail(size_t offset, const char* message) {
  if (!error_message_) {
    error_message_ = message;
    error_offset_ = offset;
    error_at_eof_ = false;
  }
  return false;
}

bool TextReader::fail_eof(const char* message) {
  if (!error_message_) {
    error_message_ = message;
    error_offset_ = text_.size();
    error_at_eof_ = true;
  }
  return false;
}

Error TextReader::error_at(size_t offset, std::string_view message) const {
  if (!options_.positions) return Error(std::string(message));
  size_t end = offset < text_.size() ? offset : text_.size();
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  // An error at the end of the text points at its last byte, like a reader that had consumed it; on
  // an empty last line (an empty text, or one ending in a line feed) that is column 1, as columns
  // count from 1.
  size_t column = offset >= text_.size() ? end - line_start : end - line_start + 1;
  if (column == 0) column = 1;
  std::string s(message);
  s += " at line ";
  s += std::to_string(line);
  s += " column ";
  s += std::to_string(column);
  return Error(std::move(s));
}

Error TextReader::take_error() {
  Error e = error_at(error_at_eof_ ? text_.size() : error_offset_,
                     error_message_ ? error_message_ : "invalid JSON");
  error_message_ = nullptr;
  return e;
}

void TextReader::skip_blank_run() {
  const char* data = text_.data();
  const size_t size = text_.size();
  size_t p = pos_;
  // Pretty text has a line end and a short run of indentation, which one eight-byte word mostly
  // covers.
  if constexpr (kLittleEndian) {
    while (p + 8 <= size) {
      uint64_t w;
      std::memcpy(&w, data + p, 8);
      uint64_t blanks =
          equal_bytes(w, ' ') | equal_bytes(w, '\n') | equal_bytes(w, '\t') | equal_bytes(w, '\r');
      if (blanks != kHigh) {
        pos_ = p + static_cast<size_t>(std::countr_zero(~blanks & kHigh)) / 8;
        return;
      }
      p += 8;
    }
  }
  while (p < size && is_blank(data[p])) ++p;
  pos_ = p;
}

char TextReader::peek() {
  skip_blanks();
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

size_t TextReader::offset() {
  skip_blanks();
  return pos_;
}

bool TextReader::parse_literal(const char* word, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (pos_ + i >= text_.size()) return fail_eof("EOF while parsing a value");
    if (text_[pos_ + i] != word[i]) return fail(pos_ + i, "expected ident");
  }
  pos_ += length;
  return true;
}

// Decodes the string whose opening quote is at pos_; appends its text to `out`.
bool TextReader::parse_string(std::string& out) {
  const char* data = text_.data();
  const size_t size = text_.size();
  size_t p = pos_ + 1;
  size_t run = p;
  while (true) {
    p = skip_plain(data, p, size);
    if (p >= size) return fail_eof("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(data[p]);
    if (c == '"') {
      out.append(data + run, p - run);
      pos_ = p + 1;
      return true;
    }
    if (c >= 0x80) {
      size_t n = utf8_sequence(reinterpret_cast<const unsigned char*>(data + p), size - p);
      if (n == 0) return fail(p, "invalid unicode code point");
      p += n;
      continue;
    }
    if (c < 0x20) return fail(p, "control character (\\u0000-\\u001F) found while parsing a string");
    // A backslash.
    out.append(data + run, p - run);
    if (p + 1 >= size) return fail_eof("EOF while parsing a string");
    char e = data[p + 1];
    p += 2;
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto read_hex4 = [&](size_t at, uint32_t& cp) {
          cp = 0;
          for (size_t i = 0; i < 4; ++i) {
            if (at + i >= size) return fail_eof("EOF while parsing a string");
            int d = hex_digit(data[at + i]);
            if (d < 0) return fail(at + i, "invalid escape");
            cp = cp * 16 + static_cast<uint32_t>(d);
          }
          return true;
        };
        uint32_t cp;
        if (!read_hex4(p, cp)) return false;
        size_t escape_start = p - 2;
        p += 4;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(escape_start, "invalid unicode code point");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (p + 1 >= size || data[p] != '\\' || data[p + 1] != 'u') {
            if (p >= size) return fail_eof("EOF while parsing a string");
            return fail(p, "lone leading surrogate in hex escape");
          }
          uint32_t low;
          if (!read_hex4(p + 2, low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail(p, "lone leading surrogate in hex escape");
          p += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return fail(p - 1, "invalid escape");
    }
    run = p;
  }
}

bool TextReader::parse_string_view(std::string_view& out) {
  // One pass that finds the closing quote and checks the UTF-8 on the way: text without escapes
  // is viewed in place; text with one is decoded into the scratch buffer from the start.
  const char* data = text_.data();
  const size_t size = text_.size();
  size_t p = pos_ + 1;
  while (true) {
    p = skip_plain(data, p, size);
    if (p >= size) return fail_eof("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(data[p]);
    if (c == '"') {
      out = std::string_view(data + pos_ + 1, p - pos_ - 1);
      pos_ = p + 1;
      return true;
    }
    if (c < 0x80) break;
    size_t n = utf8_sequence(reinterpret_cast<const unsigned char*>(data + p), size - p);
    if (n == 0) return fail(p, "invalid unicode code point");
    p += n;
  }
  if (data[p] != '\\') return fail(p, "control character (\\u0000-\\u001F) found while parsing a string");
  scratch_.clear();
  if (!parse_string(scratch_)) return false;
  out = scratch_;
  return true;
}

bool TextReader::parse_number(Value& out) {
  const char* data = text_.data();
  const size_t size = text_.size();
  const size_t start = pos_;
  size_t p = pos_;
  bool negative = false;
  if (data[p] == '-') {
    negative = true;
    ++p;
  }
  if (p >= size) return fail_eof("EOF while parsing a value");
  if (data[p] < '0' || data[p] > '9') return fail(p, "invalid number");
  uint64_t magnitude = 0;
  bool overflow = false;
  if (data[p] == '0') {
    ++p;
    if (p < size && data[p] >= '0' && data[p] <= '9') return fail(p, "invalid number");
  } else {
    while (p < size && data[p] >= '0' && data[p] <= '9') {
      uint64_t d = static_cast<uint64_t>(data[p] - '0');
      if (magnitude > (UINT64_MAX - d) / 10) overflow = true;
      magnitude = magnitude * 10 + d;
      ++p;
    }
  }
  bool is_float = false;
  if (p < size && data[p] == '.') {
    is_float = true;
    ++p;
    if (p >= size) return fail_eof("EOF while parsing a value");
    if (data[p] < '0' || data[p] > '9') return fail(p, "invalid number");
    while (p < size && data[p] >= '0' && data[p] <= '9') ++p;
  }
  if (p < size && (data[p] == 'e' || data[p] == 'E')) {
    is_float = true;
    ++p;
    if (p < size && (data[p] == '+' || data[p] == '-')) ++p;
    if (p >= size) return fail_eof("EOF while parsing a value");
    if (data[p] < '0' || data[p] > '9') return fail(p, "invalid number");
    while (p < size && data[p] >= '0' && data[p] <= '9') ++p;
  }
  pos_ = p;
  if (!is_float && !overflow) {
    if (!negative) {
      out = Value(magnitude);
      return true;
    }
    if (magnitude != 0 && magnitude <= (uint64_t{1} << 63)) {
      out = Value(magnitude == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(magnitude));
      return true;
    }
    // -0 and integers below the signed range are doubles.
  }
  double d = 0;
  switch (read_double(std::string_view(data + start, p - start), d)) {
    case DoubleRead::kOk:
      break;
    case DoubleRead::kOutOfRange:
      return fail(start, "number out of range");
    case DoubleRead::kInvalid:
      return fail(start, "invalid number");
  }
  out = Value(d);
  return true;
}

bool TextReader::parse_value(Value& out) {
  skip_blanks();
  if (pos_ >= text_.size()) return fail_eof("EOF while parsing a value");
  if (!count_value()) return false;
  const char c = text_[pos_];
  switch (c) {
    case '{':
      return parse_object(out);
    case '[':
      return parse_array(out);
    case '"':
      return parse_string_value(out);
    case 't':
      if (!parse_literal("true", 4)) return false;
      out = Value(true);
      return true;
    case 'f':
      if (!parse_literal("false", 5)) return false;
      out = Value(false);
      return true;
    case 'n':
      if (!parse_literal("null", 4)) return false;
      out = Value();
      return true;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return parse_number(out);
      return fail(pos_, "expected value");
  }
}

bool TextReader::count_value() {
  if (++values_ <= options_.max_values) return true;
  if (error_message_) return false;
  error_text_ = "more than " + std::to_string(options_.max_values) + " values in one document";
  return fail(pos_, error_text_.c_str());
}

bool TextReader::enter_container() {
  if (depth_ >= kMaxDepth) return fail(pos_, "recursion limit exceeded");
  ++depth_;
  ++pos_;
  return true;
}

bool TextReader::empty_container(char close) {
  skip_blanks();
  if (pos_ >= text_.size() || text_[pos_] != close) return false;
  ++pos_;
  return true;
}

bool TextReader::parse_separator(char close, const char* eof_message, const char* expected, bool& done) {
  skip_blanks();
  if (pos_ >= text_.size()) return fail_eof(eof_message);
  if (text_[pos_] == ',') {
    ++pos_;
    skip_blanks();
    if (pos_ < text_.size() && text_[pos_] == close) return fail(pos_, "trailing comma");
    done = false;
    return true;
  }
  if (text_[pos_] == close) {
    ++pos_;
    done = true;
    return true;
  }
  return fail(pos_, expected);
}

bool TextReader::parse_object(Value& out) {
  if (!enter_container()) return false;
  const size_t base = member_stack_.size();
  const size_t base_decoded = decoded_keys_.size();
  bool done = empty_container('}');
  while (!done) {
    if (!parse_member()) return false;
    if (!parse_separator('}', "EOF while parsing an object", "expected `,` or `}`", done)) return false;
  }
  --depth_;
  out = Value(Object());
  const bool taken = take_members(base, out.as_object().members_);
  decoded_keys_.resize(base_decoded);
  return taken;
}

bool TextReader::parse_member() {
  const size_t slot = member_stack_.size();
  if (!parse_member_key()) return false;
  skip_blanks();
  if (pos_ >= text_.size()) return fail_eof("EOF while parsing an object");
  if (text_[pos_] != ':') return fail(pos_, "expected `:`");
  ++pos_;
  skip_blanks();
  if (pos_ < text_.size() && (text_[pos_] == '{' || text_[pos_] == '[')) {
    // Parsed aside: the nested value may grow the member stack and move the slot.
    Value value;
    if (!parse_value(value)) return false;
    member_stack_[slot].value = std::move(value);
    return true;
  }
  return parse_value(member_stack_[slot].value);
}

bool TextReader::parse_member_key() {
  skip_blanks();
  if (pos_ >= text_.size()) return fail_eof("EOF while parsing an object");
  if (text_[pos_] != '"') return fail(pos_, "key must be a string");
  std::string_view key;
  if (!parse_string_view(key)) return false;
  PendingMember& pending = member_stack_.emplace_back();
  pending.prefix = key_prefix(key);
  pending.size = key.size();
  if (key.data() == scratch_.data()) {
    // Decoded from escapes: kept aside until the object ends, as the scratch is reused.
    pending.decoded = true;
    pending.offset = decoded_keys_.size();
    decoded_keys_.append(key);
  } else {
    pending.decoded = false;
    pending.offset = static_cast<size_t>(key.data() - text_.data());
  }
  return true;
}

bool TextReader::parse_array(Value& out) {
  if (!enter_container()) return false;
  const size_t base = value_stack_.size();
  bool done = empty_container(']');
  while (!done) {
    if (!parse_element()) return false;
    if (!parse_separator(']', "EOF while parsing a list", "expected `,` or `]`", done)) return false;
  }
  --depth_;
  out = Value(Array());
  Array& elements = out.as_array();
  elements.assign(std::make_move_iterator(value_stack_.begin() + static_cast<std::ptrdiff_t>(base)),
                  std::make_move_iterator(value_stack_.end()));
  value_stack_.erase(value_stack_.begin() + static_cast<std::ptrdiff_t>(base), value_stack_.end());
  return true;
}

bool TextReader::parse_element() {
  skip_blanks();
  if (pos_ < text_.size() && (text_[pos_] == '{' || text_[pos_] == '[')) {
    // Parsed aside: the nested value may grow the value stack.
    Value element;
    if (!parse_value(element)) return false;
    value_stack_.push_back(std::move(element));
    return true;
  }
  return parse_value(value_stack_.emplace_back());
}

bool TextReader::parse_string_value(Value& out) {
  std::string_view view;
  if (!parse_string_view(view)) return false;
  out.destroy();
  new (&out.s_) std::string(view);
  out.kind_ = Kind::kString;
  return true;
}

Status TextReader::read_value(Value& out) {
  values_ = 0;
  if (!parse_value(out)) return take_error();
  return ok_status();
}

Status TextReader::skip_value() {
  Value ignored;
  return read_value(ignored);
}

Status TextReader::begin_object() {
  skip_blanks();
  if (pos_ >= text_.size()) return error_at(text_.size(), "EOF while parsing a value");
  if (text_[pos_] != '{') return error_at(pos_, "expected value");
  if (depth_ >= kMaxDepth) return error_at(pos_, "recursion limit exceeded");
  ++depth_;
  ++pos_;
  return ok_status();
}

Result<bool> TextReader::next_member(bool first, std::string_view& key, size_t& key_offset) {
  skip_blanks();
  if (pos_ >= text_.size()) return error_at(text_.size(), "EOF while parsing an object");
  if (text_[pos_] == '}') {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (text_[pos_] != ',') return error_at(pos_, "expected `,` or `}`");
    ++pos_;
    skip_blanks();
    if (pos_ >= text_.size()) return error_at(text_.size(), "EOF while parsing an object");
    if (text_[pos_] == '}') return error_at(pos_, "trailing comma");
  }
  if (text_[pos_] != '"') return error_at(pos_, "key must be a string");
  key_offset = pos_;
  if (!parse_string_view(key)) return take_error();
  skip_blanks();
  if (pos_ >= text_.size()) return error_at(text_.size(), "EOF while parsing an object");
  if (text_[pos_] != ':') return error_at(pos_, "expected `:`");
  ++pos_;
  return true;
}

Status TextReader::begin_array() {
  skip_blanks();
  if (pos_ >= text_.size()) return error_at(text_.size(), "EOF while parsing a value");
  if (text_[pos_] != '[') return error_at(pos_, "expected value");
  if (depth_ >= kMaxDepth) return error_at(pos_, "recursion limit exceeded");
  ++depth_;
  ++pos_;
  return ok_status();
}

Result<bool> TextReader::next_element(bool first) {
  skip_blanks();
  if (pos_ >= text_.size()) return error_at(text_.size(), "EOF while parsing a list");
  if (text_[pos_] == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (text_[pos_] != ',') return error_at(pos_, "expected `,` or `]`");
    ++pos_;
    skip_blanks();
    if (pos_ >= text_.size()) return error_at(text_.size(), "EOF while parsing a list");
    if (text_[pos_] == ']') return error_at(pos_, "trailing comma");
  }
  return true;
}

Status TextReader::finish() {
  skip_blanks();
  if (pos_ < text_.size()) return error_at(pos_, "trailing characters");
  return ok_status();
}

Result<Value> parse(std::string_view text) { return parse(text, ReadOptions{}); }

Result<Value> parse(std::string_view text, ReadOptions options) {
  TextReader reader(text, options);
  Value out;
  SELK_TRY(reader.read_value(out));
  SELK_TRY(reader.finish());
  return out;
}

}  // namespace selk::base::json
