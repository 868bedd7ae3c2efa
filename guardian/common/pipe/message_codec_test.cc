#include "guardian/common/pipe/message_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codec.h"

namespace selk::guardian {
namespace {

namespace json = base::json;
using vantle::GateTicket;

constexpr const char* kTicketJson =
    R"({"action":"uninstall","issued_ms":1,"expires_ms":2,"method":"password","mac":"bWFj"})";
const GateTicket kTicket{"uninstall", 1, 2, "password", "bWFj"};

// The guardian's whole reading of a message text: parsed, then decoded.
base::Result<AppToGuardian> decode(std::string_view msg) {
  SELK_ASSIGN_OR_RETURN(json::Value value, parse_message(msg));
  return deserialize_app_to_guardian(value);
}

std::string with_ticket(std::string text) {
  const size_t at = text.find("T");
  return text.replace(at, 1, kTicketJson);
}

TEST(DeserializeAppToGuardian, FormsAbsentNullWrongTypeAndRange) {
  struct Case {
    std::string msg;
    std::string error;  // "" when decoded
    std::string kind;   // the decoded kind
  };
  const std::string kinds =
      "expected one of `hello`, `heartbeat`, `apply_protection`, `set_seat`, `planned_stop`, `shield`, "
      "`unshield`, "
      "`status`, `uninstall`, `gate_status`, `gate_configure`, `gate_unlock`, `gate_request_delay`, "
      "`gate_cancel_delay`, `gate_lock`, `get_settings`, `propose_settings`, `lockdown`";
  const std::string status =
      R"({"app_version":"a","pid":1,"watching":true,"sighted":true,"judge_ready":true})";
  const std::vector<Case> cases = {
      {R"({"kind":"status","extra":{"a":[1]}})", "", "status"},
      {R"(["status"])", "", "status"},
      {R"(["status",1])", "invalid length 1, expected fewer elements in array", ""},
      {R"({})", "missing field `kind`", ""},
      {R"([])", "invalid length 0, expected internally tagged enum AppToGuardian", ""},
      {R"({"kind":7})", "invalid type: integer `7`, expected variant identifier", ""},
      {R"({"kind":"Status"})", "unknown variant `Status`, " + kinds, ""},
      {R"("status")", "invalid type: string \"status\", expected internally tagged enum AppToGuardian", ""},
      {R"(5)", "invalid type: integer `5`, expected internally tagged enum AppToGuardian", ""},
      {R"(true)", "invalid type: boolean `true`, expected internally tagged enum AppToGuardian", ""},
      {R"(null)", "invalid type: null, expected internally tagged enum AppToGuardian", ""},
      {R"({"kind":"hello"})", "missing field `protocol`", ""},
      {R"({"kind":"hello","protocol":1,"app_version":"a","pid":-1})",
       "invalid value: integer `-1`, expected u32", ""},
      {R"({"kind":"hello","protocol":1,"app_version":"a","pid":1.0})",
       "invalid type: floating point `1.0`, expected u32", ""},
      {R"({"kind":"hello","protocol":4294967296,"app_version":"a","pid":1})",
       "invalid value: integer `4294967296`, expected u32", ""},
      {R"(["hello",1,"a",2])", "", "hello"},
      {R"({"kind":"gate_unlock","action":"session","method":"password"})", "", "gate_unlock"},
      {R"({"kind":"gate_unlock","action":"session","method":"password","secret":null})",
       "invalid type: null, expected a string", ""},
      {R"(["gate_unlock","session","password"])", "", "gate_unlock"},
      {R"({"kind":"set_seat"})", "", "set_seat"},
      {R"({"kind":"set_seat","seat":null})", "", "set_seat"},
      {R"(["set_seat"])", "invalid length 0, expected struct SetSeatRequest with 2 elements", ""},
      {R"(["set_seat",null])", "", "set_seat"},
      {with_ticket(
           R"({"kind":"set_seat","seat":{"convex_url":"u","seat_id":"s","device_token":"t"},"ticket":T})"),
       "", "set_seat"},
      {with_ticket(R"(["set_seat",null,T])"), "", "set_seat"},
      {R"({"kind":"apply_protection","policy":{}})", "", "apply_protection"},
      {R"({"kind":"apply_protection","policy":{},"ticket":{}})", "missing field `action`", ""},
      {R"({"kind":"uninstall"})", "missing field `ticket`", ""},
      {R"({"kind":"uninstall","ticket":{}})", "missing field `action`", ""},
      {R"({"kind":"uninstall","ticket":null})", "invalid type: null, expected struct GateTicket", ""},
      {R"({"kind":"uninstall","ticket":["uninstall",1,2,"password","bWFj"]})", "", "uninstall"},
      {R"({"kind":"planned_stop","ticket":["uninstall",1,2,"password","bWFj"],"until_ms":1.5})",
       "invalid type: floating point `1.5`, expected i64", ""},
      {R"({"kind":"heartbeat","status":)" + status + "}", "", "heartbeat"},
      {R"({"kind":"heartbeat","status":{"app_version":"a","pid":1,"sighted":true,"judge_ready":true}})",
       "missing field `watching`", ""},
      {R"({"kind":"heartbeat","status":["a",1,true,null,true,true]})", "", "heartbeat"},
      {R"({"kind":"heartbeat","status":["a",1,true,null,true]})",
       "invalid length 5, expected struct AppStatus with 9 elements", ""},
      {R"({"kind":"gate_configure","config":"anything"})", "", "gate_configure"},
      {R"({"kind":"propose_settings","settings":{"a":1}})", "", "propose_settings"},
      {R"({"kind":"lockdown","step":"enable"})", "", "lockdown"},
      {R"({"kind":"lockdown","step":"enable","admin_password":null})",
       "invalid type: null, expected a string", ""},
      // Repeated keys, inside the message and inside a held value.
      {R"({"kind":"status","kind":"status"})", "duplicate field `kind`", ""},
      {R"({"kind":"gate_unlock","action":"a","method":"m","secret":"x","secret":"y"})",
       "duplicate field `secret`", ""},
      {R"({"kind":"propose_settings","settings":{"strictness":"gentle","strictness":"strict"}})",
       "duplicate field `strictness`", ""},
  };
  for (const Case& c : cases) {
    auto read = decode(c.msg);
    // A value given up reads the same, the same error included.
    if (auto value = parse_message(c.msg); value.ok()) {
      auto moved = deserialize_app_to_guardian(std::move(*value));
      EXPECT_EQ(moved.ok(), read.ok()) << c.msg;
      if (moved.ok() && read.ok()) {
        EXPECT_EQ(*moved, *read) << c.msg;
      }
      if (!moved.ok() && !read.ok()) {
        EXPECT_EQ(moved.error().message(), read.error().message()) << c.msg;
      }
    }
    if (!c.error.empty()) {
      ASSERT_FALSE(read.ok()) << c.msg;
      EXPECT_EQ(read.error().message(), c.error) << c.msg;
      continue;
    }
    ASSERT_TRUE(read.ok()) << c.msg << ": " << read.error().message();
    EXPECT_EQ(vantle::request_kind(*read), c.kind) << c.msg;
  }
}

TEST(DeserializeAppToGuardian, AbsentMembersTakeTheirValues) {
  auto unlock = decode(R"({"kind":"gate_unlock","action":"session","method":"session"})");
  EXPECT_EQ(std::get<vantle::GateUnlockRequest>(*unlock).secret, "");
  auto seat = decode(with_ticket(R"({"kind":"set_seat","ticket":T})"));
  EXPECT_FALSE(std::get<vantle::SetSeatRequest>(*seat).seat.has_value());
  EXPECT_EQ(std::get<vantle::SetSeatRequest>(*seat).ticket, kTicket);
  auto apply = decode(R"({"kind":"apply_protection","policy":{}})");
  EXPECT_FALSE(std::get<vantle::ApplyProtectionRequest>(*apply).ticket.has_value());
  auto heartbeat = decode(
      R"({"kind":"heartbeat","status":{"app_version":"a","pid":1,"watching":true,"sighted":true,"judge_ready":true}})");
  const vantle::AppStatus& s = std::get<vantle::HeartbeatRequest>(*heartbeat).status;
  EXPECT_FALSE(s.paused_until_ms || s.showing || s.last_judged_ms);
  EXPECT_EQ(s.settings_hash, "");
}

TEST(ReadRequestEnvelope, ObjectAndArrayFormsWithPositions) {
  auto object = read_request_envelope("{\"msg\":{\"kind\":\"status\"},\"id\":9}\r\n");
  ASSERT_TRUE(object.ok());
  EXPECT_EQ(object->id, 9u);
  auto array = read_request_envelope(R"([4,{"kind":"status"}])");
  ASSERT_TRUE(array.ok()) << array.error().message();
  EXPECT_EQ(array->id, 4u);
  EXPECT_EQ(array->msg, R"({"kind":"status"})");
  struct Case {
    const char* line;
    const char* error;
  };
  const Case refused[] = {
      {R"({"id":null,"msg":{"kind":"status"}})", "invalid type: null, expected u64 at line 1 column 7"},
      {R"([4])", "invalid length 1, expected struct Envelope with 2 elements at line 1 column 3"},
      {R"({"id":1,"id":2,"msg":{}})", "duplicate field `id` at line 1 column 9"},
      {R"({"msg":{}})", "missing field `id` at line 1 column 10"},
      {"status", "expected value at line 1 column 1"},
  };
  for (const Case& c : refused) {
    auto read = read_request_envelope(c.line);
    ASSERT_FALSE(read.ok()) << c.line;
    EXPECT_EQ(read.error().message(), c.error) << c.line;
  }
}

TEST(SerializeGuardianToApp, GoldenLinesForEveryKind) {
  vantle::ProtectorStatus status{
      true, "guardian", "1.0.1", std::nullopt, 2, vantle::ProtectionLevel::kStandard, {}};
  const vantle::GateState state{{"password"}, std::nullopt, 7, std::nullopt, false};
  struct Case {
    uint64_t id;
    GuardianToApp reply;
    std::string line;
  };
  const std::string status_json =
      R"({"present":true,"kind":"guardian","version":"1.0.1","tier":null,"policy_version":2,"level":"standard","needs":[]})";
  const std::vector<Case> cases = {
      {1, vantle::WelcomeAnswer{1, "1.0.1", status},
       R"({"id":1,"msg":{"kind":"welcome","protocol":1,"guardian_version":"1.0.1","status":)" + status_json +
           "}}\n"},
      {2, vantle::OkAnswer{}, "{\"id\":2,\"msg\":{\"kind\":\"ok\"}}\n"},
      {3,
       vantle::ReportAnswer{vantle::ProtectionReport{
           5, {{"dns", vantle::Applied::kOn, ""}, {"fw", vantle::Applied::kFailed, "no \"rule\"\n"}}}},
       "{\"id\":3,\"msg\":{\"kind\":\"report\",\"report\":{\"version\":5,\"items\":[{\"id\":\"dns\","
       "\"state\":\"on\"},"
       "{\"id\":\"fw\",\"state\":\"failed\",\"detail\":\"no \\\"rule\\\"\\n\"}]}}}\n"},
      {4, vantle::StatusAnswer{status, {TamperEvent{vantle::TamperKind::kClockChanged, 8, "", true}}},
       R"({"id":4,"msg":{"kind":"status","status":)" + status_json +
           R"(,"tamper":[{"kind":"clock_changed","at_ms":8,"repaired":true}]}})" + "\n"},
      {0, vantle::TamperAnswer{TamperEvent{vantle::TamperKind::kSafeBoot, 9, "d\x01", false}},
       "{\"id\":0,\"msg\":{\"kind\":\"tamper\",\"event\":{\"kind\":\"safe_boot\",\"at_ms\":9,\"detail\":"
       "\"d\\u0001\","
       "\"repaired\":false}}}\n"},
      {5, vantle::GateAnswer{state},
       "{\"id\":5,\"msg\":{\"kind\":\"gate\",\"state\":{\"methods\":[\"password\"],\"delay_ready_ms\":7,"
       "\"cloud_governed\":false}}}\n"},
      {6, vantle::TicketAnswer{kTicket, state},
       std::string("{\"id\":6,\"msg\":{\"kind\":\"ticket\",\"ticket\":") + kTicketJson +
           ",\"state\":{\"methods\":[\"password\"],\"delay_ready_ms\":7,\"cloud_governed\":false}}}\n"},
      {7,
       vantle::SettingsAnswer{
           json::Value(json::Object{{"zeta", 1}, {"alpha", json::Object{{"b", 1}, {"a", 2}}}}), 3, "ab"},
       "{\"id\":7,\"msg\":{\"kind\":\"settings\",\"settings\":{\"alpha\":{\"a\":2,\"b\":1},\"zeta\":1},"
       "\"version\":3,"
       "\"hash\":\"ab\"}}\n"},
      {8, vantle::ErrorAnswer{"gated", "uninstall needs the access gate first"},
       "{\"id\":8,\"msg\":{\"kind\":\"error\",\"code\":\"gated\",\"message\":\"uninstall needs the access "
       "gate "
       "first\"}}\n"},
  };
  for (const Case& c : cases) {
    auto line = serialize_guardian_to_app(c.id, c.reply);
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(*line, c.line);
  }
}

TEST(SerializeGuardianToApp, RefusesATextOfOneMebibyte) {
  // {"id":1,"msg":{"kind":"error","code":"x","message":"…"}} is 55 bytes around the message.
  for (size_t text : {1'048'575u, 1'048'576u}) {
    auto line = serialize_guardian_to_app(1, vantle::ErrorAnswer{"x", std::string(text - 55, 'm')});
    if (text == 1'048'575u) {
      ASSERT_TRUE(line.ok());
      EXPECT_EQ(line->size(), 1'048'576u);
    } else {
      ASSERT_FALSE(line.ok());
      EXPECT_EQ(line.error().message(), "message too large (1048576 bytes)");
    }
  }
}

TEST(SharedReaders, TicketsStringsFieldsKindsAndPolicy) {
  auto object = json::parse(kTicketJson);
  EXPECT_EQ(gate_ticket_from_object(object->as_object()), kTicket);
  EXPECT_FALSE(gate_ticket_from_object(json::Object{{"action", "a"}}).has_value());
  EXPECT_EQ(gate_ticket_from_array(json::Array{"uninstall", 1, 2, "password", "bWFj"}), kTicket);
  EXPECT_FALSE(gate_ticket_from_array(json::Array{"uninstall", 1, 2, "password"}).has_value());
  EXPECT_FALSE(gate_ticket_from_array(json::Array{"uninstall", 1, 2, "password", "bWFj", 6}).has_value());
  EXPECT_FALSE(gate_ticket_from_array(json::Array{"uninstall", "1", 2, "password", "bWFj"}).has_value());

  EXPECT_EQ(*value_to_option_string(json::Value()), std::nullopt);
  EXPECT_EQ(*value_to_option_string(json::Value("pw")), "pw");
  EXPECT_EQ(value_to_option_string(json::Value(1)).error().message(),
            "invalid type: integer `1`, expected a string");

  const char* names[] = {"settings",        "password",      "password_record", "sentence",
                         "sentence_record", "sentence_text", "Settings",        ""};
  for (size_t i = 0; i < std::size(names); ++i)
    EXPECT_EQ(gate_config_input_field(names[i]), i < 6 ? i : 6u) << names[i];

  json::TextReader good(R"(  "hidden_screen")");
  EXPECT_EQ(*read_tamper_kind(good), vantle::TamperKind::kHiddenScreen);
  json::TextReader bad(R"("Other")");
  auto unknown = read_tamper_kind(bad);
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().message().find("unknown variant `Other`, expected one of `app_stopped`"),
            std::string::npos);

  EXPECT_FALSE(json_take_protection(json::Value("x")).has_value());
  EXPECT_FALSE(json_take_protection(json::Value(json::Object{{"source", "local"}})).has_value());
  EXPECT_FALSE(json_take_protection(json::Value(json::Object{{"protection", 5}})).has_value());
  auto policy = json_take_protection(json::Value(json::Object{{"protection", json::Object{{"version", 4}}}}));
  ASSERT_TRUE(policy.has_value());
  EXPECT_EQ(policy->version, 4u);
}

TEST(TamperEventDetail, CutAtThreeHundredBytesOnACharacterBoundaryOrKeptWhole) {
  // 299 ASCII bytes, then a two-byte character across byte 300, then more.
  const std::string detail = std::string(299, 'a') + "\xC3\xA9" + std::string(99, 'b');
  EXPECT_EQ(tamper_event(vantle::TamperKind::kOther, 1, detail, false).detail, std::string(299, 'a'));
  EXPECT_EQ(tamper_event(vantle::TamperKind::kOther, 1, std::string(400, 'c'), false).detail.size(), 300u);
  EXPECT_EQ(tamper_event_str(vantle::TamperKind::kOther, 1, detail, true).detail, detail);
  EXPECT_EQ(tamper_event_str(vantle::TamperKind::kOther, -4, "", true).at_ms, 0);
}

// The app's writer, then the guardian's reading, for every request kind.
TEST(RequestLines, TheAppsLinesReadAsTheSameRequests) {
  const std::vector<AppToGuardian> requests = {
      vantle::HelloRequest{1, "0.1", 3},
      vantle::HeartbeatRequest{
          vantle::AppStatus{"0.1", 3, true, 5, true, false, vantle::InterventionNudge{"n"}, 6, "ab"}},
      vantle::ApplyProtectionRequest{vantle::ProtectionPolicy{}, std::nullopt},
      vantle::SetSeatRequest{vantle::SeatCredential{"https://h", "s", "t"}, kTicket},
      vantle::PlannedStopRequest{kTicket, 9},
      vantle::ShieldRequest{vantle::InterventionMessage{"m"}},
      vantle::UnshieldRequest{},
      vantle::StatusRequest{},
      vantle::UninstallRequest{kTicket},
      vantle::GateStatusRequest{},
      vantle::GateConfigureRequest{json::Value(json::Object{{"password", "p"}}), std::nullopt},
      vantle::GateUnlockRequest{"session", "session", ""},
      vantle::GateRequestDelayRequest{},
      vantle::GateCancelDelayRequest{},
      vantle::GateLockRequest{},
      vantle::GetSettingsRequest{},
      vantle::ProposeSettingsRequest{json::Value(json::Object{{"source", "local"}}), kTicket},
      vantle::LockdownRequest{"enable", "pw", std::nullopt},
  };
  ASSERT_EQ(requests.size(), std::variant_size_v<AppToGuardian>);
  for (const AppToGuardian& request : requests) {
    auto line = vantle::write_envelope(2, json::to_value(request));
    ASSERT_TRUE(line.ok());
    auto envelope = read_request_envelope(*line);
    ASSERT_TRUE(envelope.ok()) << *line;
    auto read = decode(envelope->msg);
    ASSERT_TRUE(read.ok()) << *line << ": " << read.error().message();
    EXPECT_EQ(*read, request) << *line;
    auto value = parse_message(envelope->msg);
    ASSERT_TRUE(value.ok());
    auto moved = deserialize_app_to_guardian(std::move(*value));
    ASSERT_TRUE(moved.ok()) << *line;
    EXPECT_EQ(*moved, request) << "given up: " << *line;
  }
}

}  // namespace
}  // namespace selk::guardian
