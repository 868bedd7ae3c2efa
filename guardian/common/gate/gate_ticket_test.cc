#include "guardian/common/gate/gate_ticket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/crypto/base64.h"
#include "base/crypto/hmac.h"
#include "base/testing/fake_clock.h"

namespace selk::guardian {
namespace {

constexpr int64_t kStart = 1'700'000'000'000;

std::string key_b64(uint8_t fill) { return base::to_base64(std::vector<uint8_t>(32, fill)); }

// A gate that checks tickets: configured with a password.
GateFile checking_gate() {
  GateFile gate;
  gate.key_b64 = key_b64(0x42);
  gate.configured = true;
  gate.password = vantle::PasswordRecord{"c2FsdA==", "aGFzaA=="};
  return gate;
}

GateTicket mint(const GateFile& gate, std::string_view action, int64_t now_ms) {
  auto ticket = mint_gate_ticket(gate.key_b64, action, "password", now_ms);
  EXPECT_TRUE(ticket.ok());
  return *ticket;
}

// The ticket with its mac recomputed after a change, as a forger holding the key would.
GateTicket resealed(const GateFile& gate, GateTicket t) {
  auto key = base::from_base64(gate.key_b64);
  return vantle::sign_gate_ticket(*key, t.action, t.method, t.issued_ms, t.expires_ms);
}

struct Outcome {
  std::string code;  // empty: accepted
  std::string message;
};

Outcome outcome(const base::Status& status) {
  if (status.ok()) return {};
  return {status.error().code(), status.error().message()};
}

TEST(GateTicketTest, MintSealsTheFourFieldsUnderTheGateKey) {
  // Base64 of HMAC-SHA256 under the key 0x42 × 32, from an independent implementation.
  GateFile gate = checking_gate();
  GateTicket t = mint(gate, "stop", 1000);
  EXPECT_EQ(t.action, "stop");
  EXPECT_EQ(t.issued_ms, 1000);
  EXPECT_EQ(t.expires_ms, 601'000);
  EXPECT_EQ(t.method, "password");
  auto key = base::from_base64(gate.key_b64);
  EXPECT_EQ(t.mac, base::to_base64(base::hmac_sha256(*key, base::as_bytes("stop|1000|601000|password"))));
  // RFC 4231 test case 1 through the same encoding.
  EXPECT_EQ(base::to_base64(base::hmac_sha256(std::vector<uint8_t>(20, 0x0b), base::as_bytes("Hi There"))),
            "sDRMYdjbOFNcqK/OrwvxK4gdwgDJgz2nJuk3bC4yz/c=");
}

TEST(GateTicketTest, MintRefusesADamagedKey) {
  for (std::string bad : {std::string(), base::to_base64(std::vector<uint8_t>(31, 1)), std::string("@@@@")}) {
    auto ticket = mint_gate_ticket(bad, "stop", "password", kStart);
    ASSERT_FALSE(ticket.ok()) << bad;
    EXPECT_EQ(ticket.error().code(), "internal");
    EXPECT_EQ(ticket.error().message(), "the gate key is damaged");
  }
}

struct VerifyCase {
  const char* name;
  std::string ticket_action;
  std::string wanted;
  // Changes the minted ticket (issued at kStart); `gate` is the checking gate.
  void (*change)(const GateFile& gate, GateTicket& t);
  int64_t now_ms;
  Outcome expected;
};

void nothing(const GateFile&, GateTicket&) {}

TEST(GateTicketTest, VerifyTable) {
  const Outcome ok{};
  const Outcome forged{"bad_ticket", "the ticket was not minted by this guardian"};
  const Outcome expired{"expired", "the ticket has expired"};
  const VerifyCase cases[] = {
      {"same action", "stop", "stop", nothing, kStart + 1, ok},
      {"issued a minute ahead", "stop", "stop", nothing, kStart - 60'000, ok},
      {"issued a minute and 1 ms ahead", "stop", "stop", nothing, kStart - 60'001, expired},
      {"last valid instant", "stop", "stop", nothing, kStart + 599'999, ok},
      {"now equals expires", "stop", "stop", nothing, kStart + 600'000, expired},
      {"lifetime of exactly 600,000", "stop", "stop",
       [](const GateFile& g, GateTicket& t) { t = resealed(g, t); }, kStart + 1, ok},
      {"lifetime of 600,001", "stop", "stop",
       [](const GateFile& g, GateTicket& t) {
         t.expires_ms += 1;
         t = resealed(g, t);
       },
       kStart + 1, expired},
      {"issued at the bottom of the range", "stop", "stop",
       [](const GateFile& g, GateTicket& t) {
         t.issued_ms = INT64_MIN;
         t = resealed(g, t);
       },
       kStart + 1, expired},
      {"stop_monitor allows stop", "stop_monitor", "stop", nothing, kStart, ok},
      {"stop does not allow stop_monitor",
       "stop",
       "stop_monitor",
       nothing,
       kStart,
       {"wrong_ticket", "a stop ticket does not allow stop_monitor"}},
      {"uninstall allows stop_guardian", "uninstall", "stop_guardian", nothing, kStart, ok},
      {"stop_guardian does not allow uninstall",
       "stop_guardian",
       "uninstall",
       nothing,
       kStart,
       {"wrong_ticket", "a stop_guardian ticket does not allow uninstall"}},
      {"break_glass allows anything", "break_glass", "propose_anything", nothing, kStart, ok},
      {"session is not special here",
       "session",
       "stop",
       nothing,
       kStart,
       {"wrong_ticket", "a session ticket does not allow stop"}},
      {"wrong action with a false seal",
       "quit",
       "settings",
       [](const GateFile&, GateTicket& t) { t.mac = "AAAA"; },
       kStart,
       {"wrong_ticket", "a quit ticket does not allow settings"}},
      {"mac of 31 bytes, also expired", "stop", "stop",
       [](const GateFile&, GateTicket& t) {
         auto bytes = base::from_base64(t.mac);
         bytes->pop_back();
         t.mac = base::to_base64(*bytes);
       },
       kStart + 700'000, forged},
      {"times changed after minting, also expired", "stop", "stop",
       [](const GateFile&, GateTicket& t) {
         t.issued_ms -= 1'000'000;
         t.expires_ms -= 1'000'000;
       },
       kStart + 1, forged},
      {"mac not Base64", "stop", "stop", [](const GateFile&, GateTicket& t) { t.mac = "not a mac"; }, kStart,
       forged},
      {"method changed", "stop", "stop", [](const GateFile&, GateTicket& t) { t.method = "open"; }, kStart,
       forged},
      {"minted under another key", "stop", "stop",
       [](const GateFile&, GateTicket& t) {
         GateFile other = checking_gate();
         other.key_b64 = key_b64(0x43);
         t = resealed(other, t);
       },
       kStart, forged},
      {"separator in the method", "stop", "stop",
       [](const GateFile& g, GateTicket& t) {
         t.method = "password|x";
         t = resealed(g, t);
       },
       kStart, forged},
  };
  for (const VerifyCase& c : cases) {
    GateFile gate = checking_gate();
    GateTicket t = mint(gate, c.ticket_action, kStart);
    c.change(gate, t);
    Outcome got = outcome(verify_gate_ticket(gate, t, c.wanted, c.now_ms));
    EXPECT_EQ(got.code, c.expected.code) << c.name;
    EXPECT_EQ(got.message, c.expected.message) << c.name;
  }
}

TEST(GateTicketTest, LoosenProtectionAllowsTheLooseningActions) {
  GateFile gate = checking_gate();
  GateTicket t = mint(gate, "loosen_protection", kStart);
  for (const char* wanted :
       {"gate_configure", "configure_gate", "settings", "loosen_settings", "stop", "loosen_protection"})
    EXPECT_TRUE(verify_gate_ticket(gate, t, wanted, kStart).ok()) << wanted;
  Outcome got = outcome(verify_gate_ticket(gate, t, "uninstall", kStart));
  EXPECT_EQ(got.code, "wrong_ticket");
  EXPECT_EQ(got.message, "a loosen_protection ticket does not allow uninstall");
}

TEST(GateTicketTest, GatesThatNeedNoTicketAcceptEverythingAndSpendNothing) {
  GateFile unconfigured = checking_gate();
  unconfigured.configured = false;
  GateFile every_method_off = checking_gate();
  every_method_off.settings.password_enabled = false;
  GateFile other_key = checking_gate();
  other_key.key_b64 = key_b64(0x99);
  const GateTicket forged = mint(other_key, "uninstall", kStart);

  for (GateFile gate : {unconfigured, every_method_off}) {
    EXPECT_FALSE(gate_requires_tickets(gate));
    for (const std::optional<GateTicket>& ticket :
         {std::optional<GateTicket>(), std::optional<GateTicket>(mint(gate, "pause", kStart)),
          std::optional<GateTicket>(forged)}) {
      EXPECT_TRUE(verify_gate_ticket(gate, ticket, "uninstall", kStart).ok());
      EXPECT_TRUE(redeem_gate_ticket(gate, ticket, "uninstall", kStart).ok());
    }
    EXPECT_TRUE(gate.spent.empty());
  }
}

TEST(GateTicketTest, HouseholdGovernedGateNeedsATicketEvenUnconfigured) {
  GateFile gate;
  gate.key_b64 = key_b64(0x42);
  gate.cloud_governed = true;
  Outcome got = outcome(verify_gate_ticket(gate, std::nullopt, "settings", kStart));
  EXPECT_EQ(got.code, "gated");
  EXPECT_EQ(got.message, "settings needs the access gate first");
  EXPECT_TRUE(verify_gate_ticket(gate, mint(gate, "settings", kStart), "settings", kStart).ok());
}

TEST(GateTicketTest, SingleUseTicketIsSpentOnceThenExpires) {
  base::FakeClock clock(kStart);
  GateFile gate = checking_gate();
  const GateTicket t = mint(gate, "uninstall", clock.now_ms());

  EXPECT_TRUE(redeem_gate_ticket(gate, t, "uninstall", clock.now_ms()).ok());
  ASSERT_EQ(gate.spent.size(), 1u);
  EXPECT_EQ(gate.spent[0], (SpentTicket{t.mac, t.expires_ms}));
  EXPECT_TRUE(is_spent_mac(gate, t.mac));

  clock.advance_ms(1000);
  Outcome again = outcome(redeem_gate_ticket(gate, t, "uninstall", clock.now_ms()));
  EXPECT_EQ(again.code, "spent");
  EXPECT_EQ(again.message, "the ticket was already used");
  // The raw check sees the same and spends nothing.
  EXPECT_EQ(outcome(verify_gate_ticket(gate, t, "stop", clock.now_ms())).code, "spent");
  EXPECT_EQ(gate.spent.size(), 1u);

  // After its expiry the time check, which comes first, answers; the entry goes at that redemption.
  clock.advance_ms(kTicketLifetimeMs);
  Outcome late = outcome(redeem_gate_ticket(gate, t, "uninstall", clock.now_ms()));
  EXPECT_EQ(late.code, "expired");
  EXPECT_TRUE(gate.spent.empty());
}

TEST(GateTicketTest, BreakGlassUsedForStopIsSpentForEverything) {
  GateFile gate = checking_gate();
  const GateTicket t = mint(gate, "break_glass", kStart);
  EXPECT_TRUE(redeem_gate_ticket(gate, t, "stop", kStart).ok());
  EXPECT_EQ(outcome(redeem_gate_ticket(gate, t, "settings", kStart + 1)).code, "spent");
  EXPECT_EQ(outcome(redeem_gate_ticket(gate, t, "break_glass", kStart + 2)).code, "spent");
}

TEST(GateTicketTest, OtherTicketsRedeemUntilTheyExpire) {
  base::FakeClock clock(kStart);
  GateFile gate = checking_gate();
  const GateTicket t = mint(gate, "stop", clock.now_ms());
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(redeem_gate_ticket(gate, t, "stop", clock.now_ms()).ok()) << i;
    clock.advance_ms(59'999);
  }
  EXPECT_TRUE(gate.spent.empty());
  clock.advance_ms(10);
  EXPECT_EQ(outcome(redeem_gate_ticket(gate, t, "stop", clock.now_ms())).code, "expired");
}

TEST(GateTicketTest, RedeemPrunesExpiredEntriesEvenWhenItRefuses) {
  GateFile gate = checking_gate();
  gate.spent = {{"old", kStart}, {"kept", kStart + 1}, {"older", kStart - 5}, {"later", kStart + 9}};
  EXPECT_EQ(outcome(redeem_gate_ticket(gate, std::nullopt, "stop", kStart)).code, "gated");
  EXPECT_EQ(gate.spent, (std::vector<SpentTicket>{{"kept", kStart + 1}, {"later", kStart + 9}}));
}

TEST(GateTicketTest, SingleUseActions) {
  EXPECT_TRUE(is_single_use_action("uninstall"));
  EXPECT_TRUE(is_single_use_action("break_glass"));
  EXPECT_FALSE(is_single_use_action("stop"));
  EXPECT_FALSE(is_single_use_action("watchdog_uninstall"));
}

}  // namespace
}  // namespace selk::guardian
