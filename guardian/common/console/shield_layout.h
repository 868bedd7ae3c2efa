// Where the shield window draws its text: a column of at most 900 pixels, centred horizontally,
// and the measured text centred vertically in the window. Pure; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace selk::guardian {

inline constexpr int32_t kShieldColumnMax = 900;
// What the shield shows when the guardian gives no text.
inline constexpr std::string_view kDefaultShieldText = "Selk Vantle is not running.";

struct ShieldRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const ShieldRect&, const ShieldRect&) = default;
};

// The rectangle the text is measured in (word breaks within the column): the column centred
// across `client_width`, top and bottom 0. A negative width counts as 0.
ShieldRect shield_measure_rect(int32_t client_width);
// The rectangle the text is drawn into, given its measured height: the column's left edge and
// width, the top at half of what the text leaves free (each halving truncated towards zero, so a
// text taller than the window starts above it).
ShieldRect shield_text_rect(int32_t client_width, int32_t client_height, int32_t text_height);

}  // namespace selk::guardian
