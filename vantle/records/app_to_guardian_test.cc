#include "vantle/records/app_to_guardian.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codec.h"
#include "vantle/records/gate_config_input.h"
#include "vantle/records/guardian_to_app.h"
#include "vantle/records/pipe_envelope.h"

namespace selk::vantle {
namespace {

namespace json = base::json;

const GateTicket kTicket{"loosen_settings", 1000, 61000, "password", "bWFj"};

AppStatus full_status() {
  AppStatus s;
  s.app_version = "0.1.0";
  s.pid = 77;
  s.watching = true;
  s.paused_until_ms = -5;
  s.sighted = true;
  s.judge_ready = false;
  s.showing = InterventionLock{"breathe", 99};
  s.last_judged_ms = 12;
  s.settings_hash = "ab12";
  return s;
}

// The message value as the app writes it, compact.
std::string written(const AppToGuardian& request) { return json::to_compact_text(json::to_value(request)); }

TEST(AppToGuardianWrites, EveryKeyOfTheKindInByteOrderNullsForNone) {
  struct Case {
    AppToGuardian request;
    std::string text;
  };
  AppStatus bare;
  bare.app_version = "0.1.0";
  bare.pid = 77;
  const std::vector<Case> cases = {
      {HelloRequest{1, "0.1.0", 77}, R"({"app_version":"0.1.0","kind":"hello","pid":77,"protocol":1})"},
      {HeartbeatRequest{bare},
       R"({"kind":"heartbeat","status":{"app_version":"0.1.0","judge_ready":false,"pid":77,"sighted":false,"watching":false}})"},
      {HeartbeatRequest{full_status()},
       R"({"kind":"heartbeat","status":{"app_version":"0.1.0","judge_ready":false,"last_judged_ms":12,)"
       R"("paused_until_ms":-5,"pid":77,"settings_hash":"ab12","showing":{"kind":"lock","text":"breathe",)"
       R"("until_ms":99},"sighted":true,"watching":true}})"},
      {SetSeatRequest{}, R"({"kind":"set_seat","seat":null,"ticket":null})"},
      {SetSeatRequest{SeatCredential{"https://h.example", "seat-1", "tok"}, kTicket},
       R"({"kind":"set_seat","seat":{"convex_url":"https://h.example","device_token":"tok","seat_id":"seat-1"},)"
       R"("ticket":{"action":"loosen_settings","expires_ms":61000,"issued_ms":1000,"mac":"bWFj","method":"password"}})"},
      {GateUnlockRequest{"session", "session", ""},
       R"({"action":"session","kind":"gate_unlock","method":"session","secret":""})"},
      {PlannedStopRequest{kTicket, 5},
       R"({"kind":"planned_stop","ticket":{"action":"loosen_settings","expires_ms":61000,"issued_ms":1000,"mac":"bWFj",)"
       R"("method":"password"},"until_ms":5})"},
      {LockdownRequest{"enable", "pw", std::nullopt},
       R"({"admin_password":"pw","kind":"lockdown","step":"enable","ticket":null})"},
      {GateConfigureRequest{json::to_value(GateConfigInput{.password = "new"}), std::nullopt},
       R"({"config":{"password":"new"},"kind":"gate_configure","ticket":null})"},
      {StatusRequest{}, R"({"kind":"status"})"},
      {GateLockRequest{}, R"({"kind":"gate_lock"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.request), c.text);

  // apply_protection: a null ticket, and the policy's own keys in byte order.
  const std::string apply = written(ApplyProtectionRequest{ProtectionPolicy{}, std::nullopt});
  EXPECT_NE(apply.find(R"("kind":"apply_protection","policy":{)"), std::string::npos) << apply;
  EXPECT_EQ(apply.substr(apply.size() - 15), R"(,"ticket":null})");
}

TEST(GateTicketText, FiveKeysInRecordOrder) {
  EXPECT_EQ(
      kTicket.to_json_string(),
      R"({"action":"loosen_settings","issued_ms":1000,"expires_ms":61000,"method":"password","mac":"bWFj"})");
}

// Reads a request the way the guardian does: the line's envelope, then its message from text.
base::Result<AppToGuardian> guardian_reads(std::string_view msg) {
  return json::from_text<AppToGuardian>(msg, json::kLineReading);
}

TEST(AppToGuardianReads, AbsentNullAndWrongValues) {
  struct Case {
    std::string msg;
    std::string error;  // "" when read
  };
  const std::vector<Case> cases = {
      {R"({"kind":"apply_protection","policy":{}})", ""},
      {R"({"kind":"apply_protection","ticket":null})", "missing field `policy`"},
      {R"({"kind":"gate_unlock","action":"session","method":"password"})", ""},
      {R"({"kind":"gate_unlock","action":"session","method":"password","secret":null})",
       "invalid type: null, expected a string"},
      {R"({"kind":"set_seat"})", ""},
      {R"({"kind":"set_seat","seat":{"convex_url":"u","seat_id":"s"}})", "missing field `device_token`"},
      {R"({"kind":"planned_stop","until_ms":5})", "missing field `ticket`"},
      {R"({"kind":"planned_stop","ticket":null,"until_ms":5})",
       "invalid type: null, expected struct GateTicket"},
      {R"({"kind":"uninstall","ticket":{}})", "missing field `action`"},
      {R"({"kind":"heartbeat","status":{"app_version":"a","pid":1,"watching":true,"sighted":true,"judge_ready":true}})",
       ""},
      {R"({"kind":"heartbeat","status":{"app_version":"a","pid":1,"sighted":true,"judge_ready":true}})",
       "missing field `watching`"},
      {R"({"kind":"heartbeat","status":{"app_version":"a","pid":1,"watching":true,"sighted":true,"judge_ready":true,)"
       R"("paused_until_ms":null,"showing":null,"last_judged_ms":null}})",
       ""},
      {R"({"kind":"hello","protocol":1,"app_version":"a","pid":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"hello","protocol":1,"app_version":"a","pid":1.0})",
       "invalid type: floating point `1.0`, expected u32"},
      {R"({"kind":"hello"})", "missing field `protocol`"},
      {R"({"kind":"Status"})",
       "unknown variant `Status`, expected one of `hello`, `heartbeat`, `apply_protection`, `set_seat`, "
       "`planned_stop`, `shield`, `unshield`, `status`, `uninstall`, `gate_status`, `gate_configure`, "
       "`gate_unlock`, `gate_request_delay`, `gate_cancel_delay`, `gate_lock`, `get_settings`, "
       "`propose_settings`, `lockdown`"},
      {R"({"kind":"propose_settings","settings":{"a":1,"a":2}})", "duplicate field `a`"},
      {R"({"kind":"status","kind":"status"})", "duplicate field `kind`"},
  };
  for (const Case& c : cases) {
    auto read = guardian_reads(c.msg);
    EXPECT_EQ(read.ok() ? std::string() : read.error().message(), c.error) << c.msg;
  }
  // Absent and null read alike.
  EXPECT_EQ(*guardian_reads(R"({"kind":"set_seat","seat":null,"ticket":null})"),
            AppToGuardian(SetSeatRequest{}));
  auto heartbeat = guardian_reads(
      R"({"kind":"heartbeat","status":{"app_version":"a","pid":1,"watching":true,"sighted":true,"judge_ready":true}})");
  const AppStatus& s = std::get<HeartbeatRequest>(*heartbeat).status;
  EXPECT_FALSE(s.paused_until_ms || s.showing || s.last_judged_ms);
  EXPECT_EQ(s.settings_hash, "");
}

TEST(GateConfigInputWrites, OnlyTheKeysTheAppMeans) {
  AccessSettings settings;
  PasswordRecord record;
  record.hash_b64 = "h";
  struct Case {
    GateConfigInput input;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {{.settings = settings}, {"settings"}},
      {{.password = "pw"}, {"password"}},
      {{.sentence = "four words are here"}, {"sentence"}},
      {{.settings = settings, .password_record = record, .sentence_text = "t"},
       {"password_record", "sentence_text", "settings"}},
  };
  for (const Case& c : cases) {
    json::Value v = json::to_value(c.input);
    std::vector<std::string> keys;
    for (const json::Member& m : v.as_object()) keys.push_back(m.key);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(*json::from_value<GateConfigInput>(v), c.input);
  }
  auto nulls = json::from_text<GateConfigInput>(R"({"password":null,"password_record":null,"x":{}})");
  ASSERT_TRUE(nulls.ok());
  EXPECT_EQ(*nulls, GateConfigInput{});
}

// What one program writes, the other reads back equal: the app's requests through the app's writer
// and the guardian's reading, the guardian's answers through its writer and the app's reading.
TEST(PipeRoundTrip, EveryRequestRawMessageAndAnswer) {
  PasswordRecord record;
  record.hash_b64 = "h";
  const std::vector<AppToGuardian> requests = {
      HelloRequest{1, "cli:1.0.1", 4000000000u},
      HeartbeatRequest{full_status()},
      ApplyProtectionRequest{ProtectionPolicy{}, kTicket},
      SetSeatRequest{SeatCredential{"https://h.example", "seat-1", "tok"}, std::nullopt},
      SetSeatRequest{},
      PlannedStopRequest{kTicket, -1},
      ShieldRequest{InterventionCover{"cover text"}},
      UnshieldRequest{},
      StatusRequest{},
      UninstallRequest{kTicket},
      GateStatusRequest{},
      GateConfigureRequest{json::to_value(GateConfigInput{.password_record = record}), kTicket},
      GateUnlockRequest{"loosen_settings", "password", "pä\"ss\n"},
      GateRequestDelayRequest{},
      GateCancelDelayRequest{},
      GateLockRequest{},
      GetSettingsRequest{},
      ProposeSettingsRequest{json::Value(json::Object{{"protection", json::Object{}}, {"source", "local"}}),
                             kTicket},
      LockdownRequest{"disable", "admin pw", kTicket},
  };
  std::vector<bool> seen(std::variant_size_v<AppToGuardian>);
  uint64_t id = 1;
  for (const AppToGuardian& request : requests) {
    seen[request.index()] = true;
    auto line = write_envelope(id, json::to_value(request));
    ASSERT_TRUE(line.ok());
    auto envelope = read_envelope(*line);
    ASSERT_TRUE(envelope.ok()) << *line;
    EXPECT_EQ(envelope->id, id++);
    auto back = guardian_reads(envelope->msg);
    ASSERT_TRUE(back.ok()) << *line << ": " << back.error().message();
    EXPECT_EQ(*back, request) << *line;
  }
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "request kind " << i;

  const std::vector<RawRequest> raws = {GateVerifyRequest{"uninstall", kTicket},
                                        PrepareUpgradeRequest{true, kTicket}, PrepareUpgradeRequest{}};
  for (const RawRequest& raw : raws) {
    auto line = write_envelope(9, json::to_value(raw));
    ASSERT_TRUE(line.ok());
    auto back = json::from_text<RawRequest>(read_envelope(*line)->msg, json::kLineReading);
    ASSERT_TRUE(back.ok()) << *line;
    EXPECT_EQ(*back, raw);
  }
  EXPECT_EQ(
      json::to_compact_text(json::to_value(RawRequest(GateVerifyRequest{"uninstall", kTicket}))),
      R"({"action":"uninstall","kind":"gate_verify","ticket":{"action":"loosen_settings","expires_ms":61000,)"
      R"("issued_ms":1000,"mac":"bWFj","method":"password"}})");

  ProtectorStatus status{
      true, "guardian", "1.0.1", EnforcementTier::kReportOnly, 3, ProtectionLevel::kLockdown, {"x"}};
  const GateState state{{"password", "delay"}, 5, 6, 7, true};
  const std::vector<GuardianToApp> answers = {
      WelcomeAnswer{1, "1.0.1", status},
      OkAnswer{},
      ReportAnswer{ProtectionReport{
          4, {AppliedItem{"dns", Applied::kFailed, "no adapter"}, AppliedItem{"fw", Applied::kOn, ""}}}},
      StatusAnswer{status, {TamperEvent{TamperKind::kHiddenScreen, -1, "d", true}, TamperEvent{}}},
      TamperAnswer{TamperEvent{TamperKind::kAppStopped, 5, "", false}},
      GateAnswer{state},
      TicketAnswer{kTicket, GateState{}},
      SettingsAnswer{json::Value(json::Object{{"z", 1}, {"a", json::Array{1, "x"}}}), 18446744073709551615u,
                     "ff"},
      ErrorAnswer{"gated", "loosen_settings needs the access gate first"},
  };
  ASSERT_EQ(answers.size(), std::variant_size_v<GuardianToApp>);
  for (const GuardianToApp& answer : answers) {
    auto line = write_envelope_in_order(3, answer);
    ASSERT_TRUE(line.ok());
    LineForRequest read = read_line_for_request(*line, 3);
    ASSERT_TRUE(read.answer.has_value()) << *line;
    ASSERT_TRUE(read.answer->ok()) << *line << ": " << read.answer->error().message();
    EXPECT_EQ(**read.answer, answer) << *line;
  }
}

}  // namespace
}  // namespace selk::vantle
