// Vantle::update_config: the one way the front end changes the stored settings.
#include <algorithm>
#include <mutex>

#include "base/unicode.h"
#include "vantle/runtime/local_model_hooks.h"
#include "vantle/runtime/monitor_tick.h"
#include "vantle/runtime/vantle.h"

namespace selk::vantle {

namespace {

constexpr std::string_view kImageModel = "swiftformer-xs-v1";

bool is_decision_model(const std::string& model) {
  return model == "nuvel-1.5-0.8b" || model == "nuvel-1.5-2b" || model == "nuvel-1.5-4b";
}

bool household_delivered(const VantleConfig& c) {
  return !c.seat.has_value() || (c.cloud_policy && c.cloud_policy->decider_delivered);
}

bool has_governed_field(const ConfigPatch& p) {
  return p.intention || p.strictness || p.decider || p.llm || p.llm_mode || p.cadence || p.ladder ||
         p.allow_message || p.capture_keystrokes || p.sites || p.protection || p.data_collection;
}

// The settings the engine's pact is made of.
bool same_pact_settings(const VantleConfig& a, const VantleConfig& b) {
  return base::trim_white_space(a.intention) == base::trim_white_space(b.intention) &&
         a.strictness == b.strictness;
}

base::Error refusal(std::string_view text) { return base::Error(std::string(text)); }

}  // namespace

base::Result<VantleConfig> Vantle::update_config(const ConfigPatch& patch) {
  const LocalModelHooks& models = services_.local_models;
  // The decision model this change loads stays loaded until it ends (declared first, released
  // last): its guideline check, the model check and the new judge then find it, not the files.
  ModelHold held_model;
  const VantleConfig current = store_->load();
  const bool governed = has_governed_field(patch);

  if (patch.setup_complete == false && current.setup_complete) {
    return refusal("Completed setup cannot be reset by a settings edit.");
  }
  if (current.uses_nuvel_model() && (patch.a11y_text == false || patch.a11y_live == false)) {
    return refusal("Adaptive mode requires live screen text.");
  }
  const bool local_delivered =
      current.decider.provider == DeciderProvider::kLocal && household_delivered(current);
  if (patch.device_package) {
    if (!current.is_paired() || !local_delivered || !is_decision_model(current.decider.model) ||
        !is_decision_model(*patch.device_package) || governed) {
      return refusal("Choose on-device protection in the Portal first.");
    }
  }
  if ((patch.setup_complete == true || patch.device_package) && local_delivered && !governed) {
    const std::string model = patch.device_package.value_or(current.decider.model);
    if (current.uses_nuvel_model()) {
      SELK_ASSIGN_OR_RETURN(held_model, models.nuvel_load(data_dir_, model));
      SELK_TRY(models.nuvel_prepare_for_settings(data_dir_, model, current.intention));
    }
    SELK_TRY(models.ensure_local_models(data_dir_, model));
  }

  if (governed) {
    if (current.is_paired()) return refusal("managed: these settings are managed in the Selk portal");
    VantleConfig proposed = current;
    ConfigPatch(patch).apply_to(proposed);
    if (proposed.decider.provider == DeciderProvider::kLocal) {
      const DeciderConfig& d = proposed.decider;
      const bool built_in = household_delivered(proposed) && d.send_screenshot && d.endpoint.empty() &&
                            d.api_key.empty() && proposed.llm_mode == LlmMode::kOff &&
                            (proposed.uses_nuvel_model() || d.model == kImageModel);
      if (!built_in) return refusal("On-device checks require a built-in model with online backup off.");
      if (!proposed.cadence.screen_check || proposed.cadence.screen_check_secs >= 6 ||
          base::trim_white_space(proposed.intention).empty()) {
        return refusal(
            "On-device checks need an active guideline and screen checks every five seconds or faster.");
      }
      if (proposed.uses_nuvel_model()) {
        if (!proposed.a11y_text || !proposed.a11y_live || proposed.cadence.text_check_ms > 1000) {
          return refusal(
              "Adaptive mode requires live screen text and a text interval of one second or less.");
        }
        SELK_ASSIGN_OR_RETURN(held_model, models.nuvel_load(data_dir_, d.model));
        SELK_TRY(models.nuvel_prepare_for_settings(data_dir_, d.model, proposed.intention));
      }
      SELK_TRY(models.ensure_local_models(data_dir_, d.model));
    }
    std::optional<GateTicket> ticket;
    if (base::Result<GateTicket> t = gate()->session_ticket("loosen_settings"); t.ok())
      ticket = std::move(t).value();
    SELK_TRY(authority()->propose(GovernedSettings::from_config(proposed), ticket));
    SELK_TRY(apply_ungoverned_fields(*store_, proposed.decider.api_key, proposed.llm));
  }

  ConfigPatch rest;
  rest.setup_complete = patch.setup_complete;
  rest.a11y_text = patch.a11y_text;
  rest.a11y_live = patch.a11y_live;
  rest.battery_saver = patch.battery_saver;
  SELK_ASSIGN_OR_RETURN(VantleConfig stored,
                        apply_config_patch_checked(*store_, std::move(rest), patch.device_package, current));
  // Only what the change reaches is rebuilt: a save that leaves the judge's and the pact's settings
  // as they were keeps both, and with them the ladder and the record. Completing set-up counts as
  // a judge change, as the models were prepared for it just now.
  base::MutexLock rebuilding(rebuild_lock_);
  const VantleConfig after = store_->load();
  const bool new_judge =
      !same_judge_settings(current, after) || current.setup_complete != after.setup_complete;
  if (new_judge || !same_pact_settings(current, after)) (void)rebuild(after, new_judge);
  return stored;
}

}  // namespace selk::vantle
