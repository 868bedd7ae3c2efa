// The holder of the approved copy of the household-governed settings. The guardian's authority
// (over the guardian link) and the app's own `LocalSettingsAuthority` implement it.
//
// Any thread at any time; each implementation does its own locking. Error sentences follow the
// gate's "locked: " / "managed: " convention (access_gate.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "vantle/config/governed_settings.h"
#include "vantle/records/gate_ticket.h"

namespace selk::vantle {

// An authority's answer.
struct ApprovedSettings {
  GovernedSettings settings;
  // The approver's version number of this copy (the guardian's, or the stored household policy's);
  // 0 when there is none.
  std::uint64_t version = 0;
  // Lower-case hexadecimal SHA-256 of the settings' canonical form, as the approver reports it.
  std::string hash;

  friend bool operator==(const ApprovedSettings&, const ApprovedSettings&) = default;
};

class SettingsAuthority {
 public:
  virtual ~SettingsAuthority() = default;
  virtual base::Result<ApprovedSettings> approved_settings() = 0;
  // Asks for new governed settings to be approved; a loosening needs a "loosen_settings" ticket,
  // obtained beforehand. On success the approved values are already in the settings file.
  virtual base::Result<ApprovedSettings> propose(const GovernedSettings& settings,
                                                 const std::optional<GateTicket>& ticket) = 0;
};

}  // namespace selk::vantle
