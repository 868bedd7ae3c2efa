#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/double_text.h"
#include "base/json.h"

namespace selk::base::json {

namespace {

// For each byte: 0 when written as it is, else the letter after the backslash ('u' for \u00xx).
struct Escapes {
  char letter[256];
  constexpr Escapes() : letter() {
    for (int c = 0; c < 0x20; ++c) letter[c] = 'u';
    letter[static_cast<unsigned char>('\b')] = 'b';
    letter[static_cast<unsigned char>('\t')] = 't';
    letter[static_cast<unsigned char>('\n')] = 'n';
    letter[static_cast<unsigned char>('\f')] = 'f';
    letter[static_cast<unsigned char>('\r')] = 'r';
    letter[static_cast<unsigned char>('"')] = '"';
    letter[static_cast<unsigned char>('\\')] = '\\';
  }
};
constexpr Escapes kEscapes;

// Whether one of the eight bytes of `w` is below 0x20, '"' or '\\' (the bytes that are escaped).
// Each test is the classic "has a byte less than n" step; a byte of 0x80 or more never counts.
constexpr bool has_escaped_byte(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t quote = w ^ (kOnes * '"');
  const uint64_t backslash = w ^ (kOnes * '\\');
  return (((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) &
         kHigh;
}

// The length of the prefix of `text` that is written as it stands.
size_t plain_prefix(std::string_view text) {
  const char* data = text.data();
  const size_t n = text.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, data + i, 8);
    if (has_escaped_byte(w)) break;
  }
  while (i < n && kEscapes.letter[static_cast<unsigned char>(data[i])] == 0) ++i;
  return i;
}

void append_uint(std::string& out, uint64_t u) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out.append(buf, r.ptr);
}

void append_int(std::string& out, int64_t i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

void newline_indent_to(std::string& out, size_t depth) {
  out += '\n';
  out.append(2 * depth, ' ');
}

void write_compact(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::kNull:
      out += "null";
      return;
    case Kind::kBool:
      out += v.as_bool() ? "true" : "false";
      return;
    case Kind::kUint:
      append_uint(out, v.as_uint());
      return;
    case Kind::kInt:
      append_int(out, v.as_int());
      return;
    case Kind::kDouble:
      append_double(out, v.as_double());
      return;
    case Kind::kString:
      append_string(out, v.as_string());
      return;
    case Kind::kArray: {
      out += '[';
      bool first = true;
      for (const Value& e : v.as_array()) {
        if (!first) out += ',';
        first = false;
        write_compact(out, e);
      }
      out += ']';
      return;
    }
    case Kind::kObject: {
      out += '{';
      bool first = true;
      for (const Member& m : v.as_object()) {
        if (!first) out += ',';
        first = false;
        append_string(out, m.key);
        out += ':';
        write_compact(out, m.value);
      }
      out += '}';
      return;
    }
  }
}

// Writes `v` pretty; `depth` is the indentation level of the line on which it starts.
void write_pretty(std::string& out, const Value& v, size_t depth) {
  switch (v.kind()) {
    case Kind::kArray: {
      const Array& a = v.as_array();
      if (a.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const Value& e : a) {
        if (!first) out += ',';
        first = false;
        newline_indent_to(out, depth + 1);
        write_pretty(out, e, depth + 1);
      }
      newline_indent_to(out, depth);
      out += ']';
      return;
    }
    case Kind::kObject: {
      const Object& o = v.as_object();
      if (o.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const Member& m : o) {
        if (!first) out += ',';
        first = false;
        newline_indent_to(out, depth + 1);
        append_string(out, m.key);
        out += ": ";
        write_pretty(out, m.value, depth + 1);
      }
      newline_indent_to(out, depth);
      out += '}';
      return;
    }
    default:
      write_compact(out, v);
  }
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const size_t plain = plain_prefix(text);
  const char* data = text.data();
  if (plain == text.size()) {
    // Most texts need no escape: one growth of the output for the whole of it.
    const size_t at = out.size();
    out.resize(at + text.size() + 2);
    char* dest = out.data() + at;
    dest[0] = '"';
    std::memcpy(dest + 1, data, text.size());
    dest[text.size() + 1] = '"';
    return;
  }
  out += '"';
  size_t run = 0;
  for (size_t i = plain; i < text.size(); ++i) {
    char letter = kEscapes.letter[static_cast<unsigned char>(data[i])];
    if (letter == 0) continue;
    out.append(data + run, i - run);
    run = i + 1;
    out += '\\';
    out += letter;
    if (letter == 'u') {
      unsigned char c = static_cast<unsigned char>(data[i]);
      out += "00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  out.append(data + run, text.size() - run);
  out += '"';
}

void append_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // The shortest round-trip digits in scientific form, "-d.ddde-xx", then laid out by the rule.
  char buf[40];
  std::string_view sci(buf, shortest_scientific(d, buf));
  if (!sci.empty() && sci[0] == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exponent = 0;
  {
    const bool minus = sci[e + 1] == '-';
    for (size_t i = e + 2; i < sci.size(); ++i) exponent = exponent * 10 + (sci[i] - '0');
    if (minus) exponent = -exponent;
  }
  char digits[24];
  size_t n = 0;
  for (char c : mantissa) {
    if (c != '.') digits[n++] = c;
  }
  const int p = exponent + 1;  // position of the decimal point after the first digit
  const int count = static_cast<int>(n);
  if (count <= p && p <= 16) {
    out.append(digits, n);
    out.append(static_cast<size_t>(p - count), '0');
    out += ".0";
  } else if (p >= 1 && p <= 16) {
    out.append(digits, static_cast<size_t>(p));
    out += '.';
    out.append(digits + p, n - static_cast<size_t>(p));
  } else if (p >= -4 && p <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-p), '0');
    out.append(digits, n);
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, n - 1);
    }
    out += 'e';
    append_int(out, p - 1);
  }
}

std::string to_compact_text(const Value& value) {
  std::string out;
  write_compact(out, value);
  return out;
}

std::string to_pretty_text(const Value& value) {
  std::string out;
  write_pretty(out, value, 0);
  return out;
}

void TextWriter::newline_indent(size_t depth) { newline_indent_to(out_, depth); }

void TextWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  if (pretty_) newline_indent(has_items_.size());
}

void TextWriter::begin_object() {
  before_value();
  out_ += '{';
  has_items_.push_back(false);
}

void TextWriter::end_object() {
  bool had = has_items_.back();
  has_items_.pop_back();
  if (had && pretty_) newline_indent(has_items_.size());
  out_ += '}';
}

void TextWriter::begin_array() {
  before_value();
  out_ += '[';
  has_items_.push_back(false);
}

void TextWriter::end_array() {
  bool had = has_items_.back();
  has_items_.pop_back();
  if (had && pretty_) newline_indent(has_items_.size());
  out_ += ']';
}

void TextWriter::key(std::string_view key) {
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  if (pretty_) newline_indent(has_items_.size());
  append_string(out_, key);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void TextWriter::null() {
  before_value();
  out_ += "null";
}

void TextWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void TextWriter::uint(uint64_t u) {
  before_value();
  append_uint(out_, u);
}

void TextWriter::sint(int64_t i) {
  before_value();
  append_int(out_, i);
}

void TextWriter::real(double d) {
  before_value();
  append_double(out_, d);
}

void TextWriter::string(std::string_view s) {
  before_value();
  append_string(out_, s);
}

void TextWriter::value(const Value& v) {
  before_value();
  if (pretty_) {
    write_pretty(out_, v, has_items_.size());
  } else {
    write_compact(out_, v);
  }
}

void ValueBuilder::put(Value v) {
  if (stack_.empty()) {
    result_ = std::move(v);
    return;
  }
  Frame& top = stack_.back();
  if (top.is_object) {
    top.members.push_back(Member{std::move(top.key), std::move(v)});
  } else {
    top.elements.push_back(std::move(v));
  }
}

void ValueBuilder::begin_object() { stack_.push_back(Frame{true, {}, {}, {}}); }

void ValueBuilder::end_object() {
  Frame f = std::move(stack_.back());
  stack_.pop_back();
  put(Value(Object::from_members(std::move(f.members))));
}

void ValueBuilder::begin_array() { stack_.push_back(Frame{false, {}, {}, {}}); }

void ValueBuilder::end_array() {
  Frame f = std::move(stack_.back());
  stack_.pop_back();
  put(Value(std::move(f.elements)));
}

void ValueBuilder::key(std::string_view key) { stack_.back().key = std::string(key); }

}  // namespace selk::base::json
