// The JSON value, the parser and the two text writers.
//
// A `json::Value` is one of null, a boolean, a number, a string, an array or an object. A number is
// an unsigned 64-bit integer (every whole number from 0 up), a signed 64-bit integer (only negative
// ones: a non-negative signed integer is stored unsigned) or a finite double; a double that is not
// finite never becomes a number, the node becomes null. An object holds each key once, its keys in
// bytewise order of their UTF-8 text (so "a11y_live" < "a11y_text", "Z" < "_" < "a"); putting a key
// it already holds replaces that key's value. Written as text, an object's keys come out in that
// order.
//
// Parsing (`json::parse`) takes UTF-8 text and gives a value or one error whose sentence ends with
// " at line L column C" (both from 1; the column counts bytes). It never reads past the text, never
// recurses deeper than 127 levels (an array or object opened at level 128 is "recursion limit
// exceeded"), refuses a byte-order mark ("expected value" at line 1 column 1), refuses invalid UTF-8
// and lone surrogates, and refuses anything but blanks, tabs and line ends after the value
// ("trailing characters"). A key that comes again replaces the earlier value. A whole number without
// fraction or exponent becomes an unsigned integer up to 18446744073709551615, a signed integer when
// negative and not below -9223372036854775808, else a double; `-0` is a double.
//
// Writing never fails. Compact text has no blank between tokens; pretty text puts each member and
// each array element on its own line with two blanks per level and no line feed after the last
// bracket; `{}` and `[]` stay on one line. Strings escape only `"`, `\`, and characters below
// U+0020 (\b \t \n \f \r, else \u00xx in lower case); `/`, U+007F and non-ASCII are written raw.
// Doubles use the shortest digits that read back to the same double: whole values below 10^16 as
// digits and ".0" (2.0, 1000000.0), values with the point within the first 16 digits as plain
// decimals (12.34), small values down to 0.0001 as 0.000ddd, everything else as d.ddde±x without a
// plus sign (1e16, 1.5e-7); -0.0 keeps its sign; a non-finite double is written null.
//
// All functions are pure and may be called from any thread; a Value is not synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"

namespace selk::base::json {

class Value;
struct Member;
using Array = std::vector<Value>;

// The members of an object, unique keys in bytewise order.
class Object {
 public:
  // The special members are defined below, once Member is complete.
  Object();
  Object(const Object& other);
  Object(Object&& other) noexcept;
  Object& operator=(const Object& other);
  Object& operator=(Object&& other) noexcept;
  ~Object();

  // Builds an object from members in any order; of two members with one key the later one stays.
  static Object from_members(std::vector<Member> members);
  // Object{{"b", 1}, {"a", "x"}}: the same rule.
  Object(std::initializer_list<Member> members);

  size_t size() const;
  bool empty() const;
  // The member's value, or nullptr when the key is absent.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Puts `value` under `key`, replacing a value the key held; returns the stored value.
  Value& set(std::string_view key, Value value);
  // Removes the key; false when it was absent.
  bool erase(std::string_view key);

  using const_iterator = std::vector<Member>::const_iterator;
  const_iterator begin() const;
  const_iterator end() const;
  const std::vector<Member>& members() const { return members_; }

  friend bool operator==(const Object& a, const Object& b);

 private:
  friend class TextReader;
  std::vector<Member> members_;
};

enum class Kind : uint8_t { kNull, kBool, kUint, kInt, kDouble, kString, kArray, kObject };

class Value {
 public:
  Value() : u_(0) {}
  Value(std::nullptr_t) : u_(0) {}              // NOLINT: implicit on purpose, like the other scalars
  Value(bool b) : kind_(Kind::kBool), b_(b) {}  // NOLINT
  template <typename I, typename = std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                                    !std::is_same_v<I, char>>>
  Value(I i) {  // NOLINT
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) {
        kind_ = Kind::kInt;
        i_ = static_cast<int64_t>(i);
        return;
      }
    }
    kind_ = Kind::kUint;
    u_ = static_cast<uint64_t>(i);
  }
  Value(double d);                                                  // NOLINT: a non-finite d gives null
  Value(const char* s) : kind_(Kind::kString), s_(s) {}             // NOLINT
  Value(std::string_view s) : kind_(Kind::kString), s_(s) {}        // NOLINT
  Value(std::string s) : kind_(Kind::kString), s_(std::move(s)) {}  // NOLINT
  Value(Array a) : kind_(Kind::kArray), a_(std::move(a)) {}         // NOLINT
  Value(Object o) : kind_(Kind::kObject), o_(std::move(o)) {}       // NOLINT

  Value(const Value& other) { copy_from(other); }
  Value(Value&& other) noexcept { move_from(std::move(other)); }
  Value& operator=(const Value& other) {
    if (this != &other) {
      Value copy(other);
      destroy();
      move_from(std::move(copy));
    }
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      destroy();
      move_from(std::move(other));
    }
    return *this;
  }
  ~Value() { destroy(); }

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_bool() const { return kind_ == Kind::kBool; }
  bool is_number() const { return kind_ == Kind::kUint || kind_ == Kind::kInt || kind_ == Kind::kDouble; }
  // An unsigned or signed integer (not a double, even a whole one).
  bool is_integer() const { return kind_ == Kind::kUint || kind_ == Kind::kInt; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_object() const { return kind_ == Kind::kObject; }

  // Each accessor stops the program when the kind differs (a programming error); use the *_if
  // forms to test and read in one step.
  bool as_bool() const { return check(Kind::kBool).b_; }
  uint64_t as_uint() const { return check(Kind::kUint).u_; }
  int64_t as_int() const { return check(Kind::kInt).i_; }
  // Any number as a double (integers converted).
  double as_double() const;
  const std::string& as_string() const { return check(Kind::kString).s_; }
  std::string& as_string() { return const_cast<Value&>(check(Kind::kString)).s_; }
  const Array& as_array() const { return check(Kind::kArray).a_; }
  Array& as_array() { return const_cast<Value&>(check(Kind::kArray)).a_; }
  const Object& as_object() const { return check(Kind::kObject).o_; }
  Object& as_object() { return const_cast<Value&>(check(Kind::kObject)).o_; }

  const bool* bool_if() const { return kind_ == Kind::kBool ? &b_ : nullptr; }
  const std::string* string_if() const { return kind_ == Kind::kString ? &s_ : nullptr; }
  const Array* array_if() const { return kind_ == Kind::kArray ? &a_ : nullptr; }
  const Object* object_if() const { return kind_ == Kind::kObject ? &o_ : nullptr; }

  // The member `key` of an object; nullptr when this is not an object or lacks the key.
  const Value* find(std::string_view key) const;
  // The value a JSON pointer ("/a/0/b", with ~0 for ~ and ~1 for /) names; "" names this value;
  // nullptr when any step is missing.
  const Value* pointer(std::string_view path) const;
  // Object member access for building: a null value first becomes an empty object; a missing key
  // is added holding null. Stops the program when the value is neither an object nor null.
  Value& operator[](std::string_view key);
  // Appends to an array; a null value first becomes an empty array.
  void push_back(Value v);

  // Equal kinds and equal contents (so 1 and 1.0 differ; 0.0 and -0.0 are equal).
  friend bool operator==(const Value& a, const Value& b);

 private:
  friend class TextReader;
  const Value& check(Kind k) const {
    if (kind_ != k) wrong_kind();
    return *this;
  }
  [[noreturn]] static void wrong_kind();
  void destroy() noexcept {
    switch (kind_) {
      case Kind::kString:
        s_.~basic_string();
        break;
      case Kind::kArray:
        a_.~Array();
        break;
      case Kind::kObject:
        o_.~Object();
        break;
      default:
        break;
    }
    kind_ = Kind::kNull;
  }
  void move_from(Value&& other) noexcept {
    kind_ = other.kind_;
    switch (kind_) {
      case Kind::kString:
        new (&s_) std::string(std::move(other.s_));
        break;
      case Kind::kArray:
        new (&a_) Array(std::move(other.a_));
        break;
      case Kind::kObject:
        new (&o_) Object(std::move(other.o_));
        break;
      default:
        u_ = other.u_;
        break;
    }
  }
  void copy_from(const Value& other);

  Kind kind_ = Kind::kNull;
  union {
    bool b_;
    uint64_t u_;
    int64_t i_;
    double d_;
    std::string s_;
    Array a_;
    Object o_;
  };
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }
};

inline Object::Object() = default;
inline Object::Object(std::initializer_list<Member> members)
    : Object(from_members(std::vector<Member>(members))) {}
inline Object::Object(const Object& other) = default;
inline Object::Object(Object&& other) noexcept = default;
inline Object& Object::operator=(const Object& other) = default;
inline Object& Object::operator=(Object&& other) noexcept = default;
inline Object::~Object() = default;
inline size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline Object::const_iterator Object::begin() const { return members_.begin(); }
inline Object::const_iterator Object::end() const { return members_.end(); }

// The deepest accepted nesting of arrays and objects.
inline constexpr int kMaxDepth = 127;
// The most values one document may build by default (see ReadOptions::max_values).
inline constexpr size_t kMaxValues = size_t{1} << 20;

// How a text is read. The defaults are the files' reading: errors carry their position, and a key
// that comes again replaces the earlier value.
struct ReadOptions {
  // Errors end with " at line L column C". Off for texts that are one line of a peer's message,
  // whose errors travel as sentences on their own.
  bool positions = true;
  // A key given twice in any object, at any depth, is the error "duplicate field `key`", so that
  // every reader of one text sees one value per key.
  bool unique_keys = false;
  // The most values (every array, object, member value and element counted) one parse, or one
  // read_value of a TextReader, may build: a parsed value takes some forty times the room of a
  // short number's text, so a few MiB of "[0,0,...]" would otherwise cost gigabytes. More is the
  // error "more than {n} values in one document".
  size_t max_values = kMaxValues;
};

// The reading of a peer's line: no positions, no repeated keys.
inline constexpr ReadOptions kLineReading{false, true};

// Parses one JSON text (see the top of this file for what is refused).
[[nodiscard]] Result<Value> parse(std::string_view text);
// The same under `options` (see ReadOptions).
[[nodiscard]] Result<Value> parse(std::string_view text, ReadOptions options);

// The two text forms of a value; keys in bytewise order.
std::string to_compact_text(const Value& value);
std::string to_pretty_text(const Value& value);

// The pieces the writers are made of, for other writers of JSON text.
void append_string(std::string& out, std::string_view text);  // quoted and escaped
void append_double(std::string& out, double d);               // the notation above; null if not finite

// Writes one JSON text token by token, compact or pretty. Callers open and close containers in
// matching pairs and give a key before every member value; the writer puts the separators, line
// breaks and indentation. Used by the record codec to write records in declaration order.
class TextWriter {
 public:
  enum class Style { kCompact, kPretty };
  TextWriter(std::string& out, Style style) : out_(out), pretty_(style == Style::kPretty) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view key);
  void null();
  void boolean(bool b);
  void uint(uint64_t u);
  void sint(int64_t i);
  void real(double d);
  void string(std::string_view s);
  // A whole value, its objects' keys in bytewise order, laid out in this writer's style.
  void value(const Value& v);

 private:
  void before_value();
  void newline_indent(size_t depth);

  std::string& out_;
  bool pretty_;
  bool after_key_ = false;
  // One entry per open container: whether it has a member or element yet.
  std::vector<bool> has_items_;
};

// Builds a Value token by token, with the same calls as TextWriter; objects end in bytewise order.
class ValueBuilder {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view key);
  void null() { put(Value()); }
  void boolean(bool b) { put(Value(b)); }
  void uint(uint64_t u) { put(Value(u)); }
  void sint(int64_t i) { put(Value(i)); }
  void real(double d) { put(Value(d)); }
  void string(std::string_view s) { put(Value(s)); }
  void value(const Value& v) { put(v); }
  // The finished value (null when nothing was written).
  Value take() { return std::move(result_); }

 private:
  struct Frame {
    bool is_object;
    std::vector<Member> members;
    Array elements;
    std::string key;
  };
  void put(Value v);
  std::vector<Frame> stack_;
  Value result_;
};

// A pull reader of JSON text, for reading records straight from text. Every error it returns ends
// with " at line L column C" (unless the options say otherwise). It tracks the nesting depth
// across begin_* calls and refuses level 128 like `parse`. It never reads past the text.
class TextReader {
 public:
  explicit TextReader(std::string_view text, ReadOptions options = {}) : text_(text), options_(options) {}

  // The next byte after blanks, or '\0' at the end of the text. Does not consume it.
  char peek();
  // The offset of the next byte after blanks (the start of the next value).
  size_t offset();
  // Parses the next value whole.
  [[nodiscard]] Status read_value(Value& out);
  // Parses and drops the next value.
  [[nodiscard]] Status skip_value();
  // Consumes `{`. Then call next_member with first = true once and false afterwards; it gives
  // false after consuming the closing `}`.
  [[nodiscard]] Status begin_object();
  // Reads `"key":` (or the closing brace). `key` stays valid until the next call on this reader.
  // `key_offset` receives the offset of the key's opening quote.
  [[nodiscard]] Result<bool> next_member(bool first, std::string_view& key, size_t& key_offset);
  // Consumes `[`; then next_element like next_member.
  [[nodiscard]] Status begin_array();
  [[nodiscard]] Result<bool> next_element(bool first);
  // Only blanks may follow; else "trailing characters".
  [[nodiscard]] Status finish();
  // Goes back to an offset this reader gave, at the depth it then had.
  void rewind(size_t offset, int depth) {
    pos_ = offset;
    depth_ = depth;
  }
  int depth() const { return depth_; }
  // The offset just past the last consumed byte.
  size_t consumed() const { return pos_; }

  // `message` followed by the position of the byte at `offset` (`message` alone without positions).
  Error error_at(size_t offset, std::string_view message) const;
  const ReadOptions& options() const { return options_; }

 private:
  // An object member's place on the member stack and its key's first eight bytes (big-endian).
  struct SortEntry {
    uint64_t prefix;
    uint32_t index;
  };
  struct KeyOrder;
  // An object member while its object is being parsed: its key as a place in the text (or, when
  // the key had escapes, in decoded_keys_) with its first eight bytes, and its value.
  struct PendingMember {
    uint64_t prefix = 0;
    size_t offset = 0;
    size_t size = 0;
    bool decoded = false;
    Value value;
  };
  std::string_view key_of(const PendingMember& m) const {
    return std::string_view((m.decoded ? decoded_keys_.data() : text_.data()) + m.offset, m.size);
  }
  bool fail(size_t offset, const char* message);
  bool fail_eof(const char* message);
  // Compact text has no blanks: the common case is one comparison.
  void skip_blanks() {
    if (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) > ' ') return;
    skip_blank_run();
  }
  void skip_blank_run();
  // A value: its kind from its first byte, each kind's reader below. Containers count toward the
  // depth bound; every value toward the document's value limit.
  bool parse_value(Value& out);
  bool count_value();
  // Past the opening byte of an object or array, within the depth bound.
  bool enter_container();
  // Past `close` when it follows at once (blanks aside): the container is empty.
  bool empty_container(char close);
  // After a member or element: past a ',' (`done` false) or the closing byte (`done` true);
  // a ',' just before the closing byte is a trailing comma.
  bool parse_separator(char close, const char* eof_message, const char* expected, bool& done);
  bool parse_object(Value& out);
  // One "key": value pair onto the member stack.
  bool parse_member();
  bool parse_member_key();
  bool parse_array(Value& out);
  // One element onto the value stack.
  bool parse_element();
  bool parse_string_value(Value& out);
  bool parse_string(std::string& out);
  bool parse_string_view(std::string_view& out);
  bool parse_number(Value& out);
  bool parse_literal(const char* word, size_t length);
  // False (the error set) when unique keys are asked for and a key came twice.
  bool take_members(size_t base, std::vector<Member>& dest);
  Error take_error();

  std::string_view text_;
  ReadOptions options_;
  size_t pos_ = 0;
  int depth_ = 0;
  size_t values_ = 0;  // built by the current read_value
  std::string scratch_;
  // Members of the objects being parsed, innermost last; each object moves its own out at its end,
  // so an object's vector is allocated once at its exact size.
  std::vector<PendingMember> member_stack_;
  // The decoded text of the stacked members' keys that had escapes, innermost object last.
  std::string decoded_keys_;
  // Elements of the arrays being parsed, the same way.
  std::vector<Value> value_stack_;
  // Scratch: the order in which an object's members are moved out (bytewise by key).
  std::vector<SortEntry> order_;
  // The first failure: its offset and message (message null while none).
  const char* error_message_ = nullptr;
  // The text of a failure whose message is built (a duplicate key, the value limit);
  // error_message_ points into it.
  std::string error_text_;
  size_t error_offset_ = 0;
  bool error_at_eof_ = false;
};

}  // namespace selk::base::json
