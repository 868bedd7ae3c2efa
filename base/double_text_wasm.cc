// The WebAssembly build's backend of base/double_text.h: the C library's correctly rounded printf and
// strtod (the page's C library has only the "C" locale).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/double_text.h"

namespace selk::base {

std::size_t shortest_scientific(double d, char* buf) {
  // The fewest significant digits whose correctly rounded form reads back as d.
  int n = 0;
  for (int precision = 0; precision <= 16; ++precision) {
    n = std::snprintf(buf, 32, "%.*e", precision, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  return static_cast<std::size_t>(n);
}

std::size_t shortest_text(double d, char* buf) {
  char sci[32];
  const std::size_t n = shortest_scientific(d, sci);
  const std::string_view s(sci, n);
  const bool negative = s[0] == '-';
  const std::size_t e = s.find('e');
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
    if (s[i] != '.') digits += s[i];
  }
  const int exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
  const int count = static_cast<int>(digits.size());
  std::string fixed = negative ? "-" : "";
  if (exponent >= count - 1) {
    fixed += digits + std::string(static_cast<std::size_t>(exponent - count + 1), '0');
  } else if (exponent >= 0) {
    fixed += digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
             digits.substr(static_cast<std::size_t>(exponent + 1));
  } else {
    fixed += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  if (fixed.size() <= n && fixed.size() < 32) {
    fixed.copy(buf, fixed.size());
    return fixed.size();
  }
  s.copy(buf, n);
  return n;
}

DoubleRead read_double(std::string_view text, double& out) {
  const std::string copy(text);
  char* end = nullptr;
  out = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return DoubleRead::kInvalid;
  return std::isfinite(out) ? DoubleRead::kOk : DoubleRead::kOutOfRange;
}

}  // namespace selk::base
