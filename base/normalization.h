// Unicode Normalization Form C (canonical decomposition, then canonical composition), from the
// tables of the Unicode Character Database version unicode_tables::kUnicodeVersion.
//
// Values that are not scalar values (surrogates, values above U+10FFFF) are kept as they are by the
// code-point form; the UTF-8 form reads each ill-formed subpart as U+FFFD (see base/utf8.h), so its
// result is always well-formed UTF-8.
//
// All functions are pure and may be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace selk::base {

// Whether normalization never looks across the place before `c`: `c` is a starter that nothing
// before it composes with and that stays as it is. A text cut only at such places normalizes
// piece by piece to the same result as whole.
bool is_nfc_boundary_before(char32_t c);

// The NFC form of a sequence of code points.
std::u32string to_nfc(std::u32string_view text);

// The NFC form of UTF-8 text.
std::string to_nfc(std::string_view text);

}  // namespace selk::base
