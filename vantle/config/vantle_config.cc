#include "vantle/config/vantle_config.h"

#include "base/unicode.h"

namespace selk::vantle {
namespace {

bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

}  // namespace

std::optional<DataCollection> parse_data_collection(std::string_view text) {
  return base::json::enum_from_text<DataCollection>(base::to_ascii_lower(base::trim_white_space(text)));
}

std::vector<std::string> default_block_categories() { return {"adult"}; }

const ByokConfig* VantleConfig::active_llm() const {
  if (seat.has_value() || decider.provider == DeciderProvider::kLocal || llm_mode != LlmMode::kUnsure ||
      !llm.has_value() || inference::llm_config_error(*llm).has_value()) {
    return nullptr;
  }
  return &*llm;
}

bool VantleConfig::is_paired() const {
  return seat.has_value() && !is_blank(seat->seat_id) && !is_blank(seat->device_token);
}

void VantleConfig::forget_household() {
  const bool decider_key_from_cloud = cloud_policy && cloud_policy->decider_key_from_cloud;
  const bool llm_key_from_cloud = cloud_policy && cloud_policy->llm_key_from_cloud;
  cloud_policy.reset();
  seat.reset();
  if (decider_key_from_cloud) decider.api_key.clear();
  if (decider.provider == DeciderProvider::kSelk) {
    const bool send_screenshot = decider.send_screenshot;
    decider = inference::default_decider_config();
    decider.send_screenshot = send_screenshot;
  }
  if (llm_key_from_cloud && llm) llm->api_key.clear();
}

bool VantleConfig::decider_ready() const {
  if (seat.has_value() || decider.provider == DeciderProvider::kLocal) return true;
  return inference::decider_has_key(decider);
}

bool VantleConfig::uses_nuvel_model() const {
  if (decider.provider != DeciderProvider::kLocal) return false;
  if (seat.has_value() && !(cloud_policy.has_value() && cloud_policy->decider_delivered)) return false;
  return decider.model == "nuvel-1.5-2b" || decider.model == "nuvel-1.5-4b" ||
         decider.model == "nuvel-1.5-0.8b";
}

}  // namespace selk::vantle
