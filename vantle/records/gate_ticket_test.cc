#include "vantle/records/gate_ticket.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/codec.h"
#include "base/crypto/base64.h"

namespace selk::vantle {
namespace {

std::vector<uint8_t> test_key() {
  std::vector<uint8_t> key(32);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  return key;
}

TEST(GateTicketTest, SealedTextJoinsTheFourValuesWithBars) {
  EXPECT_EQ(gate_ticket_mac_text("pause", 1000, 2000, "open"), "pause|1000|2000|open");
  EXPECT_EQ(gate_ticket_mac_text("uninstall", -5, 599995, "password"), "uninstall|-5|599995|password");
  EXPECT_EQ(gate_ticket_mac_text("", 0, 0, ""), "|0|0|");
}

TEST(GateTicketTest, SealIsBase64OfTheHmacOfTheText) {
  // Values from an independent HMAC-SHA256 implementation, key bytes 0x00..0x1f.
  const std::vector<uint8_t> key = test_key();
  GateTicket t = sign_gate_ticket(key, "pause", "open", 1000, 2000);
  EXPECT_EQ(t, (GateTicket{"pause", 1000, 2000, "open", "sda8Iw2CLSsS/7UE1msDU3nGapZSXvQeieaGeiuF67A="}));
  EXPECT_EQ(sign_gate_ticket(key, "uninstall", "password", -5, 599995).mac,
            "LuMoc3PiUiFXaJ1AnZtL8A4k/IsU4fqVOleFfPDRiXM=");
  EXPECT_EQ(t.mac.size(), 44u);
  EXPECT_TRUE(gate_ticket_sealed(key, t));
}

struct CheckCase {
  const char* name;
  std::function<void(GateTicket&, std::vector<uint8_t>&)> change;
  const char* expected_action;
  int64_t now_ms;
  bool passes;
};

TEST(GateTicketTest, CheckTable) {
  // Minted at 1,000,000 for 600,000 ms; checked at 1,000,500 unless a row says otherwise.
  const int64_t issued = 1'000'000;
  const CheckCase cases[] = {
      {"as minted", [](GateTicket&, std::vector<uint8_t>&) {}, "pause", 1'000'500, true},
      {"action changed", [](GateTicket& t, std::vector<uint8_t>&) { t.action = "quit"; }, "quit", 1'000'500,
       false},
      {"issued changed", [](GateTicket& t, std::vector<uint8_t>&) { t.issued_ms -= 1; }, "pause", 1'000'500,
       false},
      {"expires changed", [](GateTicket& t, std::vector<uint8_t>&) { t.expires_ms += 1; }, "pause", 1'000'500,
       false},
      {"method changed", [](GateTicket& t, std::vector<uint8_t>&) { t.method = "delay"; }, "pause", 1'000'500,
       false},
      {"other key", [](GateTicket&, std::vector<uint8_t>& k) { k[31] ^= 1; }, "pause", 1'000'500, false},
      {"31-byte key", [](GateTicket&, std::vector<uint8_t>& k) { k.pop_back(); }, "pause", 1'000'500, false},
      {"mac not Base64", [](GateTicket& t, std::vector<uint8_t>&) { t.mac = "not base64!"; }, "pause",
       1'000'500, false},
      {"mac of 31 bytes",
       [](GateTicket& t, std::vector<uint8_t>&) {
         auto bytes = base::from_base64(t.mac);
         bytes->pop_back();
         t.mac = base::to_base64(*bytes);
       },
       "pause", 1'000'500, false},
      {"mac with white space", [](GateTicket& t, std::vector<uint8_t>&) { t.mac = " " + t.mac; }, "pause",
       1'000'500, false},
      {"issued a minute ahead", [](GateTicket&, std::vector<uint8_t>&) {}, "pause", issued - 60'000, true},
      {"issued a minute and 1 ms ahead", [](GateTicket&, std::vector<uint8_t>&) {}, "pause", issued - 60'001,
       false},
      {"last valid instant", [](GateTicket&, std::vector<uint8_t>&) {}, "pause", issued + 599'999, true},
      {"now equals expires", [](GateTicket&, std::vector<uint8_t>&) {}, "pause", issued + 600'000, false},
      {"pause ticket for loosen_settings", [](GateTicket&, std::vector<uint8_t>&) {}, "loosen_settings",
       1'000'500, false},
  };
  for (const CheckCase& c : cases) {
    std::vector<uint8_t> key = test_key();
    GateTicket t = sign_gate_ticket(key, "pause", "open", issued, issued + 600'000);
    c.change(t, key);
    EXPECT_EQ(check_gate_ticket(key, t, c.expected_action, c.now_ms), c.passes) << c.name;
  }
}

TEST(GateTicketTest, SessionTicketPassesForEveryAction) {
  const std::vector<uint8_t> key = test_key();
  GateTicket t = sign_gate_ticket(key, "session", "password", 5000, 605'000);
  for (const char* action : {"configure_gate", "loosen_settings", "uninstall", "session"})
    EXPECT_TRUE(check_gate_ticket(key, t, action, 6000)) << action;
}

TEST(GateTicketTest, FieldsHoldingTheSeparatorNeverPass) {
  // "stop|1" + 1000 and "stop" + "1|1000" would seal the same text; neither is accepted.
  const std::vector<uint8_t> key = test_key();
  GateTicket in_action = sign_gate_ticket(key, "stop|1", "open", 1000, 2000);
  GateTicket in_method = sign_gate_ticket(key, "stop", "open|x", 1000, 2000);
  EXPECT_FALSE(gate_ticket_sealed(key, in_action));
  EXPECT_FALSE(gate_ticket_sealed(key, in_method));
  EXPECT_FALSE(check_gate_ticket(key, in_action, "stop|1", 1500));
}

TEST(GateTicketTest, EmptyKeySealsNothing) {
  GateTicket t = sign_gate_ticket({}, "pause", "open", 1000, 2000);
  EXPECT_FALSE(gate_ticket_sealed({}, t));
  EXPECT_FALSE(check_gate_ticket({}, t, "pause", 1500));
}

TEST(GateTicketTest, JsonFormsReadBackAndEveryKeyIsRequired) {
  const GateTicket t{"uninstall", 10, 600'010, "password", "bWFj"};
  const std::string pretty = base::json::to_pretty_text(t);
  EXPECT_EQ(pretty,
            "{\n"
            "  \"action\": \"uninstall\",\n"
            "  \"issued_ms\": 10,\n"
            "  \"expires_ms\": 600010,\n"
            "  \"method\": \"password\",\n"
            "  \"mac\": \"bWFj\"\n"
            "}");
  EXPECT_EQ(base::json::to_compact_text(base::json::to_value(t)),
            R"({"action":"uninstall","expires_ms":600010,"issued_ms":10,"mac":"bWFj","method":"password"})");
  for (const std::string& text : {pretty, std::string(R"(["uninstall", 10, 600010, "password", "bWFj"])")}) {
    auto back = base::json::from_text<GateTicket>(text);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, t);
  }
  auto missing =
      base::json::from_text<GateTicket>(R"({"action":"a","issued_ms":1,"expires_ms":2,"method":"m"})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "missing field `mac` at line 1 column 56");
}

}  // namespace
}  // namespace selk::vantle
