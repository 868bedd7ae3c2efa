#include "guardian/windows/windows_platform.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <cstdlib>

#include "base/os/process.h"
#include "guardian/common/platform/browser_policies.h"
#include "guardian/common/platform/firewall_rules.h"
#include "guardian/common/platform/session_launches.h"
#include "guardian/common/platform/system_dns.h"
#include "guardian/common/platform/windows_protection.h"
#include "guardian/common/service_control.h"
#include "guardian/common/state/boot_record.h"
#include "guardian/windows/service_removal.h"
#include "guardian/windows/win32_sessions.h"
#include "guardian/windows/win32_system.h"

namespace selk::guardian {
namespace {

class WindowsPlatform final : public Platform {
 public:
  WindowsPlatform(const GuardianPaths& paths, std::shared_ptr<ToolRunner> runner, const base::Clock& clock)
      : paths_(paths),
        clock_(clock),
        system_(new_win32_system()),
        sessions_(new_win32_sessions()),
        tools_(std::move(runner), base::run_process, system_root()),
        launches_(*sessions_, tools_.runner(), paths.app_exe),
        dns_(tools_, *system_, paths.state_dir),
        firewall_(tools_, *system_, paths.firewall_script),
        browsers_(tools_, paths.state_dir,
                  std::vector<std::string>(paths.program_files_dirs.begin(), paths.program_files_dirs.end())),
        protection_(
            tools_, *system_, dns_, firewall_, browsers_,
            ProtectionSetup{
                paths.install_dir, paths.app_dir, paths.state_dir, paths.logs_dir, paths.dev,
                [](std::string_view sddl) { return set_service_sddl(sddl); },
                [this] { return read_planned_restart(paths_.state_dir, clock_.now_ms()).has_value(); }, 53,
                [] { return read_service_sddl(); }, paths.guardian_exe, paths.app_exe}) {}

  std::string identity() const override {
    if (paths_.dev) return "dev run under " + paths_.root + ", no privileged actions";
    return "LocalSystem service";
  }

  std::optional<ConsoleSession> console_session() override { return active_console_session(*sessions_); }

  base::Result<std::string> launch_app(const ConsoleSession& session) override {
    return launches_.launch_app(session);
  }
  base::Status launch_shield(const ConsoleSession& session, const std::string& text) override {
    return launches_.launch_shield(session, text);
  }
  base::Status stop_shield() override { return launches_.stop_shield(); }
  bool shield_running() override { return launches_.shield_running(); }

  std::vector<base::net::IpAddress> original_dns() override { return dns_.original_dns(); }

  void apply_protection(const vantle::ProtectionPolicy& policy,
                        std::vector<vantle::AppliedItem>& items) override {
    protection_.apply_protection(policy, items);
  }
  std::vector<TamperEvent> check_and_repair(const vantle::ProtectionPolicy& policy, int64_t now_ms) override {
    return protection_.check_and_repair(policy, now_ms);
  }
  bool take_report_outdated() override { return protection_.take_report_outdated(); }

  bool in_safe_mode() override { return GetSystemMetrics(SM_CLEANBOOT) != 0; }

  // The facts script runs even in a dry run, a development run's too: it only reads, and a rehearsal
  // must meet the machine's real console and tools rather than a file's word for them.
  base::Result<Facts> lockdown_facts() override {
    return collect_lockdown_facts(console_account(), tools_.launcher(), system_root());
  }
  bool is_dry_run() const override { return tools_.runner().dry_run(); }

  base::Status uninstall() override {
    return protection_.uninstall([this] { (void)stop_shield(); }, delete_guardian_service);
  }
  base::Status release_acls() override { return protection_.release_acls(); }

 private:
  const GuardianPaths paths_;
  const base::Clock& clock_;
  std::unique_ptr<WindowsSystem> system_;
  std::unique_ptr<SessionSystem> sessions_;
  SystemTools tools_;
  SessionLaunches launches_;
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

}  // namespace selk::guardian
