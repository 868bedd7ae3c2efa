#include "vantle/records/intervention.h"

namespace selk::vantle {

base::json::Value intervention_to_value(const Intervention& intervention) {
  return base::json::to_value(intervention);
}

}  // namespace selk::vantle
