// from_base64 over arbitrary text: whatever it accepts is the one canonical encoding of its bytes,
// and every byte string encodes to a text it accepts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/crypto/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = selk::base::from_base64(text);
  if (decoded.ok() && selk::base::to_base64(*decoded) != text) std::abort();
  if (!decoded.ok() && decoded.error().message() != "base64 decode failed") std::abort();
  auto back = selk::base::from_base64(selk::base::to_base64(selk::base::ByteView(data, size)));
  if (!back.ok() || back->size() != size || !std::equal(back->begin(), back->end(), data)) std::abort();
  return 0;
}
