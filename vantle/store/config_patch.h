// The settings patch: the partial settings record the front end sends to change some settings,
// and the store operations that bring a patch into the saved settings.
//
// Reading (`config_patch_from_value`, from the command's parsed argument): an object whose known
// keys are read with their records' own rules, unknown keys skipped; an absent or null member is not
// in the patch, except `llm`, where null means removing the language model. A nested record is read
// whole: what it leaves out takes that record's default, not the stored value. The array form must
// hold all 17 members by position ("invalid length N, expected struct ConfigPatch with 17
// elements"); any other value is "invalid type: ..., expected struct ConfigPatch". A decider or
// language model that carries an API key together with a plain http:// endpoint that is not on this
// PC is refused (the key would cross the network in the clear).
//
// The store operations go through the store's one update step, so no change made meanwhile by
// another thread is lost; on any failure the stored settings and the file stay as they were. Any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "vantle/config/vantle_config.h"
#include "vantle/store/vantle_config_store.h"

namespace selk::vantle {

struct ConfigPatch {
  std::optional<bool> setup_complete;
  std::optional<std::string> intention;
  std::optional<Firmness> strictness;
  std::optional<DeciderConfig> decider;
  // Outer none: not in the patch; inner none: remove the language model.
  std::optional<std::optional<ByokConfig>> llm;
  std::optional<LlmMode> llm_mode;
  std::optional<Cadence> cadence;
  std::optional<LadderSettings> ladder;
  std::optional<bool> allow_message;
  std::optional<bool> capture_keystrokes;
  std::optional<SiteRules> sites;
  std::optional<ProtectionPolicy> protection;
  std::optional<DataCollection> data_collection;
  std::optional<bool> a11y_text;
  std::optional<bool> a11y_live;
  std::optional<bool> battery_saver;
  // The on-device decision model the person chose; read by the runtime, never applied here.
  std::optional<std::string> device_package;

  // Replaces each setting the patch holds; `intention` is trimmed. The front end never sees the
  // stored keys and sends a blank one when the person typed none, so a blank key keeps the stored
  // one when the provider is unchanged (the decider's: same provider; the language model's: the same
  // provider text, byte for byte) and the endpoint still has the stored one's origin (scheme, host
  // and port), and it is not a plain http:// endpoint off this PC; otherwise a blank key is stored
  // as given. A decider key is stored trimmed, a language-model key exactly as given.
  void apply_to(VantleConfig& config) &&;

  friend bool operator==(const ConfigPatch&, const ConfigPatch&) = default;
};

[[nodiscard]] base::Result<ConfigPatch> config_patch_from_value(const base::json::Value& value);

// The front end's plain patch: from the settings as loaded, applies `patch`; with `device_model`
// the settings must still hold the household-delivered on-device decider that `reference` (the
// settings the caller began from) held under the same household policy, else it fails with "Your
// profile changed. Review the new settings first." and saves nothing; the decider's model then
// becomes `device_model`. Returns the settings as saved, or the save's error.
[[nodiscard]] base::Result<VantleConfig> apply_config_patch_checked(
    VantleConfigStore& store, ConfigPatch patch, const std::optional<std::string>& device_model,
    const VantleConfig& reference);

// After the settings authority stored a governed part: puts back what that part does not carry.
// The decider's key becomes `decider_key` (an empty one too); when a language model is stored and
// `llm` is given, its key, output style, thinking and memory become `llm`'s. Returns the settings as
// saved, or the save's error.
[[nodiscard]] base::Result<VantleConfig> apply_ungoverned_fields(VantleConfigStore& store,
                                                                 const std::string& decider_key,
                                                                 const std::optional<ByokConfig>& llm);

}  // namespace selk::vantle
