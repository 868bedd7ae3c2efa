#include "vantle/runtime/household_sync.h"

#include <utility>

#include "base/codec.h"
#include "inference/decider_config.h"
#include "vantle/config/governed_settings.h"
#include "vantle/config/protection_policy.h"
#include "vantle/seat/convex.h"

namespace selk::vantle {
namespace {

namespace json = base::json;

template <typename T>
json::Value or_null(const std::optional<T>& v) {
  return v ? json::Value(*v) : json::Value();
}

}  // namespace

bool household_policy_due(const VantleConfig& config, uint64_t document_version) {
  return !config.cloud_policy || config.cloud_policy->version == 0 ||
         config.cloud_policy->version != document_version;
}

bool tamper_resistance(const std::optional<ProtectionReport>& report) {
  if (!report) return false;
  for (const AppliedItem& item : report->items) {
    if (item.state == Applied::kOn) return true;
  }
  return false;
}

json::Value heartbeat_args(const SeatCredential& credential, const VantleConfig& config,
                           const HeartbeatFacts& facts) {
  json::Object status;
  status.set("running", facts.running);
  status.set("paused", facts.paused);
  status.set("judgeReady", facts.judge_ready);
  status.set("policyVersion",
             config.cloud_policy ? json::Value(config.cloud_policy->version) : json::Value());
  status.set("permissions", facts.permissions);
  status.set("tamperResistance", facts.tamper_resistance);
  status.set("sighted", facts.sighted);
  status.set("holding", facts.holding);
  status.set("appVersion", facts.app_version);
  status.set("settingsHash", governed_settings_hash(GovernedSettings::from_config(config)));
  status.set("protectionLevel", std::string(protection_level_name(config.protection.level)));
  status.set("decider", inference::decider_model_label(config.decider));
  status.set("llmMode", std::string(llm_mode_name(config.llm_mode)));
  json::Object extra;
  extra.set("platform", "windows");
  extra.set("status", json::Value(std::move(status)));
  return merge_args(seat_args(credential), json::Value(std::move(extra)));
}

json::Value cloud_status_value(const VantleConfig& config, const SeatSyncStatus& status) {
  json::Object o;
  o.set("paired", config.is_paired());
  o.set("garden_name", config.seat && !config.seat->garden_name.empty()
                           ? json::Value(config.seat->garden_name)
                           : json::Value());
  o.set("seat_id", config.seat ? json::Value(config.seat->seat_id) : json::Value());
  o.set("policy", config.cloud_policy ? json::to_value(*config.cloud_policy) : json::Value());
  o.set("last_sync_ms", or_null(status.last_sync_ms));
  o.set("last_error", or_null(status.last_error));
  o.set("revoked_at_ms", or_null(status.revoked_at_ms));
  return json::Value(std::move(o));
}

}  // namespace selk::vantle
