// Which Platform a run of the guardian's program builds. The Windows program sets the Windows
// platform's builder once, before guardian_main; without one (the Linux program, the tests) a run
// gets the DevPlatform, which changes nothing. A development run hands the builder a dry runner,
// the service a real one. Likewise the WindowsSystem with which the service's start and the
// installer judge and make the guardian's data folders (guardian_folders.h): none without one.
//
// Thread: set_platform_builder on the main thread before any other thread starts; afterwards
// build_run_platform from any thread.
#pragma once

#include <functional>
#include <memory>

#include "guardian/common/platform/platform.h"
#include "guardian/common/platform/tool_runner.h"
#include "guardian/common/platform/windows_system.h"
#include "guardian/common/state/paths.h"

namespace selk::guardian {

using PlatformBuilder =
    std::function<std::unique_ptr<Platform>(const GuardianPaths& paths, std::shared_ptr<ToolRunner> runner)>;

void set_platform_builder(PlatformBuilder builder);

// The program's platform for `paths` over `runner`; the DevPlatform (root and the current user's
// name) when no builder was set.
std::unique_ptr<Platform> build_run_platform(const GuardianPaths& paths, std::shared_ptr<ToolRunner> runner);

using WindowsSystemBuilder = std::function<std::unique_ptr<WindowsSystem>()>;
void set_windows_system_builder(WindowsSystemBuilder builder);
// The program's WindowsSystem; null when no builder was set.
std::unique_ptr<WindowsSystem> build_windows_system();

}  // namespace selk::guardian
