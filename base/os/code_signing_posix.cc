#include "base/os/code_signing.h"

namespace selk::base {
namespace {

class NoSignatures final : public CodeSigning {
 public:
  uint32_t verify_trust(const std::string&) override { return kNotSigned; }
  std::optional<std::vector<uint8_t>> signer_thumbprint(const std::string&) override { return std::nullopt; }
};

}  // namespace

CodeSigning& system_code_signing() {
  static NoSignatures signing;
  return signing;
}

}  // namespace selk::base
