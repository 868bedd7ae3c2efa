// Trimming of Unicode White_Space for the settings checks of this folder.
//
// Seam: base/ is gaining the project's Unicode text facilities; once its White_Space trim lands,
// these calls move to it and this file goes. The set below is the full White_Space property of
// the Unicode Character Database (25 code points), so the answers will not change.
//
// Pure functions; any thread. Bytes that are not valid UTF-8 are never white space and are kept.
#pragma once

#include <cstddef>
#include <string_view>

namespace selk::inference {

// `text` without the White_Space characters at both ends (a view into `text`).
std::string_view trim_white_space(std::string_view text);

// The length in bytes of the White_Space character that starts at byte `pos`, or 0 when none does
// (also at or past the end).
size_t white_space_length_at(std::string_view text, size_t pos);

}  // namespace selk::inference
