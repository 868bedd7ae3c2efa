#include "vantle/records/debug_text.h"

namespace selk::vantle {

void append_debug_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void append_debug_optional(std::string& out, const std::optional<int64_t>& value) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  out += std::to_string(*value);
  out += ')';
}

void append_debug_texts(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    append_debug_quoted(out, texts[i]);
  }
  out += ']';
}

std::string debug_word(std::string_view snake_case_word) {
  std::string out;
  bool upper = true;
  for (char c : snake_case_word) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

}  // namespace selk::vantle
