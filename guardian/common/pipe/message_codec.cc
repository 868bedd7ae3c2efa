#include "guardian/common/pipe/message_codec.h"

#include <array>
#include <utility>
#include <variant>

#include "base/codec.h"
#include "vantle/records/debug_text.h"

namespace selk::guardian {
namespace json = base::json;
namespace {

constexpr std::string_view kConfigFields[] = {"settings", "password",        "password_record",
                                              "sentence", "sentence_record", "sentence_text"};

// One table of every kind, made from the two variants' own.
constexpr auto kPipeRequestKinds = [] {
  constexpr auto app = json_tagged(json::Tag<AppToGuardian>{}).kind_names;
  constexpr auto raw = json_tagged(json::Tag<vantle::RawRequest>{}).kind_names;
  std::array<std::string_view, app.size() + raw.size()> all{};
  for (size_t i = 0; i < app.size(); ++i) all[i] = app[i];
  for (size_t i = 0; i < raw.size(); ++i) all[app.size() + i] = raw[i];
  return all;
}();

}  // namespace

std::span<const std::string_view> pipe_request_kinds() { return kPipeRequestKinds; }

base::Error unknown_request_kind(std::string_view kind) {
  return json::codec_detail::unknown_variant(kind, kPipeRequestKinds.data(), kPipeRequestKinds.size());
}

base::Result<vantle::EnvelopeLine> read_request_envelope(std::string_view line) {
  return vantle::read_envelope(line, vantle::EnvelopeReading{.positions = true, .array_form = true});
}

base::Result<json::Value> parse_message(std::string_view msg) { return json::parse(msg, json::kLineReading); }

base::Result<AppToGuardian> deserialize_app_to_guardian(const json::Value& msg) {
  // The array form of set_seat must hold its seat (a null for none): a bare ["set_seat"] is
  // more likely a broken writer than a request to drop the household's seat.
  if (const json::Array* a = msg.array_if()) {
    if (a->size() == 1 && (*a)[0].is_string() && (*a)[0].as_string() == "set_seat") {
      return json::codec_detail::invalid_length(0,
                                                json::codec_detail::array_form_expected("SetSeatRequest", 2));
    }
  }
  return json::from_value<AppToGuardian>(msg);
}

base::Result<AppToGuardian> deserialize_app_to_guardian(json::Value&& msg) {
  json::Value settings;
  json::Value* slot = nullptr;
  if (msg.is_object()) {
    json::Object& object = msg.as_object();
    const json::Value* kind = object.find("kind");
    if (kind != nullptr && kind->is_string() && kind->as_string() == "propose_settings")
      slot = object.find("settings");
  }
  // Any value reads as settings, so leaving null in its place changes no verdict.
  if (slot != nullptr) settings = std::exchange(*slot, json::Value());
  base::Result<AppToGuardian> request = deserialize_app_to_guardian(static_cast<const json::Value&>(msg));
  if (slot != nullptr && request.ok()) {
    if (auto* proposal = std::get_if<vantle::ProposeSettingsRequest>(&*request))
      proposal->settings = std::move(settings);
  }
  return request;
}

base::Result<std::string> serialize_guardian_to_app(uint64_t id, const GuardianToApp& reply) {
  return vantle::write_envelope_in_order(id, reply);
}

base::Result<vantle::GateTicket> deserialize_gate_ticket(const json::Value& value) {
  return json::from_value<vantle::GateTicket>(value);
}

base::Result<vantle::AppStatus> deserialize_app_status(const json::Value& value) {
  return json::from_value<vantle::AppStatus>(value);
}

std::optional<vantle::GateTicket> gate_ticket_from_object(const json::Object& object) {
  auto ticket = json::from_value<vantle::GateTicket>(json::Value(object));
  if (!ticket.ok()) return std::nullopt;
  return *std::move(ticket);
}

std::optional<vantle::GateTicket> gate_ticket_from_array(const json::Array& array) {
  if (array.size() != 5) return std::nullopt;
  auto ticket = json::from_value<vantle::GateTicket>(json::Value(array));
  if (!ticket.ok()) return std::nullopt;
  return *std::move(ticket);
}

void serialize_applied_item(std::string& out, const vantle::AppliedItem& item) {
  json::TextWriter writer(out, json::TextWriter::Style::kCompact);
  json::Codec<vantle::AppliedItem>::write(writer, item);
}

void serialize_tamper_event(std::string& out, const TamperEvent& event) {
  json::TextWriter writer(out, json::TextWriter::Style::kCompact);
  json::Codec<TamperEvent>::write(writer, event);
}

base::Result<vantle::TamperKind> read_tamper_kind(json::TextReader& reader) {
  vantle::TamperKind kind = vantle::TamperKind::kOther;
  SELK_TRY(json::Codec<vantle::TamperKind>::read(reader, kind));
  return kind;
}

size_t gate_config_input_field(std::string_view name) {
  for (size_t i = 0; i < std::size(kConfigFields); ++i) {
    if (kConfigFields[i] == name) return i;
  }
  return std::size(kConfigFields);
}

base::Result<std::optional<std::string>> value_to_option_string(const json::Value& value) {
  if (value.is_null()) return std::optional<std::string>();
  if (const std::string* s = value.string_if()) return std::optional<std::string>(*s);
  return json::codec_detail::invalid_type(value, "a string");
}

std::optional<vantle::ProtectionPolicy> json_take_protection(const json::Value& settings) {
  const json::Value* protection = settings.find("protection");
  if (!protection) return std::nullopt;
  auto policy = json::from_value<vantle::ProtectionPolicy>(*protection);
  if (!policy.ok()) return std::nullopt;
  return *std::move(policy);
}

TamperEvent tamper_event_str(vantle::TamperKind kind, int64_t at_ms, std::string_view detail, bool repaired) {
  return TamperEvent{kind, at_ms < 0 ? 0 : at_ms, std::string(detail), repaired};
}

}  // namespace selk::guardian
