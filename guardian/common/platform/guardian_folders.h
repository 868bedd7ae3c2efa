// The installed guardian's data folders, made safe before anything in them is read or written:
// ProgramData\Selk, its Guardian folder, and Guardian\state and Guardian\logs below it. Any user
// may create folders in ProgramData, so one of these may have been made, or swapped, by someone
// else before the guardian or its installer came: whoever owns a folder can rename what is inside
// it and put a junction or a state file of their own in its place.
//
// secure_guardian_folders, for each folder in that order:
//   - missing: made with its protected DACL (below) from the first moment;
//   - a reparse point (junction, symbolic link): refused, "{folder} is a link or junction; the
//     guardian keeps its state only in folders of its own", before anything below it is touched;
//   - owned by anyone but the system account, Administrators or `own_account` (the account this
//     program runs as: the system account for the service on a PC, the administrator for the
//     installer; a test system such as Wine runs both as its one user): taken over (the system account its
//     owner, its protected DACL replacing every entry), logged "{folder} belonged to {sid}: taken
//     over"; a failure is returned as the system gives it ("{folder}: {os error}");
//   - the state or the log folder, when it or a folder above it had to be taken over: what is
//     inside was put there by someone else, so the folder is set aside whole ("{folder}.untrusted",
//     or -2, -3, ... when taken) and made anew, logged "{folder} was not the guardian's: set aside
//     as {aside}".
// DACLs: Selk and Guardian the system account and Administrators, full control; state the system
// account alone; logs the system account, and Administrators read. Every entry is inherited by
// what is made inside.
//
// Without a WindowsSystem (a system with no such descriptors) nothing is made or changed: a link at
// any of the four is refused all the same, and the caller makes the folders private as before
// (base::create_directories).
//
// Thread: the start-up's or the installer's, before any other thread uses the folders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "guardian/common/platform/windows_system.h"
#include "guardian/common/state/paths.h"

namespace selk::guardian {

struct GuardianDataFolder {
  std::string path;
  std::string_view dacl;  // the protected DACL as SDDL
  bool holds_files;       // the state or the log folder
};

// Selk, Guardian, state, logs: the chain from the first folder below ProgramData.
std::vector<GuardianDataFolder> guardian_data_folders(const GuardianPaths& paths);

// See above. `system` may be null.
[[nodiscard]] base::Status secure_guardian_folders(const GuardianPaths& paths, WindowsSystem* system,
                                                   std::string_view own_account = kSystemAccountSid);

}  // namespace selk::guardian
