#include "base/codec.h"

#include <string>

namespace selk::base::json::codec_detail {

namespace {

// Concatenates its parts. Built with += only: GCC 12 warns falsely (-Wrestrict) on
// `"literal" + std::string` at -O3.
template <typename... P>
std::string cat(const P&... parts) {
  std::string s;
  ((s += parts), ...);
  return s;
}

}  // namespace

std::string describe(const Value& v) {
  std::string out;
  switch (v.kind()) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::kUint:
      return cat("integer `", std::to_string(v.as_uint()), "`");
    case Kind::kInt:
      return cat("integer `", std::to_string(v.as_int()), "`");
    case Kind::kDouble:
      out = "floating point `";
      append_double(out, v.as_double());
      out += '`';
      return out;
    case Kind::kString:
      out = "string ";
      append_string(out, v.as_string());
      return out;
    case Kind::kArray:
      return "sequence";
    case Kind::kObject:
      return "map";
  }
  return "null";
}

Error invalid_type(const Value& found, std::string_view expected) {
  return Error(cat("invalid type: ", describe(found), ", expected ", expected));
}

Error invalid_value(const Value& found, std::string_view expected) {
  return Error(cat("invalid value: ", describe(found), ", expected ", expected));
}

Error invalid_length(size_t count, std::string_view expected) {
  return Error(cat("invalid length ", std::to_string(count), ", expected ", expected));
}

Error missing_field(std::string_view key) { return Error(cat("missing field `", key, "`")); }

Error duplicate_field(std::string_view key) { return Error(cat("duplicate field `", key, "`")); }

Error unknown_variant(std::string_view value, const std::string_view* texts, size_t count) {
  std::string s = cat("unknown variant `", value, "`, expected ");
  if (count == 0) {
    s += "nothing";
  } else if (count == 1) {
    s += cat("`", texts[0], "`");
  } else if (count == 2) {
    s += cat("`", texts[0], "` or `", texts[1], "`");
  } else {
    s += "one of ";
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) s += ", ";
      s += cat("`", texts[i], "`");
    }
  }
  return Error(std::move(s));
}

std::string struct_expected(std::string_view name) { return cat("struct ", name); }

std::string array_form_expected(std::string_view name, size_t fields) {
  return cat("struct ", name, " with ", std::to_string(fields), " elements");
}

std::string tagged_expected(std::string_view name) { return cat("internally tagged enum ", name); }

size_t last_offset(TextReader& r) { return r.consumed() > 0 ? r.consumed() - 1 : 0; }

}  // namespace selk::base::json::codec_detail
