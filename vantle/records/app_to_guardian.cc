#include "vantle/records/app_to_guardian.h"

namespace selk::vantle {

std::string_view request_kind(const AppToGuardian& request) {
  return base::json::Codec<AppToGuardian>::kind_name(request);
}

}  // namespace selk::vantle
