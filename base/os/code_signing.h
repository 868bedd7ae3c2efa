// Whether a program file is signed like Selk's own: the system's trust check (Windows: Authenticode through
// WinVerifyTrust), then the thumbprint of the certificate that signed the file. A thumbprint says who signed,
// not whether the signature holds, so callers take one only after the trust check passed. The guardian judges
// its pipe peers at installed paths this way, and the app the uninstaller before it hands it a removal
// ticket.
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
#include <string_view>
#include <vector>

#include "base/crypto/bytes.h"
#include "base/result.h"

namespace selk::base {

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

// Success when the file at `path` passes the trust check and was signed by `signer` (a thumbprint
// taken from signer_thumbprint); otherwise, with `shown` naming the file: "{shown} is not validly
// signed (0x{code, 8 hexadecimal digits})", "{shown} has no signer" or "{shown} is signed by
// {thumbprint}, not Selk". The thumbprint is asked for only after the trust check passed.
[[nodiscard]] Status check_signed_by(CodeSigning& signing, const std::string& path,
                                     const std::vector<uint8_t>& signer, std::string_view shown);

// Lower-case hexadecimal, two digits per byte ("" for no bytes).
std::string thumbprint_hex(ByteView bytes);

}  // namespace selk::base
