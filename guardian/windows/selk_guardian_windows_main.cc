// selk-guardian in the Windows build: the same program, its runs over the Windows platform and its
// console commands over the Windows console system.
#include "guardian/common/cli.h"
#include "guardian/common/console/console_system.h"
#include "guardian/common/platform/run_platform.h"
#include "guardian/windows/win32_system.h"
#include "guardian/windows/windows_platform.h"

int main(int argc, char** argv) {
  selk::guardian::set_platform_builder(
      [](const selk::guardian::GuardianPaths& paths, std::shared_ptr<selk::guardian::ToolRunner> runner) {
        return selk::guardian::new_windows_platform(paths, std::move(runner));
      });
  selk::guardian::set_windows_system_builder(selk::guardian::new_win32_system);
  std::unique_ptr<selk::guardian::ConsoleSystem> system = selk::guardian::new_console_system();
  return selk::guardian::guardian_main(argc, argv, *system);
}
