#include "base/os/error.h"

namespace selk::base {

Error os_error(const std::string& prefix, int code) {
  std::string text = os_error_text(code);
  std::string sentence = prefix.empty() ? text : prefix + ": " + text;
  if (os_error_is_not_found(code)) return Error(std::string(kNotFoundCode), std::move(sentence));
  return Error(std::move(sentence));
}

}  // namespace selk::base
