#include "vantle/store/config_patch.h"

#include <array>
#include <cstdint>
#include <utility>

#include "base/codec.h"
#include "base/http/url.h"
#include "base/unicode.h"
#include "inference/stored_key.h"
#include "vantle/config/vantle_config.h"

namespace selk::vantle {
namespace {

namespace json = base::json;

constexpr std::array<std::string_view, 17> kPatchKeys = {
    "setup_complete", "intention",     "strictness",      "decider",       "llm",
    "llm_mode",       "cadence",       "ladder",          "allow_message", "capture_keystrokes",
    "sites",          "protection",    "data_collection", "a11y_text",     "a11y_live",
    "battery_saver",  "device_package"};

template <typename T>
base::Status read_member(const json::Object& o, std::string_view key, std::optional<T>& out) {
  const json::Value* v = o.find(key);
  if (v == nullptr || v->is_null()) return base::ok_status();
  T read{};
  SELK_TRY(json::Codec<T>::read(*v, read));
  out = std::move(read);
  return base::ok_status();
}

base::Status check_key_transport(std::string_view key, std::string_view endpoint, std::string_view what) {
  if (base::trim_white_space(key).empty()) return base::ok_status();
  if (!base::http::is_plain_http_off_this_pc(endpoint)) return base::ok_status();
  return base::Error(
      std::string(what) +
      " carries an API key, so its endpoint must use https:// (plain http:// only to this PC)");
}

bool model_is_nuvel(std::string_view model) {
  return model == "nuvel-1.5-0.8b" || model == "nuvel-1.5-2b" || model == "nuvel-1.5-4b";
}

bool same_household_policy(const CloudPolicyMeta& a, const CloudPolicyMeta& b) {
  return a.version == b.version && a.allow_local_pause == b.allow_local_pause &&
         a.decider_key_from_cloud == b.decider_key_from_cloud &&
         a.llm_key_from_cloud == b.llm_key_from_cloud && a.llm_delivered == b.llm_delivered &&
         a.applied_at_ms == b.applied_at_ms && a.profile_name == b.profile_name;
}

// Step 3 of the checked patch: the household-delivered on-device decider is still the one the
// caller began from.
bool device_model_still_allowed(const VantleConfig& loaded, const VantleConfig& reference) {
  if (!loaded.seat || base::trim_white_space(loaded.seat->seat_id).empty() ||
      base::trim_white_space(loaded.seat->device_token).empty()) {
    return false;
  }
  if (loaded.decider.provider != DeciderProvider::kLocal) return false;
  if (!loaded.cloud_policy || !loaded.cloud_policy->decider_delivered) return false;
  if (!model_is_nuvel(loaded.decider.model)) return false;
  if (!reference.cloud_policy || !reference.cloud_policy->decider_delivered) return false;
  return same_household_policy(*loaded.cloud_policy, *reference.cloud_policy);
}

}  // namespace

void ConfigPatch::apply_to(VantleConfig& config) && {
  if (setup_complete) config.setup_complete = *setup_complete;
  if (intention) config.intention = std::string(base::trim_white_space(*intention));
  if (strictness) config.strictness = *strictness;
  if (decider) {
    DeciderConfig next = std::move(*decider);
    std::string_view given = base::trim_white_space(next.api_key);
    if (given.empty() && next.provider == config.decider.provider &&
        inference::stored_key_may_follow(config.decider.endpoint, next.endpoint)) {
      next.api_key = std::string(base::trim_white_space(config.decider.api_key));
    } else {
      next.api_key = std::string(given);
    }
    config.decider = std::move(next);
  }
  if (llm) {
    if (!*llm) {
      config.llm.reset();
    } else {
      ByokConfig next = std::move(**llm);
      if (base::trim_white_space(next.api_key).empty() && config.llm &&
          next.provider == config.llm->provider &&
          inference::stored_key_may_follow(config.llm->endpoint, next.endpoint)) {
        next.api_key = config.llm->api_key;
      }
      config.llm = std::move(next);
    }
  }
  if (llm_mode) config.llm_mode = *llm_mode;
  if (cadence) config.cadence = *cadence;
  if (ladder) config.ladder = *ladder;
  if (allow_message) config.allow_message = *allow_message;
  if (capture_keystrokes) config.capture_keystrokes = *capture_keystrokes;
  if (sites) config.sites = std::move(*sites);
  if (protection) config.protection = std::move(*protection);
  if (data_collection) config.data_collection = *data_collection;
  if (a11y_text) config.a11y_text = *a11y_text;
  if (a11y_live) config.a11y_live = *a11y_live;
  if (battery_saver) config.battery_saver = *battery_saver;
}

base::Result<ConfigPatch> config_patch_from_value(const json::Value& value) {
  json::Object members;
  if (const json::Array* a = value.array_if()) {
    if (a->size() < kPatchKeys.size()) {
      return json::codec_detail::invalid_length(a->size(), "struct ConfigPatch with 17 elements");
    }
    if (a->size() > kPatchKeys.size())
      return json::codec_detail::invalid_length(a->size(), "fewer elements in array");
    for (size_t i = 0; i < kPatchKeys.size(); ++i) members.set(kPatchKeys[i], (*a)[i]);
  } else if (const json::Object* o = value.object_if()) {
    members = *o;
  } else {
    return json::codec_detail::invalid_type(value, "struct ConfigPatch");
  }

  ConfigPatch p;
  SELK_TRY(read_member(members, "setup_complete", p.setup_complete));
  SELK_TRY(read_member(members, "intention", p.intention));
  SELK_TRY(read_member(members, "strictness", p.strictness));
  SELK_TRY(read_member(members, "decider", p.decider));
  if (const json::Value* llm = members.find("llm")) {
    if (llm->is_null()) {
      p.llm.emplace();
    } else {
      ByokConfig read;
      SELK_TRY(json::Codec<ByokConfig>::read(*llm, read));
      p.llm.emplace(std::move(read));
    }
  }
  SELK_TRY(read_member(members, "llm_mode", p.llm_mode));
  SELK_TRY(read_member(members, "cadence", p.cadence));
  SELK_TRY(read_member(members, "ladder", p.ladder));
  SELK_TRY(read_member(members, "allow_message", p.allow_message));
  SELK_TRY(read_member(members, "capture_keystrokes", p.capture_keystrokes));
  SELK_TRY(read_member(members, "sites", p.sites));
  SELK_TRY(read_member(members, "protection", p.protection));
  SELK_TRY(read_member(members, "data_collection", p.data_collection));
  SELK_TRY(read_member(members, "a11y_text", p.a11y_text));
  SELK_TRY(read_member(members, "a11y_live", p.a11y_live));
  SELK_TRY(read_member(members, "battery_saver", p.battery_saver));
  SELK_TRY(read_member(members, "device_package", p.device_package));

  if (p.decider) SELK_TRY(check_key_transport(p.decider->api_key, p.decider->endpoint, "the decider"));
  if (p.llm && *p.llm)
    SELK_TRY(check_key_transport((*p.llm)->api_key, (*p.llm)->endpoint, "the language model"));
  return p;
}

base::Result<VantleConfig> apply_config_patch_checked(VantleConfigStore& store, ConfigPatch patch,
                                                      const std::optional<std::string>& device_model,
                                                      const VantleConfig& reference) {
  return store.update([&](VantleConfig& config) -> base::Status {
    if (device_model) {
      if (!device_model_still_allowed(config, reference)) {
        return base::Error("Your profile changed. Review the new settings first.");
      }
      config.decider.model = *device_model;
    }
    std::move(patch).apply_to(config);
    return base::ok_status();
  });
}

base::Result<VantleConfig> apply_ungoverned_fields(VantleConfigStore& store, const std::string& decider_key,
                                                   const std::optional<ByokConfig>& llm) {
  return store.update([&](VantleConfig& config) -> base::Status {
    config.decider.api_key = decider_key;
    if (config.llm && llm) {
      config.llm->api_key = llm->api_key;
      config.llm->output = llm->output;
      config.llm->thinking = llm->thinking;
      config.llm->memory = llm->memory;
    }
    return base::ok_status();
  });
}

}  // namespace selk::vantle
