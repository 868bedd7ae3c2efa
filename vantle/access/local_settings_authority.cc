#include "vantle/access/local_settings_authority.h"

namespace selk::vantle {

ApprovedSettings approved_settings_of(const VantleConfig& config) {
  ApprovedSettings out;
  out.settings = GovernedSettings::from_config(config);
  out.hash = governed_settings_hash(out.settings);
  out.version = config.cloud_policy ? config.cloud_policy->version : 0;
  return out;
}

base::Result<ApprovedSettings> LocalSettingsAuthority::approved_settings() {
  return approved_settings_of(store_->load());
}

base::Result<ApprovedSettings> LocalSettingsAuthority::propose(const GovernedSettings& settings,
                                                               const std::optional<GateTicket>& ticket) {
  // The gate is asked outside the store's lock: its checks load the settings themselves.
  const VantleConfig current = store_->load();
  if (current.is_paired()) return base::Error("managed: these settings are managed in the Selk portal");
  if (current.setup_complete &&
      GovernedSettings::is_loosening(GovernedSettings::from_config(current), settings)) {
    const bool ticketed = ticket && gate_->verify_ticket(*ticket, kLoosenSettingsAction);
    if (!ticketed && !gate_->session_ticket(kLoosenSettingsAction).ok()) {
      return base::Error(std::string(kUnlockFirstText));
    }
  }
  SELK_ASSIGN_OR_RETURN(VantleConfig saved, store_->update([&](VantleConfig& config) -> base::Status {
    settings.apply_to(config);
    return base::ok_status();
  }));
  return approved_settings_of(saved);
}

}  // namespace selk::vantle
