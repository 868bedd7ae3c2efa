// The app's requests to the guardian: `AppToGuardian`, eighteen kinds in a fixed order, and the two
// raw requests outside it (`gate_verify`, which the app's ticket check sends, and
// `prepare_upgrade`, which only the guardian's own command line sends).
//
// Each request is one JSON object: `kind` (the word below) beside the kind's own keys. The app
// builds it as a value (json::to_value: keys in byte order at every depth) and writes every key of
// its kind, a missing ticket or dropped seat as null. Readers take `kind` anywhere, skip unknown
// keys, refuse a missing required key, a wrong type, an integer outside its field's width and an
// unknown kind (exact letter case), and read the array form too (the kind word, then the keys'
// values in declaration order). Optional keys: `ticket` (absent or null: none; required for
// planned_stop and uninstall), `seat` (absent or null: drop the seat), `secret` and
// `admin_password` (absent: "", null refused). `config` and `settings` are held as JSON values,
// read by their handlers (a GateConfigInput, a GovernedSettings).
//
// Secrets travel in these requests (gate_unlock's secret, lockdown's admin_password, a seat's
// device token, the clear secrets of a GateConfigInput): no request has a rendering, and nothing
// may log one.
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/codec.h"
#include "base/json.h"
#include "vantle/config/protection_policy.h"
#include "vantle/config/seat_config.h"
#include "vantle/config/vantle_config.h"
#include "vantle/records/app_status.h"
#include "vantle/records/gate_ticket.h"
#include "vantle/records/intervention.h"

namespace selk::vantle {

// The protocol number both programs send; nobody acts on a difference.
inline constexpr uint32_t kPipeProtocol = 1;

struct HelloRequest {
  uint32_t protocol = kPipeProtocol;
  std::string app_version;
  uint32_t pid = 0;
  friend bool operator==(const HelloRequest&, const HelloRequest&) = default;
};
struct HeartbeatRequest {
  AppStatus status;
  friend bool operator==(const HeartbeatRequest&, const HeartbeatRequest&) = default;
};
struct ApplyProtectionRequest {
  ProtectionPolicy policy;
  std::optional<GateTicket> ticket;
  friend bool operator==(const ApplyProtectionRequest&, const ApplyProtectionRequest&) = default;
};
// Pairing on a gate that requires tickets needs a "pair" ticket.
struct SetSeatRequest {
  std::optional<SeatCredential> seat;  // none: drop the seat
  std::optional<GateTicket> ticket;
  friend bool operator==(const SetSeatRequest&, const SetSeatRequest&) = default;
};
struct PlannedStopRequest {
  GateTicket ticket;
  int64_t until_ms = 0;  // epoch milliseconds until which the app's absence is planned
  friend bool operator==(const PlannedStopRequest&, const PlannedStopRequest&) = default;
};
struct ShieldRequest {
  Intervention intervention;
  friend bool operator==(const ShieldRequest&, const ShieldRequest&) = default;
};
struct UnshieldRequest {
  friend bool operator==(const UnshieldRequest&, const UnshieldRequest&) = default;
};
struct StatusRequest {
  friend bool operator==(const StatusRequest&, const StatusRequest&) = default;
};
struct UninstallRequest {
  GateTicket ticket;
  friend bool operator==(const UninstallRequest&, const UninstallRequest&) = default;
};
struct GateStatusRequest {
  friend bool operator==(const GateStatusRequest&, const GateStatusRequest&) = default;
};
struct GateConfigureRequest {
  base::json::Value config;  // a GateConfigInput
  std::optional<GateTicket> ticket;
  friend bool operator==(const GateConfigureRequest&, const GateConfigureRequest&) = default;
};
struct GateUnlockRequest {
  std::string action;  // the action the ticket is for
  std::string method;  // the unlock method word
  std::string secret;  // as typed; "" when the method takes none
  friend bool operator==(const GateUnlockRequest&, const GateUnlockRequest&) = default;
};
struct GateRequestDelayRequest {
  friend bool operator==(const GateRequestDelayRequest&, const GateRequestDelayRequest&) = default;
};
struct GateCancelDelayRequest {
  friend bool operator==(const GateCancelDelayRequest&, const GateCancelDelayRequest&) = default;
};
struct GateLockRequest {
  friend bool operator==(const GateLockRequest&, const GateLockRequest&) = default;
};
struct GetSettingsRequest {
  friend bool operator==(const GetSettingsRequest&, const GetSettingsRequest&) = default;
};
struct ProposeSettingsRequest {
  base::json::Value settings;  // the proposed GovernedSettings
  std::optional<GateTicket> ticket;
  friend bool operator==(const ProposeSettingsRequest&, const ProposeSettingsRequest&) = default;
};
struct LockdownRequest {
  std::string step;            // the word of the Lockdown step
  std::string admin_password;  // secret
  std::optional<GateTicket> ticket;
  friend bool operator==(const LockdownRequest&, const LockdownRequest&) = default;
};

using AppToGuardian =
    std::variant<HelloRequest, HeartbeatRequest, ApplyProtectionRequest, SetSeatRequest, PlannedStopRequest,
                 ShieldRequest, UnshieldRequest, StatusRequest, UninstallRequest, GateStatusRequest,
                 GateConfigureRequest, GateUnlockRequest, GateRequestDelayRequest, GateCancelDelayRequest,
                 GateLockRequest, GetSettingsRequest, ProposeSettingsRequest, LockdownRequest>;

// Checks `ticket` for `action` without using it up; answered `ok` when it holds.
struct GateVerifyRequest {
  std::string action;
  GateTicket ticket;
  friend bool operator==(const GateVerifyRequest&, const GateVerifyRequest&) = default;
};
// Opens the upgrade window; an administrator's needs a ticket that allows stopping the guardian.
struct PrepareUpgradeRequest {
  bool restart = false;  // the guardian is to be restarted afterwards
  std::optional<GateTicket> ticket;
  friend bool operator==(const PrepareUpgradeRequest&, const PrepareUpgradeRequest&) = default;
};

// The two requests outside AppToGuardian, written and read the same way.
using RawRequest = std::variant<GateVerifyRequest, PrepareUpgradeRequest>;

constexpr auto json_record(base::json::Tag<HelloRequest>) {
  namespace json = base::json;
  return json::record<HelloRequest>("HelloRequest", json::required("protocol", &HelloRequest::protocol),
                                    json::required("app_version", &HelloRequest::app_version),
                                    json::required("pid", &HelloRequest::pid));
}
constexpr auto json_record(base::json::Tag<HeartbeatRequest>) {
  namespace json = base::json;
  return json::record<HeartbeatRequest>("HeartbeatRequest",
                                        json::required("status", &HeartbeatRequest::status));
}
constexpr auto json_record(base::json::Tag<ApplyProtectionRequest>) {
  namespace json = base::json;
  return json::record<ApplyProtectionRequest>("ApplyProtectionRequest",
                                              json::required("policy", &ApplyProtectionRequest::policy),
                                              json::optional_null("ticket", &ApplyProtectionRequest::ticket));
}
constexpr auto json_record(base::json::Tag<SetSeatRequest>) {
  namespace json = base::json;
  return json::record<SetSeatRequest>("SetSeatRequest", json::optional_null("seat", &SetSeatRequest::seat),
                                      json::optional_null("ticket", &SetSeatRequest::ticket));
}
constexpr auto json_record(base::json::Tag<PlannedStopRequest>) {
  namespace json = base::json;
  return json::record<PlannedStopRequest>("PlannedStopRequest",
                                          json::required("ticket", &PlannedStopRequest::ticket),
                                          json::required("until_ms", &PlannedStopRequest::until_ms));
}
constexpr auto json_record(base::json::Tag<ShieldRequest>) {
  namespace json = base::json;
  return json::record<ShieldRequest>("ShieldRequest",
                                     json::required("intervention", &ShieldRequest::intervention));
}
constexpr auto json_record(base::json::Tag<UninstallRequest>) {
  namespace json = base::json;
  return json::record<UninstallRequest>("UninstallRequest",
                                        json::required("ticket", &UninstallRequest::ticket));
}
constexpr auto json_record(base::json::Tag<GateConfigureRequest>) {
  namespace json = base::json;
  return json::record<GateConfigureRequest>("GateConfigureRequest",
                                            json::required("config", &GateConfigureRequest::config),
                                            json::optional_null("ticket", &GateConfigureRequest::ticket));
}
constexpr auto json_record(base::json::Tag<GateUnlockRequest>) {
  namespace json = base::json;
  return json::record<GateUnlockRequest>("GateUnlockRequest",
                                         json::required("action", &GateUnlockRequest::action),
                                         json::required("method", &GateUnlockRequest::method),
                                         json::defaulted("secret", &GateUnlockRequest::secret));
}
constexpr auto json_record(base::json::Tag<ProposeSettingsRequest>) {
  namespace json = base::json;
  return json::record<ProposeSettingsRequest>("ProposeSettingsRequest",
                                              json::required("settings", &ProposeSettingsRequest::settings),
                                              json::optional_null("ticket", &ProposeSettingsRequest::ticket));
}
constexpr auto json_record(base::json::Tag<LockdownRequest>) {
  namespace json = base::json;
  return json::record<LockdownRequest>("LockdownRequest", json::required("step", &LockdownRequest::step),
                                       json::defaulted("admin_password", &LockdownRequest::admin_password),
                                       json::optional_null("ticket", &LockdownRequest::ticket));
}
constexpr auto json_record(base::json::Tag<GateVerifyRequest>) {
  namespace json = base::json;
  return json::record<GateVerifyRequest>("GateVerifyRequest",
                                         json::required("action", &GateVerifyRequest::action),
                                         json::required("ticket", &GateVerifyRequest::ticket));
}
constexpr auto json_record(base::json::Tag<PrepareUpgradeRequest>) {
  namespace json = base::json;
  return json::record<PrepareUpgradeRequest>("PrepareUpgradeRequest",
                                             json::defaulted("restart", &PrepareUpgradeRequest::restart),
                                             json::optional_null("ticket", &PrepareUpgradeRequest::ticket));
}

constexpr auto json_tagged(base::json::Tag<AppToGuardian>) {
  namespace json = base::json;
  return json::tagged<AppToGuardian>(
      "AppToGuardian", json::kind<HelloRequest>("hello"), json::kind<HeartbeatRequest>("heartbeat"),
      json::kind<ApplyProtectionRequest>("apply_protection"), json::kind<SetSeatRequest>("set_seat"),
      json::kind<PlannedStopRequest>("planned_stop"), json::kind<ShieldRequest>("shield"),
      json::kind<UnshieldRequest>("unshield"), json::kind<StatusRequest>("status"),
      json::kind<UninstallRequest>("uninstall"), json::kind<GateStatusRequest>("gate_status"),
      json::kind<GateConfigureRequest>("gate_configure"), json::kind<GateUnlockRequest>("gate_unlock"),
      json::kind<GateRequestDelayRequest>("gate_request_delay"),
      json::kind<GateCancelDelayRequest>("gate_cancel_delay"), json::kind<GateLockRequest>("gate_lock"),
      json::kind<GetSettingsRequest>("get_settings"), json::kind<ProposeSettingsRequest>("propose_settings"),
      json::kind<LockdownRequest>("lockdown"));
}

constexpr auto json_tagged(base::json::Tag<RawRequest>) {
  namespace json = base::json;
  return json::tagged<RawRequest>("RawRequest", json::kind<GateVerifyRequest>("gate_verify"),
                                  json::kind<PrepareUpgradeRequest>("prepare_upgrade"));
}

// The kind word of a request ("hello", ..., "lockdown").
std::string_view request_kind(const AppToGuardian& request);

}  // namespace selk::vantle
