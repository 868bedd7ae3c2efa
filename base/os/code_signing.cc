#include "base/os/code_signing.h"

#include <cstdio>

namespace selk::base {

std::string thumbprint_hex(ByteView bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

Status check_signed_by(CodeSigning& signing, const std::string& path, const std::vector<uint8_t>& signer,
                       std::string_view shown) {
  const uint32_t trust = signing.verify_trust(path);
  if (trust != 0) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(trust));
    return Error(std::string(shown) + " is not validly signed (" + code + ")");
  }
  const std::optional<std::vector<uint8_t>> found = signing.signer_thumbprint(path);
  if (!found) return Error(std::string(shown) + " has no signer");
  if (*found != signer)
    return Error(std::string(shown) + " is signed by " + thumbprint_hex(*found) + ", not Selk");
  return ok_status();
}

}  // namespace selk::base
