// Operating-system error codes as sentences, in one place per platform.
//
// A code is errno on POSIX and a GetLastError() value on Windows. Its sentence is the system's own
// message text followed by " (os error N)", for example "No such file or directory (os error 2)".
// Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace selk::base {

// The calling thread's last error code (errno, or GetLastError()).
int last_os_error();

// The sentence for `code`: the system's message text (trailing blanks and line breaks removed),
// then " (os error {code})". A code the system has no text for reads "Unknown error".
std::string os_error_text(int code);

// True for the codes that mean the file or one of its folders does not exist.
bool os_error_is_not_found(int code);

// True for the code of an exclusive creation that found the name taken.
bool os_error_is_exists(int code);

// The code word of an error about a file or folder that does not exist, and its test.
inline constexpr std::string_view kNotFoundCode = "not_found";
inline bool is_not_found(const Error& error) { return error.code() == kNotFoundCode; }

// An Error whose sentence is `prefix` + ": " + os_error_text(code) (the text alone when `prefix` is
// empty) and whose code word is "not_found" when os_error_is_not_found(code), else empty.
Error os_error(const std::string& prefix, int code);

}  // namespace selk::base
