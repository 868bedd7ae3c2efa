// selk-app.exe: the desktop app on Windows. Reads no argument.
#include "app/platform/windows/win32_framework.h"
#include "app/platform/windows/windows_device.h"
#include "app/program_hooks.h"
#include "app/startup.h"

std::span<const selk::app::Asset> embedded_asset_list();

int main() {
  using namespace selk::app;
  StartupHooks hooks = program_startup_hooks();
  hooks.shell->device = platform::windows_device_factory();
  platform::Win32Options options{AssetTable(embedded_asset_list()), nullptr, nullptr};
  auto builder = platform::make_win32_builder(std::move(options));
  return run(*builder, std::move(hooks));
}
