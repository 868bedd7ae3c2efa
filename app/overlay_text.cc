#include "app/overlay_text.h"

#include "base/unicode.h"

namespace selk::app {
namespace {

// Appended rather than concatenated: GCC 12's restrict check misreads `"0" + text` in the mingw build.
void append_two_digits(std::string& out, std::int64_t n) {
  if (n < 10) out += '0';
  out += std::to_string(n);
}

}  // namespace

std::string_view overlay_title(const vantle::Intervention& intervention) {
  switch (intervention.index()) {
    case 0:
      return "A note from your judge";
    case 1:
      return "A gentle nudge";
    case 2:
      return "Screen covered";
    case 3:
      return "Locked for a moment";
    default:
      return "Selk can't see right now";
  }
}

bool is_toast(const vantle::Intervention& intervention) { return intervention.index() <= 1; }

std::string overlay_text(const vantle::Intervention& intervention) {
  const std::string& text = std::visit(
      [](const auto& i) -> const std::string& {
        if constexpr (requires { i.reason; }) {
          return i.reason;
        } else {
          return i.text;
        }
      },
      intervention);
  if (base::trim_white_space(text).empty())
    return is_toast(intervention) ? "A gentle nudge." : "Take a breath.";
  return text;
}

std::string lock_countdown_text(std::int64_t remaining_ms) {
  const std::int64_t secs = remaining_ms <= 0 ? 0 : (remaining_ms + 999) / 1000;
  if (secs == 0) return "Unlocking\u2026";
  std::string out = "Unlocks in ";
  if (secs < 3600) {
    out += std::to_string(secs / 60);
  } else {
    out += std::to_string(secs / 3600);
    out += ':';
    append_two_digits(out, secs / 60 % 60);
  }
  out += ':';
  append_two_digits(out, secs % 60);
  return out;
}

}  // namespace selk::app
