// The platform the installed service runs on. Only the program's platform half can build it: on
// Windows guardian/windows gives the Windows platform; POSIX, which has no such service, gives an
// empty factory. The program hands it to the command line; nothing in the guardian library calls
// service_platform_factory itself.
#pragma once

#include <functional>
#include <memory>

#include "guardian/common/platform/platform.h"
#include "guardian/common/platform/tool_runner.h"
#include "guardian/common/state/paths.h"

namespace selk::guardian {

// Builds the installed service's platform over the shared tool record.
using ServicePlatformFactory =
    std::function<std::unique_ptr<Platform>(const GuardianPaths& paths, std::shared_ptr<ToolRunner> runner)>;

ServicePlatformFactory service_platform_factory();

}  // namespace selk::guardian
