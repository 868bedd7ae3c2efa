#include "vantle/records/tamper_kind.h"

namespace selk::vantle {

base::json::Value tamper_kind_to_value(TamperKind kind) { return base::json::to_value(kind); }

}  // namespace selk::vantle
