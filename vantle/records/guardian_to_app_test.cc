#include "vantle/records/guardian_to_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codec.h"

namespace selk::vantle {
namespace {

namespace json = base::json;

constexpr const char* kState = R"({"methods":["password"],"cloud_governed":false})";
constexpr const char* kStatus =
    R"({"present":true,"kind":"guardian","version":"1.0.1","tier":null,"policy_version":3,"level":"strict","needs":[]})";
constexpr const char* kTicket =
    R"({"action":"session","issued_ms":1,"expires_ms":2,"method":"password","mac":"bWFj"})";

std::string with(std::string text, const std::string& name, const std::string& value) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
  return text;
}

// One answer message: "" when it decodes, else the text; decoded both from the line's text and
// (when the text has no repeated key) from its value, with the same outcome.
struct AnswerCase {
  std::string msg;
  std::string error;
  bool has_repeat = false;
};

TEST(ReadGuardianToApp, EveryKindAndTheFaultsOfItsRecords) {
  const std::vector<AnswerCase> cases = {
      // Kinds and their keys.
      {with(R"({"kind":"welcome","protocol":1,"guardian_version":"1.0.1","status":S})", "S", kStatus), ""},
      {with(R"({"protocol":2,"guardian_version":"1.0.1","status":S,"kind":"welcome"})", "S", kStatus), ""},
      {R"({"kind":"welcome","protocol":4294967296,"guardian_version":"1","status":{}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind":"ok","note":{"any":[1,{"x":null}]}})", ""},
      {R"(["ok"])", ""},
      {R"({"kind":"report","report":{"version":1,"items":[{"id":"dns","state":"needs_setup"}]}})", ""},
      {R"({"kind":"report","report":{"version":-1,"items":[]}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"kind":"report","report":{"version":1,"items":[{"id":"dns","state":"On"}]}})",
       "unknown variant `On`, expected one of `on`, `off`, `unsupported`, `needs_setup`, `failed`"},
      {R"({"kind":"report","report":{"version":1,"items":[{"id":"dns","state":"on","detail":null}]}})",
       "invalid type: null, expected a string"},
      {R"({"kind":"report","report":[]})",
       "invalid length 0, expected struct ProtectionReport with 2 elements"},
      {R"({"kind":"report","report":"x"})", "invalid type: string \"x\", expected struct ProtectionReport"},
      {R"({"kind":"report","report":{"version":1,"items":["x"]}})",
       "invalid type: string \"x\", expected struct AppliedItem"},
      {with(R"({"kind":"status","status":S})", "S", kStatus), ""},
      {with(R"({"kind":"status","status":S,"tamper":[{"kind":"other","at_ms":-1}]})", "S", kStatus), ""},
      {with(R"({"kind":"status","status":S,"tamper":[{"kind":"sunspots","at_ms":1}]})", "S", kStatus),
       "unknown variant `sunspots`, expected one of `app_stopped`, `app_relaunched`, `guardian_stopped`, "
       "`permission_revoked`, `clock_changed`, `debugging_enabled`, `safe_boot`, `boot_gap`, `dns_changed`, "
       "`network_bypass`, `uninstall_attempt`, `admin_changed`, `files_modified`, `overlay_defeated`, "
       "`hidden_screen`, `other`"},
      {with(R"({"kind":"status","status":S,"tamper":[{"kind":"other","at_ms":1,"detail":null}]})", "S",
            kStatus),
       "invalid type: null, expected a string"},
      {R"({"kind":"status","status":5})", "invalid type: integer `5`, expected struct ProtectorStatus"},
      {R"({"kind":"status","tamper":[1]})", "invalid type: integer `1`, expected struct TamperEvent"},
      {R"({"kind":"status","status":{"present":true,"kind":"g","version":"1","policy_version":-1,"level":"strict","needs":[]}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"kind":"status","status":{"present":true,"kind":"g","version":"1","tier":"shield","policy_version":1,"level":"strict"}})",
       "missing field `needs`"},
      {R"({"kind":"status","status":{"present":null,"kind":"g","version":"1","policy_version":1,"level":"strict","needs":[]}})",
       "invalid type: null, expected a boolean"},
      {R"({"kind":"tamper","event":{"kind":"boot_gap","at_ms":5}})", ""},
      {R"({"kind":"tamper","event":{"kind":"boot_gap","at_ms":5,"repaired":"yes"}})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"kind":"tamper","event":{"kind":"boot_gap"}})", "missing field `at_ms`"},
      {with(R"({"kind":"gate","state":S})", "S", kState), ""},
      {R"({"kind":"gate","state":{"methods":[],"open_until_ms":null,"cloud_governed":true}})", ""},
      {R"({"kind":"gate","state":{"cloud_governed":false}})", "missing field `methods`"},
      {R"({"kind":"gate","state":{"methods":[]}})", "missing field `cloud_governed`"},
      {R"({"kind":"gate","state":{"methods":null,"cloud_governed":false}})",
       "invalid type: null, expected a sequence"},
      {R"({"kind":"gate","state":{"methods":[],"cloud_governed":null}})",
       "invalid type: null, expected a boolean"},
      {R"({"kind":"gate","state":[]})", "invalid length 0, expected struct GateState with 5 elements"},
      {R"({"kind":"gate","state":"open"})", "invalid type: string \"open\", expected struct GateState"},
      {with(with(R"({"kind":"ticket","ticket":T,"state":S})", "T", kTicket), "S", kState), ""},
      {with(R"({"kind":"ticket","ticket":T})", "T", kTicket), "missing field `state`"},
      {with(R"({"kind":"ticket","ticket":5,"state":S})", "S", kState),
       "invalid type: integer `5`, expected struct GateTicket"},
      {R"({"kind":"settings","settings":null,"version":0,"hash":""})", ""},
      {R"({"kind":"settings","settings":{"b":1,"a":[2]},"version":7,"hash":"ab"})", ""},
      {R"({"kind":"settings","version":7,"hash":"ab"})", "missing field `settings`"},
      {R"({"kind":"error","code":"unlock","message":"m"})", ""},
      {R"({"kind":"error","code":"x"})", "missing field `message`"},
      // The message itself.
      {R"({"kind":"hello"})",
       "unknown variant `hello`, expected one of `welcome`, `ok`, `report`, `status`, `tamper`, `gate`, "
       "`ticket`, `settings`, `error`"},
      {R"({"kind":"OK"})",
       "unknown variant `OK`, expected one of `welcome`, `ok`, `report`, `status`, `tamper`, `gate`, "
       "`ticket`, `settings`, `error`"},
      {R"({})", "missing field `kind`"},
      {R"({"kind":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"("ok")", "invalid type: string \"ok\", expected internally tagged enum GuardianToApp"},
      {R"(null)", "invalid type: null, expected internally tagged enum GuardianToApp"},
      // A key given twice, at any depth.
      {R"({"kind":"ok","kind":"ok"})", "duplicate field `kind`", true},
      {R"({"kind":"error","code":"a","code":"b","message":"m"})", "duplicate field `code`", true},
      {R"({"kind":"gate","state":{"methods":[],"cloud_governed":false,"cloud_governed":true}})",
       "duplicate field `cloud_governed`", true},
      {R"({"kind":"settings","settings":{"a":1,"a":2},"version":7,"hash":"ab"})", "duplicate field `a`",
       true},
      {R"({"kind":"ok","note":{"a":1,"a":2}})", "duplicate field `a`", true},
  };
  for (const AnswerCase& c : cases) {
    auto from_text = read_guardian_to_app_text(c.msg);
    EXPECT_EQ(from_text.ok() ? std::string() : from_text.error().message(), c.error) << c.msg;
    if (c.has_repeat) continue;
    auto parsed = json::parse(c.msg);
    ASSERT_TRUE(parsed.ok()) << c.msg;
    auto from_value = read_guardian_to_app(*parsed);
    EXPECT_EQ(from_value.ok() ? std::string() : from_value.error().message(), c.error) << c.msg;
    if (from_value.ok() && from_text.ok()) {
      EXPECT_EQ(*from_value, *from_text) << c.msg;
    }
  }
}

TEST(ReadGuardianToApp, AbsentKeysTakeTheirMeaning) {
  auto status = read_guardian_to_app_text(with(R"({"kind":"status","status":S})", "S", kStatus));
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(std::get<StatusAnswer>(*status).tamper.empty());
  EXPECT_FALSE(std::get<StatusAnswer>(*status).status.tier.has_value());

  auto gate = read_guardian_to_app_text(
      R"({"kind":"gate","state":{"methods":[],"open_until_ms":null,"cloud_governed":false}})");
  ASSERT_TRUE(gate.ok());
  EXPECT_EQ(std::get<GateAnswer>(*gate).state, GateState{});

  auto event =
      read_guardian_to_app_text(R"({"kind":"tamper","event":{"kind":"other","at_ms":-1,"extra":{"k":[]}}})");
  ASSERT_TRUE(event.ok());
  EXPECT_EQ(std::get<TamperAnswer>(*event).event, (TamperEvent{TamperKind::kOther, -1, "", false}));
}

TEST(WriteGuardianToApp, KindFirstKeysInRecordOrder) {
  GuardianToApp ticket =
      TicketAnswer{GateTicket{"session", 1, 2, "password", "bWFj"}, GateState{{"password"}, 9}};
  EXPECT_EQ(
      json::to_compact_text(ticket),
      R"({"kind":"ticket","ticket":{"action":"session","issued_ms":1,"expires_ms":2,"method":"password","mac":"bWFj"},)"
      R"("state":{"methods":["password"],"open_until_ms":9,"cloud_governed":false}})");
  GuardianToApp event = TamperAnswer{TamperEvent{TamperKind::kDnsChanged, 5, "", false}};
  EXPECT_EQ(json::to_compact_text(event),
            R"({"kind":"tamper","event":{"kind":"dns_changed","at_ms":5,"repaired":false}})");
  ProtectorStatus status{true, "guardian", "1.0.1", std::nullopt, 3, ProtectionLevel::kStrict, {"a service"}};
  GuardianToApp welcome = WelcomeAnswer{1, "1.0.1", status};
  EXPECT_EQ(
      json::to_compact_text(welcome),
      R"({"kind":"welcome","protocol":1,"guardian_version":"1.0.1","status":{"present":true,"kind":"guardian",)"
      R"("version":"1.0.1","tier":null,"policy_version":3,"level":"strict","needs":["a service"]}})");
  GuardianToApp settings = SettingsAnswer{json::Value(json::Object{{"b", 1}, {"a", 2}}), 4, "ff"};
  EXPECT_EQ(json::to_compact_text(settings),
            R"({"kind":"settings","settings":{"a":2,"b":1},"version":4,"hash":"ff"})");
}

TEST(GuardianToAppDebugText, NamesEveryKindAndHidesTheSeal) {
  ProtectorStatus status{true, "guardian", "1.0.1", EnforcementTier::kShield, 3, ProtectionLevel::kStrict,
                         {}};
  struct Case {
    GuardianToApp answer;
    std::string text;
  };
  const std::vector<Case> cases = {
      {OkAnswer{}, "Ok"},
      {WelcomeAnswer{1, "1.0.1", status},
       "Welcome { protocol: 1, guardian_version: \"1.0.1\", status: ProtectorStatus { present: true, kind: "
       "\"guardian\", version: \"1.0.1\", tier: Some(Shield), policy_version: 3, level: Strict, needs: [] } "
       "}"},
      {TicketAnswer{GateTicket{"session", 1, 2, "password", "c2VjcmV0"},
                    GateState{{"password"}, 9, {}, 4, true}},
       "Ticket { ticket: GateTicket { action: \"session\", issued_ms: 1, expires_ms: 2, method: "
       "\"password\", mac: "
       "\"…\" }, state: GateState { methods: [\"password\"], open_until_ms: Some(9), delay_ready_ms: None, "
       "locked_out_until_ms: Some(4), cloud_governed: true } }"},
      {StatusAnswer{status, {TamperEvent{TamperKind::kBootGap, 5, "a \"gap\"", true}}},
       "Status { status: ProtectorStatus { present: true, kind: \"guardian\", version: \"1.0.1\", tier: "
       "Some(Shield), policy_version: 3, level: Strict, needs: [] }, tamper: [TamperEvent { kind: BootGap, "
       "at_ms: "
       "5, detail: \"a \\\"gap\\\"\", repaired: true }] }"},
      {ReportAnswer{ProtectionReport{2, {AppliedItem{"dns", Applied::kNeedsSetup, ""}}}},
       "Report { report: ProtectionReport { version: 2, items: [AppliedItem { id: \"dns\", state: "
       "NeedsSetup, "
       "detail: \"\" }] } }"},
      {SettingsAnswer{json::Value(json::Object{{"b", 1}, {"a", 2}}), 4, "ff"},
       "Settings { settings: {\"a\":2,\"b\":1}, version: 4, hash: \"ff\" }"},
      {ErrorAnswer{"denied", "the password is wrong"},
       "Error { code: \"denied\", message: \"the password is wrong\" }"},
      {GateAnswer{GateState{}},
       "Gate { state: GateState { methods: [], open_until_ms: None, delay_ready_ms: None, "
       "locked_out_until_ms: "
       "None, cloud_governed: false } }"},
      {TamperAnswer{TamperEvent{TamperKind::kOther, -1, "", false}},
       "Tamper { event: TamperEvent { kind: Other, at_ms: -1, detail: \"\", repaired: false } }"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_text(c.answer), c.text);
}

}  // namespace
}  // namespace selk::vantle
