#include "app/uninstall_launcher.h"
#include "base/env.h"
#include "base/os/file_ops.h"

namespace selk::app {
namespace {

// The shell's answer for a file no program is associated with (SE_ERR_NOASSOC).
constexpr int64_t kNoAssociation = 31;

class PosixUninstallLauncher final : public UninstallLauncher {
 public:
  base::Result<std::string> executable_path() override {
    std::string path = base::os::program_path();
    if (path.empty()) return base::Error("the system does not say where this program is");
    return path;
  }
  base::Result<std::string> temp_folder() override {
    std::optional<std::string> folder = base::env_var("TMPDIR");
    return folder && !folder->empty() ? *folder : std::string("/tmp");
  }
  // No shell here opens a Windows program.
  int64_t shell_open(const std::string&, const std::string&, const std::string&) override {
    return kNoAssociation;
  }
};

}  // namespace

UninstallLauncher& system_uninstall_launcher() {
  static PosixUninstallLauncher launcher;
  return launcher;
}

}  // namespace selk::app
