// Lockdown's files in the guardian's state folder, and the three questions the rest of the
// guardian asks of them (is Lockdown on, the BitLocker recovery key, where each file lies). Only
// paths and reads: the plans that write these files come with the Lockdown commands.
//
// Thread: any; no state of its own.
#pragma once

#include <optional>
#include <string>

#include "base/os/data_protection.h"

namespace selk::guardian {

// Each file of Lockdown, its state folder joined with a fixed name.
struct LockdownFiles {
  std::string vantle_key;          // vantle.key: the hidden account's password (secret)
  std::string vantle_key_new;      // vantle.key.new: the next one while a rotation is under way (secret)
  std::string marker;              // lockdown.json: its existence means Lockdown is on
  std::string bitlocker_key;       // bitlocker.key: the household's BitLocker recovery key (secret)
  std::string bitlocker_id;        // bitlocker.id: the key protector's identifier
  std::string bitlocker_escrowed;  // bitlocker-escrowed.json: the household holds the key
  std::string bitlocker_sealed;    // bitlocker-sealed.json: the seal holds
  std::string bitlocker_backup;    // bitlocker-backup: the drive's other recovery passwords (secret)
};

// Builds the paths only; touches nothing.
LockdownFiles lockdown_files(const std::string& state_dir);

// Whether lockdown.json exists; a file whose metadata cannot be read counts as absent.
bool lockdown_is_on(const std::string& state_dir);

// The recovery key in bitlocker.key, unsealed with `protection` (a plain file of an earlier build
// is taken as it stands), trimmed of white space; none when the file cannot be read, holds only
// white space, or is neither sealed by `protection` nor printable text. A secret: callers never
// log it, show it or put it in an error.
std::optional<std::string> read_bitlocker_key(
    const std::string& state_dir, const base::DataProtection& protection = base::user_data_protection());

}  // namespace selk::guardian
