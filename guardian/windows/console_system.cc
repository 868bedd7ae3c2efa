// The console commands on Windows: the service control manager, the registry and adapters over
// Win32, and the shield window.
#include "guardian/common/console/console_system.h"

#include "guardian/common/service_control.h"
#include "guardian/windows/shield_window.h"
#include "guardian/windows/win32_system.h"

namespace selk::guardian {
namespace {

class WindowsConsoleSystem final : public ConsoleSystem {
 public:
  base::Result<bool> service_exists() override { return guardian::service_exists(); }
  std::optional<ServiceState> service_state() override {
    return service_state_from_raw(guardian::service_state());
  }
  std::optional<std::string> read_service_sddl() override { return guardian::read_service_sddl(); }
  WindowsSystem& windows_system() override { return *system_; }
  int32_t run_shield(const std::optional<std::string>& text, std::ostream&) override {
    return run_shield_window(text);
  }

 private:
  std::unique_ptr<WindowsSystem> system_ = new_win32_system();
};

}  // namespace

std::unique_ptr<ConsoleSystem> new_console_system() { return std::make_unique<WindowsConsoleSystem>(); }

}  // namespace selk::guardian
