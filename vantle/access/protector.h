// The protections applied to the system and the tamper events they raise, as the monitor sees
// them. The guardian-backed protector forwards to the guardian; `NoProtector` stands in on a PC
// without one and protects nothing.
//
// A protector belongs to the monitor's device bundle and is called from the monitor thread only.
#pragma once

#include <vector>

#include "vantle/config/protection_policy.h"
#include "vantle/records/protection_report.h"
#include "vantle/records/tamper_event.h"

namespace selk::vantle {

class Protector {
 public:
  virtual ~Protector() = default;
  // Puts the policy into force. Never fails: what cannot be applied is an item whose state is
  // failed, needs_setup or unsupported, with a sentence in `detail`. The report carries the
  // policy's version.
  virtual ProtectionReport apply(const ProtectionPolicy& policy) = 0;
  // The events that became known since the previous call, each delivered once.
  virtual std::vector<TamperEvent> tamper_events() = 0;
  // Never fails: a protector that cannot be reached answers `present` false and names what is
  // missing in `needs`.
  virtual ProtectorStatus status() = 0;
};

// The protector of a PC without the guardian.
class NoProtector final : public Protector {
 public:
  // One item: "protector", unsupported, "this device has no protector".
  ProtectionReport apply(const ProtectionPolicy& policy) override;
  std::vector<TamperEvent> tamper_events() override { return {}; }
  // Not present, kind "none", nothing needed.
  ProtectorStatus status() override;
};

}  // namespace selk::vantle
