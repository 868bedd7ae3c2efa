// The app's own settings authority, in force whenever no guardian is installed: it approves
// changes of the household-governed settings, asking the gate for a "loosen_settings" ticket when
// a change loosens protection. On a paired PC the household governs them and every proposal is
// refused.
//
// Any thread. A proposal checks the loosening on one load of the settings and writes through the
// store's one update step, so a change saved meanwhile to a setting outside the governed ones is
// never lost; two proposals at once both apply, the later one's governed values stay.
#pragma once

#include <memory>

#include "vantle/access/access_gate.h"
#include "vantle/access/settings_authority.h"
#include "vantle/store/vantle_config_store.h"

namespace selk::vantle {

inline constexpr std::string_view kLoosenSettingsAction = "loosen_settings";

class LocalSettingsAuthority final : public SettingsAuthority {
 public:
  LocalSettingsAuthority(std::shared_ptr<VantleConfigStore> store, std::shared_ptr<AccessGate> gate)
      : store_(std::move(store)), gate_(std::move(gate)) {}

  // The current governed settings, their hash, and the stored household policy's version (0
  // without one). Never fails.
  base::Result<ApprovedSettings> approved_settings() override;
  // Fails with "managed: these settings are managed in the Selk portal" on a paired PC, with
  // "locked: unlock settings first" for a loosening (after set-up) without a ticket the gate
  // accepts for "loosen_settings" while the gate is closed, or with the store's save error;
  // nothing is saved on a refusal.
  base::Result<ApprovedSettings> propose(const GovernedSettings& settings,
                                         const std::optional<GateTicket>& ticket) override;

 private:
  const std::shared_ptr<VantleConfigStore> store_;
  const std::shared_ptr<AccessGate> gate_;
};

// The approved-settings answer for a settings record.
ApprovedSettings approved_settings_of(const VantleConfig& config);

}  // namespace selk::vantle
