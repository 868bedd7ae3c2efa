#include "app/uninstall_launcher.h"

#include "base/files.h"
#include "base/new_file.h"
#include "base/os/error.h"
#include "base/os/file_ops.h"
#include "base/path.h"

namespace selk::app {
namespace {

constexpr int kTicketFileNames = 5;

bool is_regular_file(const std::string& path) {
  base::Result<base::os::NodeStatus> status = base::path_status(path);
  return status.ok() && status->kind == base::os::PathKind::kFile && !status->link;
}

// The ticket file: a new private file under the first free name.
base::Result<std::string> write_ticket_file(UninstallLauncher& launcher, const vantle::GateTicket& ticket,
                                            int64_t now_ms) {
  SELK_ASSIGN_OR_RETURN(std::string folder, launcher.temp_folder());
  const std::string bytes = ticket.to_json_string();
  base::Status made = base::ok_status();
  for (int i = 0; i < kTicketFileNames; ++i) {
    const std::string path =
        base::join_path(folder, "selk-uninstall-" + std::to_string(now_ms + i) + ".json");
    made = launcher.create_private_file(path, bytes);
    if (made.ok()) return path;
    if (made.error().code() != kFileExistsCode) break;
  }
  return made.error();
}

}  // namespace

base::Status UninstallLauncher::create_private_file(const std::string& path, std::string_view bytes) {
  // Not flushed: the ticket is read at once by the uninstaller; a cut one would only puzzle it, and
  // is deleted.
  const int code = base::write_new_private_file(path, bytes, /*sync=*/false);
  if (code == 0) return base::ok_status();
  base::Error error = base::os_error(path, code);
  if (base::os_error_is_exists(code)) return base::Error(std::string(kFileExistsCode), error.message());
  return error;
}

void UninstallLauncher::delete_file(const std::string& path) { (void)base::remove_file(path); }

base::Result<UninstallerStart> start_uninstaller(UninstallLauncher& launcher, base::CodeSigning& signing,
                                                 const vantle::GateTicket& ticket, int64_t now_ms) {
  SELK_ASSIGN_OR_RETURN(std::string app, launcher.executable_path());
  const std::string folder = base::parent_path(app);
  if (folder.empty()) return UninstallerStart::kNoUninstaller;
  const std::string uninstaller = base::join_path(folder, kUninstallerName);
  if (!is_regular_file(uninstaller)) return UninstallerStart::kNoUninstaller;

  // Whoever may write beside the app must not receive an approved removal unchecked.
  if (std::optional<std::vector<uint8_t>> own = signing.signer_thumbprint(app)) {
    if (!base::check_signed_by(signing, uninstaller, *own, uninstaller).ok()) {
      return base::Error(std::string(kUninstallerNotSigned));
    }
  }

  SELK_ASSIGN_OR_RETURN(std::string ticket_file, write_ticket_file(launcher, ticket, now_ms));
  const int64_t answer = launcher.shell_open(uninstaller, "/TICKET=\"" + ticket_file + "\"", folder);
  if (answer <= 32) {
    launcher.delete_file(ticket_file);
    return base::Error("Windows did not start Selk's uninstaller (code " + std::to_string(answer) + ")");
  }
  return UninstallerStart::kStarted;
}

}  // namespace selk::app
