// The system calls behind starting Selk's uninstaller with an approved removal ticket: where the
// running app is, the user's temporary folder, the ticket file, the shell's "open" and deleting the
// file again. Windows (uninstall_launcher_win.cc): GetModuleFileNameW, GetTempPathW, CreateFileW
// and ShellExecuteW. POSIX (uninstall_launcher_posix.cc): /proc/self/exe, TMPDIR or /tmp, and no
// shell that opens a Windows program, so nothing is ever started there.
//
// `start_uninstaller` is the logic over these calls, portable and tested with a fake.
//
// Thread: any; the calls keep no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/os/code_signing.h"
#include "base/result.h"
#include "vantle/records/gate_ticket.h"

namespace selk::app {

// The code word of a ticket file whose name was already taken.
inline constexpr std::string_view kFileExistsCode = "exists";

class UninstallLauncher {
 public:
  virtual ~UninstallLauncher() = default;

  // The running program's full path, or the system's sentence when it cannot tell.
  virtual base::Result<std::string> executable_path() = 0;
  // The user's temporary folder, or the system's sentence.
  virtual base::Result<std::string> temp_folder() = 0;
  // Creates `path` as a new file that only the user (and the system) may open and writes `bytes`.
  // Never opens a file that is already there: that fails with kFileExistsCode. Other
  // failures: "{path}: {system's sentence}", and no part of the file is left.
  virtual base::Status create_private_file(const std::string& path, std::string_view bytes);
  // Asks the shell to open `file` with `parameters` in `folder`, shown normally, without an owner
  // window; the shell's answer (greater than 32: started).
  virtual int64_t shell_open(const std::string& file, const std::string& parameters,
                             const std::string& folder) = 0;
  // Deletes the file; a failure is ignored.
  virtual void delete_file(const std::string& path);
};

// The launcher of this system.
UninstallLauncher& system_uninstall_launcher();

inline constexpr std::string_view kUninstallerName = "uninstall.exe";
inline constexpr std::string_view kUninstallerNotSigned =
    "Selk's uninstaller is not signed like Selk Vantle; it was not started";

enum class UninstallerStart { kStarted, kNoUninstaller };

// Starts "uninstall.exe" from the running app's folder with `ticket`:
//   1. the app's path (its failure is the error); no folder, or no regular file of that name
//      there (a folder does not count): kNoUninstaller;
//   2. when the app's own file carries a signer, the uninstaller must pass the system's trust
//      check and carry the same signer (the guardian's check of its pipe peers), else
//      kUninstallerNotSigned; an unsigned app (a development build) takes the uninstaller beside
//      it by its place alone;
//   3. the ticket as compact JSON in a new private file "selk-uninstall-{ms}.json" of the
//      temporary folder, ms starting at `now_ms`: a name already taken is never reused or
//      overwritten, the next millisecond is tried, five names in all, then the system's error;
//   4. the shell opens the uninstaller with `/TICKET="{ticket file}"` in the app's folder; an
//      answer of 32 or less deletes the file again and fails with "Windows did not start Selk's
//      uninstaller (code {n})". Once started the file stays for the uninstaller to read.
[[nodiscard]] base::Result<UninstallerStart> start_uninstaller(UninstallLauncher& launcher,
                                                               base::CodeSigning& signing,
                                                               const vantle::GateTicket& ticket,
                                                               int64_t now_ms);

}  // namespace selk::app
