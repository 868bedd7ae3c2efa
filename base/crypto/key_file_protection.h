// The data protection of POSIX (see base/os/data_protection.h): AES-256-GCM under a per-user key of
// 32 random bytes kept in one file that only its owner can read. Portable code; the Windows build
// compiles and tests it too, but uses the system's facility for the user's data.
//
// Sealed form: one format byte (1), a 12-byte random nonce, the ciphertext (as long as the plain
// text) and the 16-byte tag; the format byte is authenticated with the ciphertext.
//
// What it protects against: another account on the machine reading the settings (the key file is
// mode 0600 in a folder created 0700), and a settings file that travels without the key (a backup,
// a copy sent with a support request, a file synced elsewhere): there the sealed values are noise,
// and an altered one is refused rather than misread. What it does not protect against: programs
// running as the same user, or the superuser, who can read the key file as well; and a copy of the
// whole home folder, key file included.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/os/data_protection.h"

namespace selk::base {

class KeyFileProtection final : public DataProtection {
 public:
  // Uses the key in `key_path`. Nothing is read or created until the first protect or unprotect.
  explicit KeyFileProtection(std::string key_path);

  // Creates the key file (and its missing folders) when it does not exist yet; if another process
  // creates it at the same moment, both end up with that one key. A key file shorter than a key
  // (empty, or cut by a crash between its creation and its write) sealed nothing, since a key is
  // used only once it was read whole, and is replaced by a new key. A longer one may hold a key
  // that sealed values, so it is kept and refused: "{key path}: the data-protection key is not 32
  // bytes; move the file aside to start with a new key (what was sealed with it is then lost)".
  // Other failures: "{path}: {os error}".
  //
  // Whenever the key is read, a key file that the group or others may use is made private (0600)
  // and standard error gets "{key path}: the data-protection key was open to other accounts; made
  // private".
  Result<std::string> protect(std::string_view plain) const override;

  // Never creates a key: without a key file nothing was sealed with it, so that fails with the
  // reading error (code word "not_found"). Other failures: "the protected data is not in a known
  // form" (too short, another format byte), "the protected data was not sealed with this user's key
  // or was altered" (the tag does not match).
  Result<std::string> unprotect(std::string_view sealed) const override;

  const std::string& key_path() const { return key_path_; }

 private:
  using Key = std::array<uint8_t, 32>;
  Result<Key> key(bool create) const;

  std::string key_path_;
  mutable std::mutex mutex_;        // guards key_ (std::mutex)
  mutable std::optional<Key> key_;  // once read or created, for the life of the object
};

}  // namespace selk::base
