// How the pipe server judges a program file's code signature before it trusts an installed path:
// the system's trust check (Windows: Authenticode through WinVerifyTrust), then the thumbprint of
// the certificate that signed the file. A thumbprint says who signed, not whether the signature
// holds, so callers take one only after the trust check passed.
//
// The trust check makes no revocation check: that needs the network, and a PC that starts
// offline would then refuse its own app.
//
// POSIX has no signed program files: the check never passes (kNotSigned) and no file has a signer.
//
// Thread: any; the calls keep no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/crypto/bytes.h"

namespace selk::guardian {

// The trust check's result for a file without a signature (TRUST_E_NOSIGNATURE).
inline constexpr uint32_t kNotSigned = 0x800B0100;

class CodeSigning {
 public:
  virtual ~CodeSigning() = default;
  // 0 when the file's signature is valid and trusted; otherwise the check's result code.
  virtual uint32_t verify_trust(const std::string& path) = 0;
  // The SHA-1 thumbprint (at most 20 bytes) of the certificate that signed the file; none when the
  // file carries no embedded signature or any step fails.
  virtual std::optional<std::vector<uint8_t>> signer_thumbprint(const std::string& path) = 0;
};

// The system's own check.
CodeSigning& system_code_signing();

// Lower-case hexadecimal, two digits per byte ("" for no bytes).
std::string thumbprint_hex(base::ByteView bytes);

}  // namespace selk::guardian
