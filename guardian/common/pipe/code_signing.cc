#include "guardian/common/pipe/code_signing.h"

namespace selk::guardian {

std::string thumbprint_hex(base::ByteView bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

}  // namespace selk::guardian
