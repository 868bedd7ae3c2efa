#include "base/double_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace selk::base {

std::size_t shortest_scientific(double d, char* buf) {
  auto r = std::to_chars(buf, buf + 32, d, std::chars_format::scientific);
  return static_cast<std::size_t>(r.ptr - buf);
}

std::size_t shortest_text(double d, char* buf) {
  auto r = std::to_chars(buf, buf + 32, d);
  return static_cast<std::size_t>(r.ptr - buf);
}

DoubleRead read_double(std::string_view text, double& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value unset on both overflow and underflow; strtod tells them apart, and
    // a JSON number holds no decimal separator a locale could change.
    const std::string copy(text);
    out = std::strtod(copy.c_str(), nullptr);
    return std::isfinite(out) ? DoubleRead::kOk : DoubleRead::kOutOfRange;
  }
  if (ec != std::errc() || ptr != text.data() + text.size()) return DoubleRead::kInvalid;
  return DoubleRead::kOk;
}

}  // namespace selk::base
