#include "guardian/common/lockdown/lockdown_files.h"

#include "base/files.h"
#include "base/path.h"
#include "base/unicode.h"

namespace selk::guardian {

LockdownFiles lockdown_files(const std::string& state_dir) {
  auto in = [&](const char* name) { return base::join_path(state_dir, name); };
  return LockdownFiles{
      in("vantle.key"),   in("vantle.key.new"),          in("lockdown.json"),         in("bitlocker.key"),
      in("bitlocker.id"), in("bitlocker-escrowed.json"), in("bitlocker-sealed.json"), in("bitlocker-backup")};
}

bool lockdown_is_on(const std::string& state_dir) {
  return base::path_exists(lockdown_files(state_dir).marker);
}

std::optional<std::string> read_bitlocker_key(const std::string& state_dir,
                                              const base::DataProtection& protection) {
  // A recovery key is 55 characters; anything much larger is not one.
  auto bytes = base::read_file(lockdown_files(state_dir).bitlocker_key, 4'096);
  if (!bytes.ok()) return std::nullopt;
  base::Result<std::string> unsealed = protection.unprotect(*bytes);
  const std::string text = unsealed.ok() ? std::move(unsealed).value() : std::move(bytes).value();
  std::string_view key = base::trim_white_space(text);
  if (key.empty()) return std::nullopt;
  // Sealed bytes that would not unseal are no key to hand to anyone.
  for (char c : key) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) return std::nullopt;
  }
  return std::string(key);
}

}  // namespace selk::guardian
