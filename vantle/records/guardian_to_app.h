// The guardian's answers and pushes: `GuardianToApp`, nine kinds in a fixed order.
//
// Each is one JSON object: `kind` beside the kind's keys. The guardian writes `kind` first and the
// keys in declaration order (json::to_compact_text); `settings` of a settings answer is written
// with its keys in byte order. The app reads an answer from the envelope's value or straight from
// the line's text (a key given twice refused at every depth there), taking `kind` anywhere,
// skipping unknown keys, defaulting `tamper` of a status answer to no events, and failing the whole
// answer on one unreadable record. Failure texts carry no position: "missing field `state`",
// "duplicate field `kind`", "unknown variant `hello`, expected one of `welcome`, `ok`, ...",
// "invalid type: string \"x\", expected internally tagged enum GuardianToApp", ...
//
// Renderings (`debug_text`) are for the person's error sentence when an answer was not the one
// expected: a ticket's seal shows as "…".
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/codec.h"
#include "base/json.h"
#include "base/result.h"
#include "vantle/records/gate_state.h"
#include "vantle/records/gate_ticket.h"
#include "vantle/records/protection_report.h"
#include "vantle/records/tamper_event.h"

namespace selk::vantle {

struct WelcomeAnswer {
  uint32_t protocol = 1;
  std::string guardian_version;
  ProtectorStatus status;
  friend bool operator==(const WelcomeAnswer&, const WelcomeAnswer&) = default;
};
struct OkAnswer {
  friend bool operator==(const OkAnswer&, const OkAnswer&) = default;
};
struct ReportAnswer {
  ProtectionReport report;
  friend bool operator==(const ReportAnswer&, const ReportAnswer&) = default;
};
struct StatusAnswer {
  ProtectorStatus status;
  std::vector<TamperEvent> tamper;  // the recent tamper events the guardian keeps, oldest first
  friend bool operator==(const StatusAnswer&, const StatusAnswer&) = default;
};
// Pushed under request number 0 only.
struct TamperAnswer {
  TamperEvent event;
  friend bool operator==(const TamperAnswer&, const TamperAnswer&) = default;
};
struct GateAnswer {
  GateState state;
  friend bool operator==(const GateAnswer&, const GateAnswer&) = default;
};
struct TicketAnswer {
  GateTicket ticket;
  GateState state;
  friend bool operator==(const TicketAnswer&, const TicketAnswer&) = default;
};
struct SettingsAnswer {
  base::json::Value settings;  // the guardian's approved GovernedSettings (null: none held)
  uint64_t version = 0;
  std::string hash;  // in the form of AppStatus::settings_hash
  friend bool operator==(const SettingsAnswer&, const SettingsAnswer&) = default;
};
struct ErrorAnswer {
  std::string code;     // "bad_request", "gated", "denied", ...: every code reaches the caller
  std::string message;  // a sentence for the person
  friend bool operator==(const ErrorAnswer&, const ErrorAnswer&) = default;
};

using GuardianToApp = std::variant<WelcomeAnswer, OkAnswer, ReportAnswer, StatusAnswer, TamperAnswer,
                                   GateAnswer, TicketAnswer, SettingsAnswer, ErrorAnswer>;

constexpr auto json_record(base::json::Tag<WelcomeAnswer>) {
  namespace json = base::json;
  return json::record<WelcomeAnswer>("WelcomeAnswer", json::required("protocol", &WelcomeAnswer::protocol),
                                     json::required("guardian_version", &WelcomeAnswer::guardian_version),
                                     json::required("status", &WelcomeAnswer::status));
}
constexpr auto json_record(base::json::Tag<ReportAnswer>) {
  namespace json = base::json;
  return json::record<ReportAnswer>("ReportAnswer", json::required("report", &ReportAnswer::report));
}
constexpr auto json_record(base::json::Tag<StatusAnswer>) {
  namespace json = base::json;
  return json::record<StatusAnswer>("StatusAnswer", json::required("status", &StatusAnswer::status),
                                    json::defaulted("tamper", &StatusAnswer::tamper));
}
constexpr auto json_record(base::json::Tag<TamperAnswer>) {
  namespace json = base::json;
  return json::record<TamperAnswer>("TamperAnswer", json::required("event", &TamperAnswer::event));
}
constexpr auto json_record(base::json::Tag<GateAnswer>) {
  namespace json = base::json;
  return json::record<GateAnswer>("GateAnswer", json::required("state", &GateAnswer::state));
}
constexpr auto json_record(base::json::Tag<TicketAnswer>) {
  namespace json = base::json;
  return json::record<TicketAnswer>("TicketAnswer", json::required("ticket", &TicketAnswer::ticket),
                                    json::required("state", &TicketAnswer::state));
}
constexpr auto json_record(base::json::Tag<SettingsAnswer>) {
  namespace json = base::json;
  return json::record<SettingsAnswer>("SettingsAnswer", json::required("settings", &SettingsAnswer::settings),
                                      json::required("version", &SettingsAnswer::version),
                                      json::required("hash", &SettingsAnswer::hash));
}
constexpr auto json_record(base::json::Tag<ErrorAnswer>) {
  namespace json = base::json;
  return json::record<ErrorAnswer>("ErrorAnswer", json::required("code", &ErrorAnswer::code),
                                   json::required("message", &ErrorAnswer::message));
}

constexpr auto json_tagged(base::json::Tag<GuardianToApp>) {
  namespace json = base::json;
  return json::tagged<GuardianToApp>(
      "GuardianToApp", json::kind<WelcomeAnswer>("welcome"), json::kind<OkAnswer>("ok"),
      json::kind<ReportAnswer>("report"), json::kind<StatusAnswer>("status"),
      json::kind<TamperAnswer>("tamper"), json::kind<GateAnswer>("gate"), json::kind<TicketAnswer>("ticket"),
      json::kind<SettingsAnswer>("settings"), json::kind<ErrorAnswer>("error"));
}

// The answer held by the envelope's value `msg`, or the reading error.
[[nodiscard]] base::Result<GuardianToApp> read_guardian_to_app(const base::json::Value& msg);
// The answer straight from the message's text within a line; a key given twice anywhere is
// "duplicate field `key`".
[[nodiscard]] base::Result<GuardianToApp> read_guardian_to_app_text(std::string_view msg);

// The answer's kind word ("welcome", ..., "error").
std::string_view answer_kind(const GuardianToApp& answer);

// `Welcome { protocol: 1, guardian_version: "1.0.1", status: ProtectorStatus { ... } }`, `Ok`,
// `Gate { state: GateState { ... } }`, `Settings { settings: {...compact JSON...}, version: 3,
// hash: "ab" }`, `Error { code: "denied", message: "..." }`, and so on for every kind.
std::string debug_text(const GuardianToApp& answer);

}  // namespace selk::vantle
