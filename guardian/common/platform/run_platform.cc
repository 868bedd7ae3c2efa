#include "guardian/common/platform/run_platform.h"

#include "base/os/user_name.h"
#include "guardian/common/platform/dev_platform.h"

namespace selk::guardian {
namespace {

// Set once by the program before its threads start, read-only afterwards.
PlatformBuilder& builder_cell() {
  static PlatformBuilder builder;
  return builder;
}

WindowsSystemBuilder& system_builder_cell() {
  static WindowsSystemBuilder builder;
  return builder;
}

}  // namespace

void set_windows_system_builder(WindowsSystemBuilder builder) { system_builder_cell() = std::move(builder); }

std::unique_ptr<WindowsSystem> build_windows_system() {
  if (const WindowsSystemBuilder& builder = system_builder_cell()) return builder();
  return nullptr;
}

void set_platform_builder(PlatformBuilder builder) { builder_cell() = std::move(builder); }

std::unique_ptr<Platform> build_run_platform(const GuardianPaths& paths, std::shared_ptr<ToolRunner> runner) {
  if (const PlatformBuilder& builder = builder_cell()) return builder(paths, std::move(runner));
  return std::make_unique<DevPlatform>(paths.root, base::os::current_user_name());
}

}  // namespace selk::guardian
