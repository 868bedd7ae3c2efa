// The household pairing records of the settings: the seat this PC holds, the credential that leaves
// the app, and the state of the last household policy applied.
//
// Secret: `device_token` of `SeatConfig` and of `SeatCredential`. It is plain in memory and towards
// the household backend and the guardian; never log it or show it.
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/codec.h"
#include "inference/seat_credential.h"

namespace selk::vantle {

// The settings section `seat`, present only while the PC is paired (usable only when `seat_id` and
// `device_token` are not blank; see VantleConfig::is_paired).
struct SeatConfig {
  std::string convex_url;  // the household backend deployment of this seat
  std::string seat_id;
  std::string device_token;  // secret
  std::string garden_name;   // the household's display name; stays in the app

  friend bool operator==(const SeatConfig&, const SeatConfig&) = default;
};

// The part of the seat handed to the guardian and sent with every backend call; the decider's
// household relay holds it too, so it is defined with the decider settings.
using inference::SeatCredential;

// The settings section `cloud_policy`: what the app knows of the household policy it applied last.
// A default-constructed record is the one pairing installs.
struct CloudPolicyMeta {
  uint64_t version = 0;                  // 0: none applied since pairing
  std::optional<int64_t> applied_at_ms;  // Unix epoch milliseconds
  bool allow_local_pause = false;
  std::optional<std::string> profile_name;
  bool decider_key_from_cloud = false;
  bool llm_key_from_cloud = false;
  bool decider_delivered = false;
  bool llm_delivered = false;

  friend bool operator==(const CloudPolicyMeta&, const CloudPolicyMeta&) = default;
};

// ---- JSON forms --------------------------------------------------------------------------------
// Reading: SeatConfig needs `convex_url` and `seat_id`, CloudPolicyMeta `version`; unknown keys
// skipped; the array form by field order. Writing: every field in declaration order,
// CloudPolicyMeta's absent options as null; the device token as held (the settings file protects
// it at rest). SeatCredential's form is beside it in inference/seat_credential.h.

namespace json = base::json;

constexpr auto json_record(json::Tag<SeatConfig>) {
  return json::record<SeatConfig>("SeatConfig", json::required("convex_url", &SeatConfig::convex_url),
                                  json::required("seat_id", &SeatConfig::seat_id),
                                  json::defaulted("device_token", &SeatConfig::device_token),
                                  json::defaulted("garden_name", &SeatConfig::garden_name));
}

constexpr auto json_record(json::Tag<CloudPolicyMeta>) {
  return json::record<CloudPolicyMeta>(
      "CloudPolicyMeta", json::required("version", &CloudPolicyMeta::version),
      json::optional_null("applied_at_ms", &CloudPolicyMeta::applied_at_ms),
      json::defaulted("allow_local_pause", &CloudPolicyMeta::allow_local_pause),
      json::optional_null("profile_name", &CloudPolicyMeta::profile_name),
      json::defaulted("decider_key_from_cloud", &CloudPolicyMeta::decider_key_from_cloud),
      json::defaulted("llm_key_from_cloud", &CloudPolicyMeta::llm_key_from_cloud),
      json::defaulted("decider_delivered", &CloudPolicyMeta::decider_delivered),
      json::defaulted("llm_delivered", &CloudPolicyMeta::llm_delivered));
}

}  // namespace selk::vantle
