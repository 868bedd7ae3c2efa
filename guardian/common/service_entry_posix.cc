#include "guardian/common/service_entry.h"

namespace selk::guardian {

base::Status run_service_dispatcher(std::function<base::Status()>) {
  return base::Error("there is no service manager on this system");
}

}  // namespace selk::guardian
