// Per-user protection of small secrets at rest (API keys, device tokens in settings files).
//
// `protect` seals bytes so that only the same user account can `unprotect` them; anyone else who
// obtains the sealed bytes (another account on the PC, a copy of the file elsewhere) learns nothing
// of them and cannot alter them unnoticed. On Windows this is the system's per-user data protection
// (CryptProtectData / CryptUnprotectData, user scope). On POSIX it is our own layer with the same
// contract (KeyFileProtection, base/crypto/key_file_protection.h): authenticated encryption under a
// per-user key kept in a file only that user can read. Neither protects against programs running as
// the same user.
//
// Sealed bytes are opaque and platform-specific: bytes sealed on one platform or by one account do
// not unprotect on another. Every implementation may be used from any thread at once.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace selk::base {

class DataProtection {
 public:
  virtual ~DataProtection() = default;

  // The sealed form of `plain` (any bytes, the empty text included). Fails only when the facility
  // itself fails (no key can be had), with a sentence that says why.
  [[nodiscard]] virtual Result<std::string> protect(std::string_view plain) const = 0;

  // The plain bytes of `sealed`. Bytes that were not sealed by this user's protection, or were
  // altered, or are cut short fail with a sentence; nothing is guessed.
  [[nodiscard]] virtual Result<std::string> unprotect(std::string_view sealed) const = 0;
};

// The protection of the user this process runs as. Windows: CryptProtectData with user scope.
// POSIX: a KeyFileProtection whose key is `$XDG_DATA_HOME/selk/user-data.key`, or
// `$HOME/.local/share/selk/user-data.key` when XDG_DATA_HOME is unset or empty; created (mode 0600,
// folders 0700) at the first protect. Lives as long as the process.
const DataProtection& user_data_protection();

}  // namespace selk::base
