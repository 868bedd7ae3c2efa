#include "guardian/common/gate/gate_ticket.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "base/crypto/base64.h"
#include "base/saturating.h"
#include "vantle/records/gate_codes.h"

namespace selk::guardian {
namespace {

constexpr int64_t kMaxMs = std::numeric_limits<int64_t>::max();

using base::saturating_add;

struct Alternatives {
  std::string_view wanted;
  std::vector<std::string_view> tickets;
};

const std::array<Alternatives, 6>& alternatives() {
  static const std::array<Alternatives, 6> table = {{
      {"stop",
       {"quit", "pause", "unpair", "stop_app", "uninstall", "stop_monitor", "stop_guardian",
        "loosen_protection", "watchdog_uninstall"}},
      {"settings", {"loosen_settings", "loosen_protection"}},
      {"loosen_settings", {"settings", "loosen_protection"}},
      {"stop_guardian", {"uninstall"}},
      {"gate_configure", {"configure_gate", "loosen_protection"}},
      {"configure_gate", {"gate_configure", "loosen_protection"}},
  }};
  return table;
}

// The gate key's 32 bytes, or nothing when the stored text is damaged.
std::optional<std::vector<uint8_t>> gate_key(std::string_view key_b64) {
  auto key = base::from_base64(key_b64);
  if (!key.ok() || key->size() != vantle::kGateKeyBytes) return std::nullopt;
  return std::move(key).value();
}

GateError gate_error(std::string_view code, std::string message) {
  return GateError(std::string(code), std::move(message));
}

}  // namespace

base::Result<GateTicket> mint_gate_ticket(std::string_view key_b64, std::string_view action,
                                          std::string_view method, int64_t now_ms) {
  auto key = gate_key(key_b64);
  if (!key) return gate_error(vantle::kGateInternalCode, "the gate key is damaged");
  return vantle::sign_gate_ticket(*key, action, method, now_ms, saturating_add(now_ms, kTicketLifetimeMs));
}

bool gate_requires_tickets(const GateFile& gate) {
  return gate.cloud_governed || (gate.configured && !gate_methods(gate).empty());
}

bool ticket_satisfies(std::string_view ticket_action, std::string_view wanted) {
  if (ticket_action == wanted || ticket_action == "break_glass") return true;
  for (const Alternatives& row : alternatives()) {
    if (row.wanted != wanted) continue;
    return std::find(row.tickets.begin(), row.tickets.end(), ticket_action) != row.tickets.end();
  }
  return false;
}

bool is_single_use_action(std::string_view action) {
  return action == "uninstall" || action == "break_glass";
}

bool is_spent_mac(const GateFile& gate, std::string_view mac) {
  return std::any_of(gate.spent.begin(), gate.spent.end(),
                     [&](const SpentTicket& s) { return s.mac == mac; });
}

base::Status verify_gate_ticket(const GateFile& gate, const std::optional<GateTicket>& ticket,
                                std::string_view wanted, int64_t now_ms) {
  if (!gate_requires_tickets(gate)) return base::ok_status();
  if (!ticket) return gate_error(vantle::kGatedCode, std::string(wanted) + " needs the access gate first");
  if (!ticket_satisfies(ticket->action, wanted))
    return gate_error(vantle::kWrongTicketCode,
                      "a " + ticket->action + " ticket does not allow " + std::string(wanted));

  auto key = gate_key(gate.key_b64);
  if (!key || !vantle::gate_ticket_sealed(*key, *ticket))
    return gate_error(vantle::kBadTicketCode, "the ticket was not minted by this guardian");

  // expires − issued > max, as expires > issued + max without overflowing: when issued + max would
  // pass the top of the range, no expiry can lie beyond it.
  const bool too_long = ticket->issued_ms <= kMaxMs - kTicketMaxLifetimeMs &&
                        ticket->expires_ms > ticket->issued_ms + kTicketMaxLifetimeMs;
  if (now_ms >= ticket->expires_ms || ticket->issued_ms > saturating_add(now_ms, kTicketClockSlackMs) ||
      too_long)
    return gate_error(vantle::kExpiredCode, "the ticket has expired");

  if (is_single_use_action(ticket->action) && is_spent_mac(gate, ticket->mac))
    return gate_error(vantle::kSpentCode, "the ticket was already used");
  return base::ok_status();
}

base::Status redeem_gate_ticket(GateFile& gate, const std::optional<GateTicket>& ticket,
                                std::string_view wanted, int64_t now_ms) {
  std::erase_if(gate.spent, [&](const SpentTicket& s) { return s.expires_ms <= now_ms; });
  SELK_TRY(verify_gate_ticket(gate, ticket, wanted, now_ms));
  if (ticket && gate_requires_tickets(gate) && is_single_use_action(ticket->action))
    gate.spent.push_back({ticket->mac, ticket->expires_ms});
  return base::ok_status();
}

}  // namespace selk::guardian
