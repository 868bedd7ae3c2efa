#include <errno.h>
#include <string.h>

#include "base/os/error.h"

namespace selk::base {

int last_os_error() { return errno; }

std::string os_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r may return a static string instead of filling the buffer; the XSI one
  // returns an int. Both are handled by the overloads below.
  struct Pick {
    static const char* text(int rc, const char* buf) { return rc == 0 ? buf : nullptr; }
    static const char* text(const char* result, const char*) { return result; }
  };
  buffer[0] = '\0';
  const char* text = Pick::text(strerror_r(code, buffer, sizeof buffer), buffer);
  std::string message = (text != nullptr && text[0] != '\0') ? text : "Unknown error";
  return message + " (os error " + std::to_string(code) + ")";
}

bool os_error_is_not_found(int code) { return code == ENOENT || code == ENOTDIR; }

bool os_error_is_exists(int code) { return code == EEXIST; }

}  // namespace selk::base
