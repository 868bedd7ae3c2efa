#include "guardian/windows/windows_platform.h"

// clang-format off
#include <windows.h>
#include <wtsapi32.h>
// clang-format on

#include <cstdlib>

#include "base/os/process.h"
#include "base/os/wide_win.h"
#include "guardian/common/platform/browser_policies.h"
#include "guardian/common/platform/firewall_rules.h"
#include "guardian/common/platform/service_platform.h"
#include "guardian/common/platform/system_dns.h"
#include "guardian/common/platform/windows_protection.h"
#include "guardian/common/service_control.h"
#include "guardian/common/state/boot_record.h"
#include "guardian/windows/service_removal.h"
#include "guardian/windows/win32_system.h"

namespace selk::guardian {
namespace {

class WindowsPlatform final : public Platform {
 public:
  WindowsPlatform(const GuardianPaths& paths, std::shared_ptr<ToolRunner> runner, const base::Clock& clock)
      : paths_(paths),
        clock_(clock),
        system_(new_win32_system()),
        tools_(std::move(runner), base::run_process, system_root()),
        dns_(tools_, *system_, paths.state_dir),
        firewall_(tools_, *system_, paths.firewall_script),
        browsers_(tools_, paths.state_dir,
                  std::vector<std::string>(paths.program_files_dirs.begin(), paths.program_files_dirs.end())),
        protection_(tools_, *system_, dns_, firewall_, browsers_,
                    ProtectionSetup{paths.install_dir, paths.app_dir, paths.state_dir, paths.logs_dir, paths.dev,
                                    [](std::string_view sddl) { return set_service_sddl(sddl); },
                                    [this] {
                                      return read_planned_restart(paths_.state_dir, clock_.now_ms()).has_value();
                                    },
                                    53, [] { return read_service_sddl(); }, paths.guardian_exe, paths.app_exe}) {}

  std::string identity() const override { return "LocalSystem service"; }

  std::optional<ConsoleSession> console_session() override {
    const DWORD session = WTSGetActiveConsoleSessionId();
    if (session == 0xFFFFFFFF) return std::nullopt;
    LPWSTR name = nullptr;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, WTSUserName, &name, &bytes)) {
      return std::nullopt;
    }
    const std::string user = name != nullptr ? base::win::from_wide_lenient(name) : std::string();
    if (name != nullptr) WTSFreeMemory(name);
    if (user.empty()) return std::nullopt;  // the sign-in screen
    return ConsoleSession{user, static_cast<uint32_t>(session)};
  }

  base::Result<std::string> launch_app(const ConsoleSession&) override {
    return base::Error("starting the app in the user's session is not available in this build yet");
  }
  base::Status launch_shield(const ConsoleSession&, const std::string&) override {
    return base::Error("the shield window is not available in this build yet");
  }
  base::Status stop_shield() override { return base::ok_status(); }
  bool shield_running() override { return false; }

  std::vector<base::net::IpAddress> original_dns() override { return dns_.original_dns(); }

  void apply_protection(const vantle::ProtectionPolicy& policy, std::vector<vantle::AppliedItem>& items) override {
    protection_.apply_protection(policy, items);
  }
  std::vector<TamperEvent> check_and_repair(const vantle::ProtectionPolicy& policy, int64_t now_ms) override {
    return protection_.check_and_repair(policy, now_ms);
  }

  bool in_safe_mode() override { return GetSystemMetrics(SM_CLEANBOOT) != 0; }

  // The facts script runs even in a dry run: it only reads.
  base::Result<Facts> lockdown_facts() override {
    return collect_lockdown_facts(console_account(), tools_.launcher(), system_root());
  }

  base::Status uninstall() override {
    return protection_.uninstall([this] { (void)stop_shield(); }, delete_guardian_service);
  }
  base::Status release_acls() override { return protection_.release_acls(); }

 private:
  const GuardianPaths paths_;
  const base::Clock& clock_;
  std::unique_ptr<WindowsSystem> system_;
  SystemTools tools_;
  SystemDns dns_;
  FirewallRules firewall_;
  BrowserPolicies browsers_;
  WindowsProtection protection_;
};

}  // namespace

std::unique_ptr<Platform> new_windows_platform(const GuardianPaths& paths, std::shared_ptr<ToolRunner> runner,
                                               const base::Clock& clock) {
  return std::make_unique<WindowsPlatform>(paths, std::move(runner), clock);
}

ServicePlatformFactory service_platform_factory() {
  return [](const GuardianPaths& paths, std::shared_ptr<ToolRunner> runner) {
    return new_windows_platform(paths, std::move(runner));
  };
}

}  // namespace selk::guardian
