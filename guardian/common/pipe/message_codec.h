// The guardian's half of the pipe protocol: reading the app's requests as the guardian reads them,
// writing its answers and pushes, and the small readers the session and the request handlers
// share. The messages and records themselves are the app's (vantle/records/), one set for both
// programs.
//
// Reading a request line:
//   read_request_envelope  the envelope, in object or [id, msg] form; errors carry their line and
//                          column, for the "not a message: " answer
//   parse_message          the message's text as a JSON value; a key given twice at any depth is
//                          "duplicate field `key`", so that every reader of the line sees one value
//   deserialize_app_to_guardian  the value as one of the eighteen requests (object or array form)
// Failure texts name the member, the kind (with the eighteen known ones) or the value at fault.
// They may quote a value to the peer that sent it, so a failure text is never logged: a secret of
// gate_unlock or lockdown can be in it.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "guardian/common/state/tamper.h"
#include "vantle/config/protection_policy.h"
#include "vantle/records/app_status.h"
#include "vantle/records/app_to_guardian.h"
#include "vantle/records/gate_ticket.h"
#include "vantle/records/guardian_to_app.h"
#include "vantle/records/pipe_envelope.h"
#include "vantle/records/protection_report.h"

namespace selk::guardian {

using vantle::AppToGuardian;
using vantle::GuardianToApp;

// The envelope of one request line (its line feed dropped or not).
[[nodiscard]] base::Result<vantle::EnvelopeLine> read_request_envelope(std::string_view line);

// The message's JSON text as a value, repeated keys refused at every depth.
[[nodiscard]] base::Result<base::json::Value> parse_message(std::string_view msg);

// The request `msg` holds. Object form: `kind` anywhere, exact letter case; members the kind does
// not name are skipped; an absent ticket is none, an absent seat is none, an absent `secret` or
// `admin_password` is "" (a null one is refused). Array form: the kind, then the members in
// declaration order; trailing optional members may be left off, except `seat`; a kind without
// members takes no further element.
[[nodiscard]] base::Result<AppToGuardian> deserialize_app_to_guardian(const base::json::Value& msg);
// Every kind a request line may name: the eighteen of AppToGuardian, then the two the pipe session
// serves itself (gate_verify, prepare_upgrade).
std::span<const std::string_view> pipe_request_kinds();
// "unknown variant `{kind}`, expected one of" the twenty, for a kind none of them is.
[[nodiscard]] base::Error unknown_request_kind(std::string_view kind);

// The same from a value the caller gives up: a proposal's settings, the bulk of its line, are
// moved into the request instead of copied.
[[nodiscard]] base::Result<AppToGuardian> deserialize_app_to_guardian(base::json::Value&& msg);

// One answer (or a push, under id 0) as its line: `id`, then `msg` with `kind` first and the
// members in declaration order; `settings` of a settings answer with its keys in byte order.
// A text of 1,048,576 bytes or more is refused: "message too large ({n} bytes)".
[[nodiscard]] base::Result<std::string> serialize_guardian_to_app(uint64_t id, const GuardianToApp& reply);

// The member readers of the requests, for values read elsewhere.
[[nodiscard]] base::Result<vantle::GateTicket> deserialize_gate_ticket(const base::json::Value& value);
[[nodiscard]] base::Result<vantle::AppStatus> deserialize_app_status(const base::json::Value& value);

// A ticket from an object with the five keys (others skipped) or an array of exactly the five
// values; none on any fault, which the callers take as no ticket at all.
std::optional<vantle::GateTicket> gate_ticket_from_object(const base::json::Object& object);
std::optional<vantle::GateTicket> gate_ticket_from_array(const base::json::Array& array);

// Appends one record to a line being written, in the written key order (`detail` only when not
// empty).
void serialize_applied_item(std::string& out, const vantle::AppliedItem& item);
void serialize_tamper_event(std::string& out, const TamperEvent& event);

// The tamper kind named by the JSON string at the reader's position; another name fails naming
// the sixteen.
[[nodiscard]] base::Result<vantle::TamperKind> read_tamper_kind(base::json::TextReader& reader);

// The member of GateConfigInput that `name` is: 0 settings, 1 password, 2 password_record,
// 3 sentence, 4 sentence_record, 5 sentence_text; 6 for a name to skip.
size_t gate_config_input_field(std::string_view name);

// Null: none; a string: its text; anything else: "invalid type: {found}, expected a string".
[[nodiscard]] base::Result<std::optional<std::string>> value_to_option_string(const base::json::Value& value);

// The `protection` member of proposed settings read as a policy; none when `settings` is not an
// object, lacks it, or it does not read (the reading failure is dropped).
std::optional<vantle::ProtectionPolicy> json_take_protection(const base::json::Value& settings);

// An event whose detail is kept whole, unlike tamper_event, which cuts it to 300 bytes (a
// negative time reads as 0 in both; record_tamper mends ill-formed UTF-8 when it stores one).
TamperEvent tamper_event_str(vantle::TamperKind kind, int64_t at_ms, std::string_view detail, bool repaired);

}  // namespace selk::guardian
