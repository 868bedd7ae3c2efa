// UTF-8 decoding, validation, cutting and case mapping of arbitrary bytes: nothing may crash or read
// outside the input, every text result must be well-formed UTF-8, and the functions must agree with
// each other about where the ill-formed parts are.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "base/utf8.h"

namespace {

using namespace selk::base;

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the cut length, the rest is the text.
  const std::size_t max_chars = size > 0 ? data[0] : 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                              size > 0 ? size - 1 : 0);

  // Decoding character by character covers the whole text and agrees with validation.
  std::size_t offset = 0, chars = 0;
  bool all_valid = true;
  std::string rebuilt;
  while (offset < text.size()) {
    const DecodedChar d = decode_utf8_at(text, offset);
    require(d.length >= 1 && d.length <= 4 && offset + d.length <= text.size());
    require(d.valid ? is_scalar_value(d.value) : d.value == kReplacementCharacter);
    if (d.valid) require(encode_utf8(d.value) == text.substr(offset, d.length));
    all_valid = all_valid && d.valid;
    append_utf8(rebuilt, d.value);
    offset += d.length;
    ++chars;
  }
  require(is_valid_utf8(text) == all_valid);
  require(first_invalid_utf8(text).has_value() != all_valid);
  require(char_count(text) == chars);

  const std::string repaired = to_valid_utf8(text);
  require(repaired == rebuilt);
  require(is_valid_utf8(repaired));
  require(char_count(repaired) == chars);
  if (all_valid) require(repaired == text);

  const std::string cut = truncate_chars(text, max_chars);
  require(is_valid_utf8(cut));
  require(char_count(cut) == (chars <= max_chars ? chars : max_chars));
  const std::string_view prefix = first_chars(text, max_chars);
  require(prefix == text.substr(0, prefix.size()));
  require(char_count(prefix) == (chars < max_chars ? chars : max_chars));

  const std::string lower = to_lower(text);
  const std::string upper = to_upper(text);
  const std::string folded = simple_case_fold(text);
  require(is_valid_utf8(lower) && is_valid_utf8(upper) && is_valid_utf8(folded));
  // Simple folding maps one character to one; folding is idempotent.
  require(char_count(folded) == chars);
  require(simple_case_fold(folded) == folded);

  const std::string_view trimmed = trim_white_space(text);
  require(trimmed.data() >= text.data() && trimmed.data() + trimmed.size() <= text.data() + text.size());
  require(trim_white_space(trimmed) == trimmed);
  return 0;
}
