#include "guardian/common/platform/service_platform.h"

namespace selk::guardian {

ServicePlatformFactory service_platform_factory() { return {}; }

}  // namespace selk::guardian
