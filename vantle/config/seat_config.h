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

namespace selk::vantle {

// The settings section `seat`, present only while the PC is paired (usable only when `seat_id` and
// `device_token` are not blank; see VantleConfig::is_paired).
struct SeatConfig {
  std::string convex_url;    // the household backend deployment of this seat
  std::string seat_id;
  std::string device_token;  // secret
  std::string garden_name;   // the household's display name; stays in the app

  friend bool operator==(const SeatConfig&, const SeatConfig&) = default;
};

// The part of the seat handed to the guardian and sent with every backend call.
struct SeatCredential {
  std::string convex_url;
  std::string seat_id;
  std::string device_token;  // secret

  friend bool operator==(const SeatCredential&, const SeatCredential&) = default;
};

// The settings section `cloud_policy`: what the app knows of the household policy it applied last.
// A default-constructed record is the one pairing installs.
struct CloudPolicyMeta {
  uint64_t version = 0;                    // 0: none applied since pairing
  std::optional<int64_t> applied_at_ms;    // Unix epoch milliseconds
  bool allow_local_pause = false;
  std::optional<std::string> profile_name;
  bool decider_key_from_cloud = false;
  bool llm_key_from_cloud = false;
  bool decider_delivered = false;
  bool llm_delivered = false;

  friend bool operator==(const CloudPolicyMeta&, const CloudPolicyMeta&) = default;
};

}  // namespace selk::vantle
