#include "base/os/service_query.h"

namespace selk::base {

Result<std::optional<ServiceFacts>> query_service(std::string_view) { return std::optional<ServiceFacts>(); }

}  // namespace selk::base
