// The pieces of the diagnostic renderings the records share (`debug_text` of each record): a text
// quoted with `"` and `\` escaped, an optional number as Some(n) or None, and an enumeration
// word as its name in the renderings (app_stopped → AppStopped).
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.h"

namespace selk::vantle {

void append_debug_quoted(std::string& out, std::string_view text);
void append_debug_optional(std::string& out, const std::optional<int64_t>& value);
void append_debug_texts(std::string& out, const std::vector<std::string>& texts);  // ["a", "b"]
std::string debug_word(std::string_view snake_case_word);

// The rendering's name of an enumeration value: its JSON word in UpperCamelCase.
template <typename E>
std::string debug_name(E value) {
  return debug_word(base::json::Codec<E>::text(value));
}

}  // namespace selk::vantle
