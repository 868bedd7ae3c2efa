// redact and its steps over arbitrary bytes: no read outside the text, well-formed UTF-8 out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "engine/redaction.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string& out :
       {selk::engine::redact(text), selk::engine::redact_pii(text), selk::engine::redact_passwords(text),
        selk::engine::redact_sensitive_patterns(text)}) {
    if (!selk::base::is_valid_utf8(out)) std::abort();
  }
  return 0;
}
