#include "vantle/records/sensor_caps.h"

namespace selk::vantle {

base::json::Value sensor_caps_to_value(const SensorCaps& caps) { return base::json::to_value(caps); }

base::json::Value permission_item_to_value(const PermissionItem& item) { return base::json::to_value(item); }

base::json::Value permission_list_to_value(const std::vector<PermissionItem>& items) {
  return base::json::to_value(items);
}

}  // namespace selk::vantle
