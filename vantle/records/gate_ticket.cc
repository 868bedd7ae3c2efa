#include "vantle/records/gate_ticket.h"

#include <limits>

#include "base/crypto/base64.h"
#include "base/crypto/hmac.h"
#include "vantle/records/debug_text.h"

namespace selk::vantle {
namespace {

constexpr int64_t kIssuedAheadSlackMs = 60'000;

bool holds_separator(std::string_view field) { return field.find('|') != std::string_view::npos; }

}  // namespace

std::string GateTicket::to_json_string() const { return base::json::to_compact_text(*this); }

std::string debug_text(const GateTicket& ticket) {
  std::string out = "GateTicket { action: ";
  append_debug_quoted(out, ticket.action);
  out += ", issued_ms: " + std::to_string(ticket.issued_ms);
  out += ", expires_ms: " + std::to_string(ticket.expires_ms);
  out += ", method: ";
  append_debug_quoted(out, ticket.method);
  out += ", mac: \"…\" }";
  return out;
}

std::string gate_ticket_mac_text(std::string_view action, int64_t issued_ms, int64_t expires_ms,
                                 std::string_view method) {
  std::string text;
  text.reserve(action.size() + method.size() + 44);
  text.append(action);
  text.push_back('|');
  text.append(std::to_string(issued_ms));
  text.push_back('|');
  text.append(std::to_string(expires_ms));
  text.push_back('|');
  text.append(method);
  return text;
}

GateTicket sign_gate_ticket(base::ByteView key, std::string_view action, std::string_view method,
                            int64_t issued_ms, int64_t expires_ms) {
  GateTicket ticket;
  ticket.action = std::string(action);
  ticket.issued_ms = issued_ms;
  ticket.expires_ms = expires_ms;
  ticket.method = std::string(method);
  const std::string text = gate_ticket_mac_text(action, issued_ms, expires_ms, method);
  ticket.mac = base::to_base64(base::hmac_sha256(key, base::as_bytes(text)));
  return ticket;
}

bool gate_ticket_sealed(base::ByteView key, const GateTicket& ticket) {
  // An empty or short key would let anyone who guesses it mint tickets.
  if (key.size() != kGateKeyBytes) return false;
  if (holds_separator(ticket.action) || holds_separator(ticket.method)) return false;
  auto presented = base::from_base64(ticket.mac);
  if (!presented.ok() || presented->size() != 32) return false;
  const std::string text =
      gate_ticket_mac_text(ticket.action, ticket.issued_ms, ticket.expires_ms, ticket.method);
  const base::Sha256Digest expected = base::hmac_sha256(key, base::as_bytes(text));
  return base::constant_time_equal(*presented, expected);
}

bool check_gate_ticket(base::ByteView key, const GateTicket& ticket, std::string_view expected_action,
                       int64_t now_ms) {
  if (!gate_ticket_sealed(key, ticket)) return false;
  // now + slack >= issued, without overflowing near the top of the range.
  const bool issued_in_reach = now_ms > std::numeric_limits<int64_t>::max() - kIssuedAheadSlackMs ||
                               ticket.issued_ms <= now_ms + kIssuedAheadSlackMs;
  if (!issued_in_reach || now_ms >= ticket.expires_ms) return false;
  return ticket.action == expected_action || ticket.action == kSessionAction;
}

}  // namespace selk::vantle
