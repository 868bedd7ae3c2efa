#include "guardian/common/platform/guardian_folders.h"

#include "base/files.h"
#include "base/path.h"
#include "guardian/common/state/log.h"

namespace selk::guardian {
namespace {

constexpr std::string_view kAdminsDacl = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
constexpr std::string_view kStateDacl = "D:P(A;OICI;FA;;;SY)";
constexpr std::string_view kLogsDacl = "D:P(A;OICI;FA;;;SY)(A;OICI;FRFX;;;BA)";

base::Error link_refused(const std::string& folder) {
  return base::Error(folder +
                     " is a link or junction; the guardian keeps its state only in folders of its own");
}

bool trusted_owner(const std::string& sid, std::string_view own_account) {
  return sid == kSystemAccountSid || sid == kAdministratorsGroupSid ||
         (!own_account.empty() && sid == own_account);
}

base::Status refuse_links(const std::vector<GuardianDataFolder>& folders) {
  for (const GuardianDataFolder& folder : folders) {
    SELK_ASSIGN_OR_RETURN(base::os::NodeStatus status, base::path_status(folder.path));
    if (status.link) return link_refused(folder.path);
  }
  return base::ok_status();
}

}  // namespace

std::vector<GuardianDataFolder> guardian_data_folders(const GuardianPaths& paths) {
  // The installed paths are Windows paths on every platform.
  const std::string guardian = base::parent_path(paths.state_dir, base::PathStyle::kWindows);
  return {{base::parent_path(guardian, base::PathStyle::kWindows), kAdminsDacl, false},
          {guardian, kAdminsDacl, false},
          {paths.state_dir, kStateDacl, true},
          {paths.logs_dir, kLogsDacl, true}};
}

base::Status secure_guardian_folders(const GuardianPaths& paths, WindowsSystem* system,
                                     std::string_view own_account) {
  const std::vector<GuardianDataFolder> folders = guardian_data_folders(paths);
  if (system == nullptr) return refuse_links(folders);
  // ProgramData itself is the system's; only a test's stand-in may be missing.
  SELK_TRY(base::create_directories(base::parent_path(folders.front().path, base::PathStyle::kWindows)));
  bool below_foreign = false;
  for (const GuardianDataFolder& folder : folders) {
    std::optional<FolderSecurity> security = system->folder_security(folder.path);
    if (!security) {
      if (base::path_exists(folder.path)) {
        return base::Error(folder.path + ": its owner and permissions cannot be read");
      }
      SELK_TRY(system->make_protected_folder(folder.path, folder.dacl));
      continue;
    }
    if (security->reparse_point) return link_refused(folder.path);
    const bool foreign = !trusted_owner(security->owner, own_account);
    if (foreign) {
      SELK_TRY(system->take_over_folder(folder.path, folder.dacl));
      log_line(folder.path + " belonged to " + (security->owner.empty() ? "nobody" : security->owner) +
               ": taken over");
    }
    if (!folder.holds_files) {
      below_foreign = below_foreign || foreign;
      continue;
    }
    if (foreign || below_foreign) {
      SELK_ASSIGN_OR_RETURN(std::string aside, base::rename_aside(folder.path, "untrusted"));
      log_line(folder.path + " was not the guardian's: set aside as " + aside);
      SELK_TRY(system->make_protected_folder(folder.path, folder.dacl));
    }
  }
  return base::ok_status();
}

}  // namespace selk::guardian
