// Doubles as the JSON layer writes and reads them, in one place per backend: <charconv>
// (double_text.cc) wherever the standard library converts doubles, and the C library in the
// WebAssembly build (double_text_wasm.cc), whose libc++ has no floating-point <charconv>. Neither
// depends on the process's locale. Any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace selk::base {

// The shortest digits that read back as the finite `d`, in scientific form ("-1.25e+02", "5e-324"),
// as std::to_chars(…, chars_format::scientific) writes them. `buf` holds at least 32 bytes; returns
// the length written.
std::size_t shortest_scientific(double d, char* buf);

// The shorter of the fixed and the scientific form of the shortest digits that read back as the
// finite `d` ("38", "0.1", "1e+22"), the fixed one when they tie, as std::to_chars(first, last, d)
// writes it. `buf` holds at least 32 bytes; returns the length written.
std::size_t shortest_text(double d, char* buf);

enum class DoubleRead { kOk, kOutOfRange, kInvalid };

// `text`, a number in JSON's grammar, as the nearest double. kOutOfRange when its magnitude is beyond
// the largest double; a value below the smallest reads as 0 or a subnormal. kInvalid when `text` is
// not a number at all.
DoubleRead read_double(std::string_view text, double& out);

}  // namespace selk::base
