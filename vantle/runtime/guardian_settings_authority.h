// The settings authority of a PC with the guardian: the guardian holds the approved copy of the
// household-governed settings; the app proposes changes to it, keeps the local settings file equal
// to what it approved, and remembers the hash of the last approved copy so that the heartbeat
// offers the local settings only when they differ.
//
// Both sides hash the governed settings alone (governed_settings_hash). The value the app sends
// may carry `source` "cloud" and `policy_version` beside them for the guardian's household checks;
// the hash never covers them.
//
// Every write of the local settings goes through the store's one update step, so a change saved
// meanwhile to a setting outside the governed ones is never lost.
//
// Any thread; each call blocks for at most its request's limit plus the requester's grace (twice
// that when `approved_settings` must offer the local settings first). `approved_hash` has one
// mutex, held only to read or replace it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "vantle/access/settings_authority.h"
#include "vantle/guardian_client/guardian_client.h"
#include "vantle/store/vantle_config_store.h"

namespace selk::vantle {

class GuardianSettingsAuthority final : public SettingsAuthority {
 public:
  GuardianSettingsAuthority(std::shared_ptr<GuardianClient> client, std::shared_ptr<VantleConfigStore> store)
      : client_(std::move(client)), store_(std::move(store)) {}

  // The guardian's approved copy; a guardian that holds none is first offered the local settings
  // and its answer to that offer is used. Failures are the link's displayed sentences ("the
  // guardian is not answering: ..."), and "the guardian's settings: {error}" for a copy that does
  // not read.
  base::Result<ApprovedSettings> approved_settings() override;
  // Refused at once on a paired PC ("managed: these settings are managed in the Selk portal").
  // The guardian's approved answer is written into the local settings. Its refusal is the link's
  // gate sentence. Without an answer at all, a change that tightens (or any change before set-up
  // is complete) is applied on the device alone with version 0; a loosening after set-up is
  // refused with the link's "locked: " sentence.
  base::Result<ApprovedSettings> propose(const GovernedSettings& settings,
                                         const std::optional<GateTicket>& ticket) override;

  // Offers the local settings when their hash is not the last approved one: true when the guardian
  // now approves exactly them. A failure is dropped (the next call offers again).
  bool offer_governed_settings();
  // Takes the guardian's approved copy that a heartbeat sent back: true when the local settings
  // changed (the caller then reloads the runtime), false when they were equal already. Fails with
  // "the guardian's settings: {error}" for a copy that does not read, or the store's save error.
  base::Result<bool> adopt_governed_settings(const SettingsAnswer& answer);

  std::optional<std::string> approved_hash() const;

 private:
  void remember(std::string hash);
  // The local settings after `settings` were written into them.
  base::Result<VantleConfig> write_locally(const GovernedSettings& settings);

  const std::shared_ptr<GuardianClient> client_;
  const std::shared_ptr<VantleConfigStore> store_;
  mutable std::mutex hash_mutex_;  // guards approved_hash_ (std::mutex)
  std::optional<std::string> approved_hash_;
};

}  // namespace selk::vantle
