#include "vantle/config/settings_view.h"

#include "base/codec.h"
#include "base/unicode.h"
#include "vantle/config/governed_settings.h"
#include "vantle/config/vantle_config.h"

namespace selk::vantle {
namespace {

using base::json::Object;
using base::json::Value;

bool has_text(std::string_view text) { return !base::trim_white_space(text).empty(); }

// The decider's calls go through the household's relay: with a seat, unless the on-device decider
// was delivered by the household policy.
bool relayed(const VantleConfig& c) {
  if (!c.seat.has_value()) return false;
  bool delivered_local = c.decider.provider == DeciderProvider::kLocal && c.cloud_policy.has_value() &&
                         c.cloud_policy->decider_delivered;
  return !delivered_local;
}

Value decider_view(const VantleConfig& c) {
  Object o;
  o.set("provider", inference::decider_provider_name(c.decider.provider));
  o.set("model", inference::decider_effective_model(c.decider));
  o.set("endpoint", c.decider.endpoint);
  o.set("send_screenshot", c.decider.send_screenshot);
  o.set("has_api_key", has_text(c.decider.api_key));
  o.set("api_key", "");
  o.set("configured", c.decider_ready());
  o.set("relayed", relayed(c));
  return o;
}

Value llm_view(const ByokConfig& llm) {
  Value v = base::json::to_value(llm);
  v.as_object().set("api_key", "");
  v.as_object().set("has_api_key", has_text(llm.api_key));
  return v;
}

Value seat_view(const SeatConfig& seat) {
  Object o;
  o.set("convex_url", seat.convex_url);
  o.set("seat_id", seat.seat_id);
  o.set("garden_name", seat.garden_name);
  o.set("paired", has_text(seat.seat_id) && has_text(seat.device_token));
  return o;
}

}  // namespace

Value vantle_config_view(const VantleConfig& c) {
  Object o;
  o.set("version", c.version);
  o.set("setup_complete", c.setup_complete);
  o.set("intention", c.intention);
  o.set("strictness", engine::label(c.strictness));
  o.set("decider", decider_view(c));
  o.set("llm", c.llm.has_value() ? llm_view(*c.llm) : Value());
  o.set("llm_mode", llm_mode_name(c.llm_mode));
  o.set("cadence", base::json::to_value(c.cadence));
  o.set("ladder", base::json::to_value(c.ladder));
  o.set("allow_message", c.allow_message);
  o.set("capture_keystrokes", c.capture_keystrokes);
  o.set("sites", base::json::to_value(c.sites));
  o.set("protection", base::json::to_value(c.protection));
  o.set("data_collection", data_collection_name(c.data_collection));
  o.set("a11y_text", c.a11y_text);
  o.set("a11y_live", c.a11y_live);
  o.set("battery_saver", c.battery_saver);
  o.set("has_password", c.password.has_value());
  o.set("has_sentence", c.sentence.has_value());
  o.set("access", base::json::to_value(c.access));
  o.set("governance", c.is_paired() ? "cloud" : "self");
  o.set("cloud_policy", c.cloud_policy.has_value() ? base::json::to_value(*c.cloud_policy) : Value());
  o.set("seat", c.seat.has_value() ? seat_view(*c.seat) : Value());
  o.set("settings_hash", governed_settings_hash(GovernedSettings::from_config(c)));
  o.set("judge_configured", c.decider_ready() || c.active_llm() != nullptr);
  return o;
}

}  // namespace selk::vantle
