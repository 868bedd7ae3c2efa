// `GateTicket`: a short-lived permission for one action, sealed with HMAC-SHA256 under a gate's own
// 32-byte key. The app's local gate and the guardian's gate both mint and check tickets of this one
// form; each checks only tickets sealed under its own key.
//
// The seal is Base64(HMAC-SHA256(key, "{action}|{issued_ms}|{expires_ms}|{method}")). Joined by "|",
// an action or a method that held a "|" itself could pass for other fields ("a|1" + ... reads like
// "a" + "1..."), so a ticket whose action or method holds one is never sealed as valid: the check
// refuses it whatever its mac says.
//
// JSON: an object with the five keys, all required; written alone (to_json_string, the form handed
// to the uninstaller) its keys come in the order below, as a JSON value tree (json::to_value) in
// byte order; readers take any order and also the array of the five values in this order.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/codec.h"
#include "base/crypto/bytes.h"

namespace selk::vantle {

// Every gate key is exactly this many random bytes; a key of another length seals nothing.
inline constexpr size_t kGateKeyBytes = 32;

// A ticket for this action is accepted by the app's checks for any action.
inline constexpr std::string_view kSessionAction = "session";

struct GateTicket {
  std::string action;      // the action it permits
  int64_t issued_ms = 0;   // when it was minted, Unix epoch milliseconds
  int64_t expires_ms = 0;  // the first instant at which it is no longer valid
  std::string method;      // how the gate was opened
  std::string mac;         // standard Base64 with padding of the 32-byte seal

  // Compact JSON text, the five keys in the order above.
  std::string to_json_string() const;

  friend bool operator==(const GateTicket&, const GateTicket&) = default;
};

constexpr auto json_record(base::json::Tag<GateTicket>) {
  namespace json = base::json;
  return json::record<GateTicket>("GateTicket", json::required("action", &GateTicket::action),
                                  json::required("issued_ms", &GateTicket::issued_ms),
                                  json::required("expires_ms", &GateTicket::expires_ms),
                                  json::required("method", &GateTicket::method),
                                  json::required("mac", &GateTicket::mac));
}

// `GateTicket { action: "session", issued_ms: 1, expires_ms: 2, method: "password", mac: "…" }`:
// the seal shows as "…", since the rendering can reach the person's screen.
std::string debug_text(const GateTicket& ticket);

// The sealed text: the four values joined by single "|", the times in plain decimal (a minus sign
// for a negative value, no leading zeros).
std::string gate_ticket_mac_text(std::string_view action, int64_t issued_ms, int64_t expires_ms,
                                 std::string_view method);

// The ticket with its seal under `key`. Never fails; a ticket whose action or method holds "|", or
// one sealed under a key that is not kGateKeyBytes long, is made but never passes a check.
GateTicket sign_gate_ticket(base::ByteView key, std::string_view action, std::string_view method,
                            int64_t issued_ms, int64_t expires_ms);

// True when `key` is kGateKeyBytes long, neither the action nor the method holds "|", and `mac`
// decodes as strict standard Base64 to exactly the 32 bytes of the HMAC of the ticket's own sealed
// text. The 32 bytes are compared in constant time. Nothing else (time, action) is looked at.
bool gate_ticket_sealed(base::ByteView key, const GateTicket& ticket);

// The app's check: sealed (above), then now + 60,000 ≥ `issued_ms` (a ticket issued up to a minute
// ahead of this clock passes) and now < `expires_ms`, then the ticket's action equals
// `expected_action` exactly or is "session". Any failure is false.
bool check_gate_ticket(base::ByteView key, const GateTicket& ticket, std::string_view expected_action,
                       int64_t now_ms);

}  // namespace selk::vantle
