// The record codec: one declarative description per record drives reading it from a JSON value,
// reading it straight from text, writing it as a JSON value and writing it as pretty or compact
// text.
//
// Declaring a record (next to the struct, in the struct's namespace; found by argument lookup):
//
//   struct GateFile {
//     std::string key_b64;
//     std::optional<int64_t> delayed_requested_at_ms;
//     uint32_t failures = 0;                      // a default is the struct's own initial value
//     std::optional<int64_t> locked_out_until_ms;
//   };
//   constexpr auto json_record(json::Tag<GateFile>) {
//     return json::record<GateFile>("GateFile",   // the name in "expected struct GateFile"
//         json::defaulted("key_b64", &GateFile::key_b64),
//         json::optional_null("delayed_requested_at_ms", &GateFile::delayed_requested_at_ms),
//         json::defaulted("failures", &GateFile::failures),
//         json::optional_null("locked_out_until_ms", &GateFile::locked_out_until_ms));
//   }
//
// Field treatments (the key order given is the declaration order used by the text writers):
//   json::required(key, &T::m)          must be present; "missing field `key`" otherwise
//   json::defaulted(key, &T::m)         absent keeps the struct's initial value; null is refused
//   json::optional_null(key, &T::opt)   std::optional; absent or null reads as none; none writes null
//   json::optional_omitted(key, &T::opt) like optional_null, but none is written as no key at all
//   json::omit_empty(key, &T::m)        like defaulted, but not written when empty (text, list, map,
//                                        or an optional that is none or holds an empty value)
//   any of these .or_keys("k2", ...)    also read under other keys (at most four); written under the
//                                        first; a field met twice under any of them is "duplicate field"
//
// Field types: bool; integers of 8 to 64 bits (refused outside their width, "expected u8"); double
// (non-finite written null); std::string; json::Value (copied unchanged); std::optional<X>;
// std::vector<X> (an array); std::map<std::string, X> (an object, keys in bytewise order, a
// repeated key keeps the later value); std::pair<A, B> (a two-element array); nested records;
// enumerations; tagged records.
//
// An enumeration without data, written as its text:
//   enum class Firmness { kGentle, kFirm, kStrict };
//   constexpr auto json_enum(json::Tag<Firmness>) {
//     return json::enumeration<Firmness>({{Firmness::kGentle, "gentle"}, {Firmness::kFirm, "firm"},
//                                         {Firmness::kStrict, "strict"}});
//   }
// Reading takes the exact text, or {"firm":null}; a value outside the list is written as the first
// text.
//
// A tagged record is a std::variant of one struct per kind, each with its own json_record (a kind
// without fields may be an empty struct without one). The kinds are listed in the variant's order:
//   struct LockIntervention { std::string text; int64_t until_ms = 0; };  // + json_record
//   using Intervention = std::variant<MessageIntervention, ..., LockIntervention, HoldIntervention>;
//   constexpr auto json_tagged(json::Tag<Intervention>) {
//     return json::tagged<Intervention>("Intervention", json::kind<MessageIntervention>("message"),
//                                       ..., json::kind<HoldIntervention>("hold"));
//   }
// It is written as one object, `kind` (its text) then the kind's fields; read with `kind` anywhere.
//
// The array form: any record is also read from an array of its field values in declaration order
// (a tagged record: the kind's text, then the kind's fields); an array that stops early is read
// when every field after its end has a treatment other than required. Writers never produce it.
//
// A type with needs of its own gets a full specialisation of json::Codec<T> with the four members
// of the codecs below (expected, the two reads, write).
//
// Entry points:
//   json::to_value(x)              the JSON value (keys in bytewise order; `kind` among them)
//   json::to_pretty_text(x)        the files' form: declaration order, two blanks per level
//   json::to_compact_text(x)       declaration order, no blanks
//   json::from_value<T>(value)     reading errors without a position
//   json::from_text<T>(text)       straight from text: a repeated key of a record is "duplicate
//                                  field `key`", and every error ends " at line L column C"
//   json::from_text<T>(text, json::kLineReading)  the same without positions, and a repeated key
//                                  refused at every depth (inside json::Value fields too)
//   json::parse_and_read<T>(text)  parse, then read from the value (a repeated key: the later one)
//
// Reading errors, exactly: "missing field `k`", "duplicate field `k`", "unknown variant `v`,
// expected `a` or `b`" / "expected one of `a`, `b`, `c`" / "expected `a`", "invalid type: {found},
// expected {what}", "invalid value: {found}, expected {what}", "invalid length {n}, expected {what}";
// found is null, boolean `true`, integer `5`, floating point `3.0`, string "x", sequence or map.
// Unknown keys are skipped whatever their value. Reading yields the whole record or one error.
// All functions are pure and may be called from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace selk::base::json {

template <typename T>
struct Tag {};

// ---- Declarations --------------------------------------------------------------------------------

enum class Presence : uint8_t { kRequired, kDefaulted, kOptionalNull, kOptionalOmitted, kOmitEmpty };

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

inline constexpr size_t kMaxOtherKeys = 4;

template <typename T, typename M, Presence P>
struct FieldSpec {
  using Record = T;
  using Type = M;
  static constexpr Presence kPresence = P;
  std::string_view key;
  M T::*member;
  // Further keys the field is read under (never written); empty entries are unused.
  std::array<std::string_view, kMaxOtherKeys> other_keys{};

  constexpr bool matches(std::string_view k) const {
    if (k == key) return true;
    for (std::string_view other : other_keys) {
      if (!other.empty() && other == k) return true;
    }
    return false;
  }
  // The same field, also read under `keys` (at most four in all). A reader that meets the field a
  // second time, under any of its keys, refuses the record with "duplicate field `k`" (k as met).
  template <typename... K>
  constexpr FieldSpec or_keys(K... keys) const {
    static_assert(sizeof...(K) <= kMaxOtherKeys, "at most four other keys");
    FieldSpec f = *this;
    [[maybe_unused]] size_t i = 0;
    ((f.other_keys[i++] = std::string_view(keys)), ...);
    return f;
  }
};

template <typename T, typename M>
constexpr FieldSpec<T, M, Presence::kRequired> required(std::string_view key, M T::*member) {
  return {key, member};
}
template <typename T, typename M>
constexpr FieldSpec<T, M, Presence::kDefaulted> defaulted(std::string_view key, M T::*member) {
  return {key, member};
}
template <typename T, typename M>
constexpr FieldSpec<T, M, Presence::kOptionalNull> optional_null(std::string_view key, M T::*member) {
  static_assert(IsOptional<M>::value, "optional_null needs a std::optional member");
  return {key, member};
}
template <typename T, typename M>
constexpr FieldSpec<T, M, Presence::kOptionalOmitted> optional_omitted(std::string_view key, M T::*member) {
  static_assert(IsOptional<M>::value, "optional_omitted needs a std::optional member");
  return {key, member};
}
template <typename T, typename M>
constexpr FieldSpec<T, M, Presence::kOmitEmpty> omit_empty(std::string_view key, M T::*member) {
  return {key, member};
}

template <typename T, typename... F>
struct RecordSpec {
  static constexpr size_t kFieldCount = sizeof...(F);
  std::string_view name;
  std::tuple<F...> fields;
};

template <typename T, typename... F>
constexpr RecordSpec<T, F...> record(std::string_view name, F... fields) {
  static_assert((std::is_same_v<typename F::Record, T> && ...), "every field must be a member of the record");
  return {name, std::tuple<F...>(fields...)};
}

template <typename E, size_t N>
struct EnumSpec {
  std::array<std::pair<E, std::string_view>, N> texts;
};

template <typename E, size_t N>
constexpr EnumSpec<E, N> enumeration(const std::pair<E, std::string_view> (&texts)[N]) {
  EnumSpec<E, N> spec{};
  for (size_t i = 0; i < N; ++i) spec.texts[i] = texts[i];
  return spec;
}

template <typename K>
struct KindSpec {
  using Type = K;
  std::string_view name;
};

template <typename K>
constexpr KindSpec<K> kind(std::string_view name) {
  return {name};
}

template <typename V, typename... K>
struct TaggedSpec {
  static constexpr size_t kKindCount = sizeof...(K);
  std::string_view name;
  std::array<std::string_view, sizeof...(K)> kind_names;
};

template <typename V, typename... K>
constexpr TaggedSpec<V, K...> tagged(std::string_view name, KindSpec<K>... kinds) {
  static_assert(std::is_same_v<V, std::variant<K...>>, "list the kinds in the order of the variant's types");
  return {name, {kinds.name...}};
}

// Ordinary lookup finds these; argument lookup finds the records' own declarations.
void json_record() = delete;
void json_enum() = delete;
void json_tagged() = delete;

template <typename T>
concept HasRecord = requires {
  json_record(Tag<T>{});
};
template <typename T>
concept HasEnum = std::is_enum_v<T> && requires {
  json_enum(Tag<T>{});
};
template <typename T>
concept HasTagged = requires {
  json_tagged(Tag<T>{});
};

// ---- Word tables ---------------------------------------------------------------------------------
//
// An enumeration's words come from one table: its `json_enum`, or a table of its own for another
// rendering (made with json::enumeration). Every `label()`, `*_name()` and parser of the words is
// one of these calls, never a second switch.

// The text of `v` in `spec`; a value outside the table gets the table's first text.
template <typename E, size_t N>
constexpr std::string_view enum_text(const EnumSpec<E, N>& spec, E v) {
  for (const auto& [value, name] : spec.texts) {
    if (value == v) return name;
  }
  return spec.texts[0].second;
}

// The value whose text is exactly `text` (case and blanks count), or none.
template <typename E, size_t N>
constexpr std::optional<E> enum_from_text(const EnumSpec<E, N>& spec, std::string_view text) {
  for (const auto& [value, name] : spec.texts) {
    if (name == text) return value;
  }
  return std::nullopt;
}

// The same against the enumeration's own table.
template <HasEnum E>
constexpr std::string_view enum_text(E v) {
  return enum_text(json_enum(Tag<E>{}), v);
}
template <HasEnum E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
  return enum_from_text(json_enum(Tag<E>{}), text);
}

template <typename T>
struct Codec;

// ---- Errors (texts shared by every codec) -------------------------------------------------------

namespace codec_detail {

// The found part of a reading error for `v`.
std::string describe(const Value& v);
Error invalid_type(const Value& found, std::string_view expected);
Error invalid_value(const Value& found, std::string_view expected);
Error invalid_length(size_t count, std::string_view expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error unknown_variant(std::string_view value, const std::string_view* texts, size_t count);
// "struct {name}", "struct {name} with {fields} elements", "internally tagged enum {name}".
std::string struct_expected(std::string_view name);
std::string array_form_expected(std::string_view name, size_t fields);
std::string tagged_expected(std::string_view name);
// The reader's offset just after its last consumed byte, for errors at a closing bracket.
size_t last_offset(TextReader& r);

template <typename Tuple, typename F>
constexpr bool for_each_indexed(const Tuple& t, F&& f) {
  return [&]<size_t... I>(std::index_sequence<I...>) {
    return (f(std::get<I>(t), std::integral_constant<size_t, I>{}) && ...);
  }
  (std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

template <typename T>
bool is_empty(const T& v) {
  if constexpr (IsOptional<T>::value) {
    return !v.has_value() || is_empty(*v);
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    static_assert(sizeof(T) == 0, "omit_empty needs a text, a list, a map or an optional");
    return false;
  }
}

// Reads a value whose reading needs the whole value (scalars, enumerations): parse, then read
// from the value, the error placed at the value's start.
template <typename T>
Status read_via_value(TextReader& r, T& out) {
  size_t at = r.offset();
  Value v;
  SELK_TRY(r.read_value(v));
  Status st = Codec<T>::read(v, out);
  if (!st.ok()) return r.error_at(at, st.error().message());
  return st;
}

template <typename T, typename Spec>
Status check_missing(const Spec& spec, const bool* seen) {
  Status st;
  for_each_indexed(spec.fields, [&](const auto& f, auto index) {
    using F = std::decay_t<decltype(f)>;
    if (F::kPresence == Presence::kRequired && !seen[index]) {
      st = missing_field(f.key);
      return false;
    }
    return true;
  });
  return st;
}

// The object's members as the record's fields. Used for records and for the kinds of tagged
// records (whose `kind` member is then an unknown key, skipped).
template <typename T, typename Spec>
Status read_members(const Spec& spec, const Object& o, T& out) {
  bool seen[Spec::kFieldCount + 1] = {};
  for (const Member& m : o) {
    Status st;
    for_each_indexed(spec.fields, [&](const auto& f, auto index) {
      if (!f.matches(m.key)) return true;
      // An object holds each key once, so only a field's other keys can meet it twice.
      if (seen[index]) {
        st = duplicate_field(m.key);
        return false;
      }
      seen[index] = true;
      using M = typename std::decay_t<decltype(f)>::Type;
      st = Codec<M>::read(m.value, out.*(f.member));
      return false;
    });
    SELK_TRY(st);
  }
  return check_missing<T>(spec, seen);
}

// The array form: `values` are the record's fields in order.
template <typename T, typename Spec>
Status read_elements(const Spec& spec, const Value* values, size_t count, T& out) {
  Status st;
  for_each_indexed(spec.fields, [&](const auto& f, auto index) {
    if (index >= count) {
      if (std::decay_t<decltype(f)>::kPresence == Presence::kRequired) {
        st = invalid_length(count, array_form_expected(spec.name, Spec::kFieldCount));
        return false;
      }
      return true;
    }
    using M = typename std::decay_t<decltype(f)>::Type;
    st = Codec<M>::read(values[index], out.*(f.member));
    return st.ok();
  });
  SELK_TRY(st);
  if (count > Spec::kFieldCount) return invalid_length(count, "fewer elements in array");
  return st;
}

template <typename T, typename Spec>
Status read_members_text(const Spec& spec, TextReader& r, T& out) {
  SELK_TRY(r.begin_object());
  bool seen[Spec::kFieldCount + 1] = {};
  std::string_view key;
  size_t key_at = 0;
  for (bool first = true;; first = false) {
    SELK_ASSIGN_OR_RETURN(bool more, r.next_member(first, key, key_at));
    if (!more) break;
    Status st;
    bool matched = !for_each_indexed(spec.fields, [&](const auto& f, auto index) {
      if (!f.matches(key)) return true;
      if (seen[index]) {
        st = r.error_at(key_at, duplicate_field(key).message());
      } else {
        seen[index] = true;
        using M = typename std::decay_t<decltype(f)>::Type;
        st = Codec<M>::read(r, out.*(f.member));
      }
      return false;
    });
    if (!matched) st = r.skip_value();
    SELK_TRY(st);
  }
  Status st = check_missing<T>(spec, seen);
  if (!st.ok()) return r.error_at(last_offset(r), st.error().message());
  return st;
}

// The array form from text, after `before` elements of the array were consumed already.
template <typename T, typename Spec>
Status read_elements_text(const Spec& spec, TextReader& r, size_t before, T& out) {
  Status st;
  size_t count = Spec::kFieldCount;
  bool ended = false;
  for_each_indexed(spec.fields, [&](const auto& f, auto index) {
    if (ended) {
      if (std::decay_t<decltype(f)>::kPresence == Presence::kRequired) {
        st = r.error_at(last_offset(r),
                        invalid_length(count, array_form_expected(spec.name, Spec::kFieldCount)).message());
        return false;
      }
      return true;
    }
    Result<bool> more = r.next_element(before + index == 0);
    if (!more.ok()) {
      st = more.error();
      return false;
    }
    if (!*more) {
      ended = true;
      count = index;
      if (std::decay_t<decltype(f)>::kPresence == Presence::kRequired) {
        st = r.error_at(last_offset(r),
                        invalid_length(count, array_form_expected(spec.name, Spec::kFieldCount)).message());
        return false;
      }
      return true;
    }
    using M = typename std::decay_t<decltype(f)>::Type;
    st = Codec<M>::read(r, out.*(f.member));
    return st.ok();
  });
  SELK_TRY(st);
  if (ended) return st;
  size_t total = Spec::kFieldCount;
  while (true) {
    SELK_ASSIGN_OR_RETURN(bool more, r.next_element(before + total == 0));
    if (!more) break;
    SELK_TRY(r.skip_value());
    ++total;
  }
  if (total > Spec::kFieldCount) {
    return r.error_at(last_offset(r), invalid_length(total, "fewer elements in array").message());
  }
  return st;
}

template <typename Sink, typename T, typename Spec>
void write_fields(Sink& s, const Spec& spec, const T& v) {
  for_each_indexed(spec.fields, [&](const auto& f, auto) {
    using F = std::decay_t<decltype(f)>;
    using M = typename F::Type;
    const M& m = v.*(f.member);
    if constexpr (F::kPresence == Presence::kOptionalOmitted) {
      if (!m.has_value()) return true;
    }
    if constexpr (F::kPresence == Presence::kOmitEmpty) {
      if (is_empty(m)) return true;
    }
    s.key(f.key);
    Codec<M>::write(s, m);
    return true;
  });
}

template <typename T>
constexpr auto record_spec() {
  if constexpr (HasRecord<T>) {
    return json_record(Tag<T>{});
  } else {
    static_assert(std::is_empty_v<T>, "a kind with fields needs a json_record");
    return record<T>("");
  }
}

template <typename T>
std::string integer_name() {
  return std::string(std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8);
}

}  // namespace codec_detail

// ---- Codecs -------------------------------------------------------------------------------------

template <>
struct Codec<bool> {
  static std::string expected() { return "a boolean"; }
  static Status read(const Value& v, bool& out) {
    if (!v.is_bool()) return codec_detail::invalid_type(v, expected());
    out = v.as_bool();
    return ok_status();
  }
  static Status read(TextReader& r, bool& out) { return codec_detail::read_via_value(r, out); }
  template <typename Sink>
  static void write(Sink& s, bool v) {
    s.boolean(v);
  }
};

template <typename I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>) struct Codec<I> {
  static std::string expected() { return codec_detail::integer_name<I>(); }
  static Status read(const Value& v, I& out) {
    if (v.kind() == Kind::kUint) {
      uint64_t u = v.as_uint();
      if (u > static_cast<uint64_t>(std::numeric_limits<I>::max()))
        return codec_detail::invalid_value(v, expected());
      out = static_cast<I>(u);
      return ok_status();
    }
    if (v.kind() == Kind::kInt) {
      int64_t i = v.as_int();
      if constexpr (std::is_unsigned_v<I>) {
        return codec_detail::invalid_value(v, expected());
      } else {
        if (i < static_cast<int64_t>(std::numeric_limits<I>::min()))
          return codec_detail::invalid_value(v, expected());
        out = static_cast<I>(i);
        return ok_status();
      }
    }
    return codec_detail::invalid_type(v, expected());
  }
  static Status read(TextReader& r, I& out) { return codec_detail::read_via_value(r, out); }
  template <typename Sink>
  static void write(Sink& s, I v) {
    if constexpr (std::is_signed_v<I>) {
      if (v < 0) {
        s.sint(static_cast<int64_t>(v));
        return;
      }
    }
    s.uint(static_cast<uint64_t>(v));
  }
};

template <>
struct Codec<double> {
  static std::string expected() { return "f64"; }
  static Status read(const Value& v, double& out) {
    if (!v.is_number()) return codec_detail::invalid_type(v, expected());
    out = v.as_double();
    return ok_status();
  }
  static Status read(TextReader& r, double& out) { return codec_detail::read_via_value(r, out); }
  template <typename Sink>
  static void write(Sink& s, double v) {
    s.real(v);
  }
};

template <>
struct Codec<std::string> {
  static std::string expected() { return "a string"; }
  static Status read(const Value& v, std::string& out) {
    if (!v.is_string()) return codec_detail::invalid_type(v, expected());
    out = v.as_string();
    return ok_status();
  }
  static Status read(TextReader& r, std::string& out) { return codec_detail::read_via_value(r, out); }
  template <typename Sink>
  static void write(Sink& s, const std::string& v) {
    s.string(v);
  }
};

template <>
struct Codec<Value> {
  static std::string expected() { return "any valid JSON value"; }
  static Status read(const Value& v, Value& out) {
    out = v;
    return ok_status();
  }
  static Status read(TextReader& r, Value& out) { return r.read_value(out); }
  template <typename Sink>
  static void write(Sink& s, const Value& v) {
    s.value(v);
  }
};

template <typename U>
struct Codec<std::optional<U>> {
  static std::string expected() { return Codec<U>::expected(); }
  static Status read(const Value& v, std::optional<U>& out) {
    if (v.is_null()) {
      out.reset();
      return ok_status();
    }
    U inner{};
    SELK_TRY(Codec<U>::read(v, inner));
    out = std::move(inner);
    return ok_status();
  }
  static Status read(TextReader& r, std::optional<U>& out) {
    if (r.peek() == 'n') {
      size_t at = r.offset();
      Value v;
      SELK_TRY(r.read_value(v));
      if (v.is_null()) {
        out.reset();
        return ok_status();
      }
      return r.error_at(at, codec_detail::invalid_type(v, expected()).message());
    }
    U inner{};
    SELK_TRY(Codec<U>::read(r, inner));
    out = std::move(inner);
    return ok_status();
  }
  template <typename Sink>
  static void write(Sink& s, const std::optional<U>& v) {
    if (v) {
      Codec<U>::write(s, *v);
    } else {
      s.null();
    }
  }
};

template <typename U>
struct Codec<std::vector<U>> {
  static std::string expected() { return "a sequence"; }
  static Status read(const Value& v, std::vector<U>& out) {
    const Array* a = v.array_if();
    if (!a) return codec_detail::invalid_type(v, expected());
    std::vector<U> items;
    items.reserve(a->size());
    for (const Value& e : *a) {
      U item{};
      SELK_TRY(Codec<U>::read(e, item));
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return ok_status();
  }
  static Status read(TextReader& r, std::vector<U>& out) {
    if (r.peek() != '[') return codec_detail::read_via_value(r, out);
    SELK_TRY(r.begin_array());
    std::vector<U> items;
    for (bool first = true;; first = false) {
      SELK_ASSIGN_OR_RETURN(bool more, r.next_element(first));
      if (!more) break;
      U item{};
      SELK_TRY(Codec<U>::read(r, item));
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return ok_status();
  }
  template <typename Sink>
  static void write(Sink& s, const std::vector<U>& v) {
    s.begin_array();
    for (const U& e : v) Codec<U>::write(s, e);
    s.end_array();
  }
};

template <typename U>
struct Codec<std::map<std::string, U>> {
  static std::string expected() { return "a map"; }
  static Status read(const Value& v, std::map<std::string, U>& out) {
    const Object* o = v.object_if();
    if (!o) return codec_detail::invalid_type(v, expected());
    std::map<std::string, U> items;
    for (const Member& m : *o) {
      U item{};
      SELK_TRY(Codec<U>::read(m.value, item));
      items.emplace(m.key, std::move(item));
    }
    out = std::move(items);
    return ok_status();
  }
  static Status read(TextReader& r, std::map<std::string, U>& out) {
    if (r.peek() != '{') return codec_detail::read_via_value(r, out);
    SELK_TRY(r.begin_object());
    std::map<std::string, U> items;
    std::string_view key;
    size_t key_at = 0;
    for (bool first = true;; first = false) {
      SELK_ASSIGN_OR_RETURN(bool more, r.next_member(first, key, key_at));
      if (!more) break;
      std::string k(key);
      if (r.options().unique_keys && items.count(k) != 0) {
        return r.error_at(key_at, codec_detail::duplicate_field(k).message());
      }
      U item{};
      SELK_TRY(Codec<U>::read(r, item));
      items.insert_or_assign(std::move(k), std::move(item));
    }
    out = std::move(items);
    return ok_status();
  }
  template <typename Sink>
  static void write(Sink& s, const std::map<std::string, U>& v) {
    s.begin_object();
    for (const auto& [k, e] : v) {
      s.key(k);
      Codec<U>::write(s, e);
    }
    s.end_object();
  }
};

template <typename A, typename B>
struct Codec<std::pair<A, B>> {
  static std::string expected() { return "a tuple of size 2"; }
  static Status read(const Value& v, std::pair<A, B>& out) {
    const Array* a = v.array_if();
    if (!a) return codec_detail::invalid_type(v, expected());
    if (a->size() != 2) return codec_detail::invalid_length(a->size(), expected());
    std::pair<A, B> p{};
    SELK_TRY(Codec<A>::read((*a)[0], p.first));
    SELK_TRY(Codec<B>::read((*a)[1], p.second));
    out = std::move(p);
    return ok_status();
  }
  static Status read(TextReader& r, std::pair<A, B>& out) { return codec_detail::read_via_value(r, out); }
  template <typename Sink>
  static void write(Sink& s, const std::pair<A, B>& v) {
    s.begin_array();
    Codec<A>::write(s, v.first);
    Codec<B>::write(s, v.second);
    s.end_array();
  }
};

template <typename E>
requires HasEnum<E>
struct Codec<E> {
  static std::string expected() { return "string or map"; }
  static Status lookup(std::string_view text, E& out) {
    const auto spec = json_enum(Tag<E>{});
    constexpr size_t kCount = std::tuple_size_v<decltype(spec.texts)>;
    if (std::optional<E> found = enum_from_text(spec, text)) {
      out = *found;
      return ok_status();
    }
    std::array<std::string_view, kCount> names;
    for (size_t i = 0; i < kCount; ++i) names[i] = spec.texts[i].second;
    return codec_detail::unknown_variant(text, names.data(), kCount);
  }
  static Status read(const Value& v, E& out) {
    if (const std::string* s = v.string_if()) return lookup(*s, out);
    if (const Object* o = v.object_if()) {
      if (o->size() != 1) return Error("invalid value: map, expected map with a single key");
      const Member& m = *o->begin();
      SELK_TRY(lookup(m.key, out));
      if (!m.value.is_null()) return codec_detail::invalid_type(m.value, "null");
      return ok_status();
    }
    return codec_detail::invalid_type(v, expected());
  }
  static Status read(TextReader& r, E& out) { return codec_detail::read_via_value(r, out); }
  static std::string_view text(E v) { return enum_text(v); }
  template <typename Sink>
  static void write(Sink& s, E v) {
    s.string(text(v));
  }
};

template <typename T>
requires HasRecord<T>
struct Codec<T> {
  static std::string expected() { return codec_detail::struct_expected(json_record(Tag<T>{}).name); }
  // Reads into a fresh record (its own defaults), moved to `out` only when whole.
  static Status read(const Value& v, T& out) {
    const auto spec = json_record(Tag<T>{});
    T fresh{};
    if (const Object* o = v.object_if()) {
      SELK_TRY(codec_detail::read_members<T>(spec, *o, fresh));
    } else if (const Array* a = v.array_if()) {
      SELK_TRY(codec_detail::read_elements<T>(spec, a->data(), a->size(), fresh));
    } else {
      return codec_detail::invalid_type(v, expected());
    }
    out = std::move(fresh);
    return ok_status();
  }
  static Status read(TextReader& r, T& out) {
    const auto spec = json_record(Tag<T>{});
    char c = r.peek();
    if (c == '{' || c == '[') {
      T fresh{};
      if (c == '{') {
        SELK_TRY(codec_detail::read_members_text<T>(spec, r, fresh));
      } else {
        SELK_TRY(r.begin_array());
        SELK_TRY(codec_detail::read_elements_text<T>(spec, r, 0, fresh));
      }
      out = std::move(fresh);
      return ok_status();
    }
    size_t at = r.offset();
    Value v;
    SELK_TRY(r.read_value(v));
    return r.error_at(at, codec_detail::invalid_type(v, expected()).message());
  }
  template <typename Sink>
  static void write(Sink& s, const T& v) {
    s.begin_object();
    codec_detail::write_fields(s, json_record(Tag<T>{}), v);
    s.end_object();
  }
};

template <typename V>
requires HasTagged<V>
struct Codec<V> {
  static constexpr size_t kKinds = std::variant_size_v<V>;

  static std::string expected() { return codec_detail::tagged_expected(json_tagged(Tag<V>{}).name); }

  // Finds the kind named `text`, or the unknown-value error.
  static Result<size_t> kind_index(std::string_view text) {
    const auto spec = json_tagged(Tag<V>{});
    for (size_t i = 0; i < kKinds; ++i) {
      if (spec.kind_names[i] == text) return i;
    }
    return codec_detail::unknown_variant(text, spec.kind_names.data(), kKinds);
  }

  // Calls f(std::integral_constant<size_t, I>) for the runtime index.
  template <typename F>
  static Status with_kind(size_t index, F&& f) {
    Status st;
    [&]<size_t... I>(std::index_sequence<I...>) {
      (void)((index == I ? (st = f(std::integral_constant<size_t, I>{}), true) : false) || ...);
    }
    (std::make_index_sequence<kKinds>{});
    return st;
  }

  static Status read(const Value& v, V& out) {
    if (const Object* o = v.object_if()) {
      const Value* k = o->find("kind");
      if (!k) return codec_detail::missing_field("kind");
      if (!k->is_string()) return codec_detail::invalid_type(*k, "variant identifier");
      SELK_ASSIGN_OR_RETURN(size_t index, kind_index(k->as_string()));
      return with_kind(index, [&](auto I) -> Status {
        using K = std::variant_alternative_t<I, V>;
        K item{};
        SELK_TRY(codec_detail::read_members<K>(codec_detail::record_spec<K>(), *o, item));
        out.template emplace<I>(std::move(item));
        return ok_status();
      });
    }
    if (const Array* a = v.array_if()) {
      if (a->empty()) return codec_detail::invalid_length(0, expected());
      const Value& k = (*a)[0];
      if (!k.is_string()) return codec_detail::invalid_type(k, "variant identifier");
      SELK_ASSIGN_OR_RETURN(size_t index, kind_index(k.as_string()));
      return with_kind(index, [&](auto I) -> Status {
        using K = std::variant_alternative_t<I, V>;
        K item{};
        SELK_TRY(codec_detail::read_elements<K>(codec_detail::record_spec<K>(), a->data() + 1, a->size() - 1,
                                                item));
        out.template emplace<I>(std::move(item));
        return ok_status();
      });
    }
    return codec_detail::invalid_type(v, expected());
  }

  static Status read(TextReader& r, V& out) {
    char c = r.peek();
    const size_t start = r.offset();
    if (c == '{') {
      // First pass: find `kind` wherever it stands; then read the object again as that kind.
      const int depth = r.depth();
      SELK_TRY(r.begin_object());
      std::optional<size_t> index;
      std::string_view key;
      size_t key_at = 0;
      for (bool first = true;; first = false) {
        SELK_ASSIGN_OR_RETURN(bool more, r.next_member(first, key, key_at));
        if (!more) break;
        if (key != "kind") {
          SELK_TRY(r.skip_value());
          continue;
        }
        if (index) return r.error_at(key_at, codec_detail::duplicate_field("kind").message());
        size_t at = r.offset();
        Value k;
        SELK_TRY(r.read_value(k));
        if (!k.is_string())
          return r.error_at(at, codec_detail::invalid_type(k, "variant identifier").message());
        Result<size_t> found = kind_index(k.as_string());
        if (!found.ok()) return r.error_at(at, found.error().message());
        index = *found;
      }
      if (!index)
        return r.error_at(codec_detail::last_offset(r), codec_detail::missing_field("kind").message());
      r.rewind(start, depth);
      Status st = with_kind(*index, [&](auto I) -> Status {
        using K = std::variant_alternative_t<I, V>;
        K item{};
        SELK_TRY(codec_detail::read_members_text<K>(codec_detail::record_spec<K>(), r, item));
        out.template emplace<I>(std::move(item));
        return ok_status();
      });
      return st;
    }
    if (c == '[') {
      SELK_TRY(r.begin_array());
      SELK_ASSIGN_OR_RETURN(bool more, r.next_element(true));
      if (!more)
        return r.error_at(codec_detail::last_offset(r),
                          codec_detail::invalid_length(0, expected()).message());
      size_t at = r.offset();
      Value k;
      SELK_TRY(r.read_value(k));
      if (!k.is_string())
        return r.error_at(at, codec_detail::invalid_type(k, "variant identifier").message());
      Result<size_t> found = kind_index(k.as_string());
      if (!found.ok()) return r.error_at(at, found.error().message());
      return with_kind(*found, [&](auto I) -> Status {
        using K = std::variant_alternative_t<I, V>;
        K item{};
        SELK_TRY(codec_detail::read_elements_text<K>(codec_detail::record_spec<K>(), r, 1, item));
        out.template emplace<I>(std::move(item));
        return ok_status();
      });
    }
    Value v;
    SELK_TRY(r.read_value(v));
    return r.error_at(start, codec_detail::invalid_type(v, expected()).message());
  }

  static std::string_view kind_name(const V& v) { return json_tagged(Tag<V>{}).kind_names[v.index()]; }

  template <typename Sink>
  static void write(Sink& s, const V& v) {
    s.begin_object();
    s.key("kind");
    s.string(kind_name(v));
    std::visit(
        [&](const auto& item) {
          using K = std::decay_t<decltype(item)>;
          codec_detail::write_fields(s, codec_detail::record_spec<K>(), item);
        },
        v);
    s.end_object();
  }
};

// ---- Entry points -------------------------------------------------------------------------------

template <typename T>
Value to_value(const T& v) {
  ValueBuilder b;
  Codec<T>::write(b, v);
  return b.take();
}

template <typename T>
std::string to_pretty_text(const T& v) {
  std::string out;
  TextWriter w(out, TextWriter::Style::kPretty);
  Codec<T>::write(w, v);
  return out;
}

template <typename T>
std::string to_compact_text(const T& v) {
  std::string out;
  TextWriter w(out, TextWriter::Style::kCompact);
  Codec<T>::write(w, v);
  return out;
}

template <typename T>
[[nodiscard]] Result<T> from_value(const Value& v) {
  T out{};
  SELK_TRY(Codec<T>::read(v, out));
  return out;
}

template <typename T>
[[nodiscard]] Result<T> from_text(std::string_view text, ReadOptions options = {}) {
  TextReader r(text, options);
  T out{};
  SELK_TRY(Codec<T>::read(r, out));
  SELK_TRY(r.finish());
  return out;
}

template <typename T>
[[nodiscard]] Result<T> parse_and_read(std::string_view text) {
  SELK_ASSIGN_OR_RETURN(Value v, parse(text));
  return from_value<T>(v);
}

}  // namespace selk::base::json
