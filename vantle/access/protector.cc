#include "vantle/access/protector.h"

namespace selk::vantle {

ProtectionReport NoProtector::apply(const ProtectionPolicy& policy) {
  ProtectionReport report;
  report.version = policy.version;
  report.items.push_back({"protector", Applied::kUnsupported, "this device has no protector"});
  return report;
}

ProtectorStatus NoProtector::status() {
  ProtectorStatus status;
  status.present = false;
  status.kind = "none";
  return status;
}

}  // namespace selk::vantle
