#include <chrono>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/os/file_ops.h"
#include "guardian/common/install_command.h"
#include "guardian/common/platform/run_platform.h"
#include "vantle/guardian_client/guardian_client.h"
#include "vantle/records/app_to_guardian.h"

namespace selk::guardian {
namespace {

class SystemInstall final : public InstallSystem {
 public:
  ServiceControl& service() override { return *service_; }

  base::Status prepare_upgrade(bool restart, const std::optional<vantle::GateTicket>& ticket,
                               std::chrono::seconds limit) override {
    // The installed guardian's pipe, its server checked as the app checks it.
    const GuardianPaths paths = guardian_paths("", false);
    std::optional<std::string> installed;
    if (base::path_exists(paths.guardian_exe)) installed = paths.guardian_exe;
    SELK_ASSIGN_OR_RETURN(
        std::shared_ptr<vantle::GuardianClient> client,
        vantle::GuardianClient::start(paths.pipe_name, "cli:" + std::string(kGuardianVersion),
                                      vantle::real_server_policy(installed, false)));
    vantle::PrepareUpgradeRequest request{.restart = restart, .ticket = ticket};
    vantle::GuardianResult result =
        client->submit_request(base::json::to_value(vantle::RawRequest{std::move(request)}),
                               std::chrono::duration_cast<std::chrono::milliseconds>(limit));
    if (const auto* error = std::get_if<vantle::GuardianError>(&result)) return base::Error(error->display());
    return base::ok_status();
  }

  base::TokenIdentity own_token() override { return base::own_token_identity(); }
  std::string program_path() override { return base::os::program_path(); }
  const base::Clock& clock() override { return base::SystemClock::instance(); }
  WindowsSystem* folder_system() override { return folders_.get(); }

 private:
  std::unique_ptr<ServiceControl> service_ = new_system_service_control();
  std::unique_ptr<WindowsSystem> folders_ = build_windows_system();
};

}  // namespace

std::unique_ptr<InstallSystem> new_install_system() { return std::make_unique<SystemInstall>(); }

}  // namespace selk::guardian
