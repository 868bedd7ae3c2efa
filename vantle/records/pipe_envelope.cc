#include "vantle/records/pipe_envelope.h"

#include <variant>

namespace selk::vantle {
namespace json = base::json;

namespace envelope_detail {

void begin(std::string& out, uint64_t id) {
  // Most answers fit: one allocation instead of a run of doublings.
  if (out.capacity() < 1024) out.reserve(1024);
  out += "{\"id\":";
  out += std::to_string(id);
  out += ",\"msg\":";
}

base::Result<std::string> finish(std::string out) {
  out += '}';
  if (out.size() >= kMaxLineBytes) {
    return base::Error("message too large (" + std::to_string(out.size()) + " bytes)");
  }
  out += '\n';
  return out;
}

}  // namespace envelope_detail

base::Result<std::string> write_envelope(uint64_t id, const json::Value& msg) {
  std::string out;
  envelope_detail::begin(out, id);
  json::TextWriter writer(out, json::TextWriter::Style::kCompact);
  writer.value(msg);
  return envelope_detail::finish(std::move(out));
}

base::Result<std::string> write_envelope_text(uint64_t id, std::string_view msg_json) {
  std::string out;
  out.reserve(msg_json.size() + 32);
  envelope_detail::begin(out, id);
  out += msg_json;
  return envelope_detail::finish(std::move(out));
}

namespace {

// The message's text: the next value, which the reader skips without judging its repeated keys.
base::Result<std::string_view> message_text(json::TextReader& r, std::string_view line) {
  const size_t start = r.offset();
  SELK_TRY(r.skip_value());
  return line.substr(start, r.consumed() - start);
}

base::Result<EnvelopeLine> read_array_form(json::TextReader& r, std::string_view line) {
  SELK_TRY(r.begin_array());
  EnvelopeLine out;
  size_t count = 0;
  for (bool first = true;; first = false) {
    SELK_ASSIGN_OR_RETURN(bool more, r.next_element(first));
    if (!more) break;
    if (count == 0) {
      SELK_TRY(json::Codec<uint64_t>::read(r, out.id));
    } else if (count == 1) {
      SELK_ASSIGN_OR_RETURN(out.msg, message_text(r, line));
    } else {
      SELK_TRY(r.skip_value());
    }
    ++count;
  }
  if (count != 2) {
    return r.error_at(json::codec_detail::last_offset(r),
                      json::codec_detail::invalid_length(count, "struct Envelope with 2 elements").message());
  }
  return out;
}

}  // namespace

base::Result<EnvelopeLine> read_envelope(std::string_view line, EnvelopeReading reading) {
  // The message's own repeated keys are its reader's business: this reader only finds its extent.
  json::TextReader r(line, json::ReadOptions{.positions = reading.positions, .unique_keys = false});
  if (reading.array_form && r.peek() == '[') {
    SELK_ASSIGN_OR_RETURN(EnvelopeLine out, read_array_form(r, line));
    SELK_TRY(r.finish());
    return out;
  }
  SELK_TRY(r.begin_object());
  std::optional<uint64_t> id;
  std::optional<std::string_view> msg;
  std::string_view key;
  size_t key_at = 0;
  for (bool first = true;; first = false) {
    SELK_ASSIGN_OR_RETURN(bool more, r.next_member(first, key, key_at));
    if (!more) break;
    if (key == "id") {
      if (id) return r.error_at(key_at, json::codec_detail::duplicate_field("id").message());
      uint64_t n = 0;
      SELK_TRY(json::Codec<uint64_t>::read(r, n));
      id = n;
    } else if (key == "msg") {
      if (msg) return r.error_at(key_at, json::codec_detail::duplicate_field("msg").message());
      SELK_ASSIGN_OR_RETURN(msg, message_text(r, line));
    } else {
      SELK_TRY(r.skip_value());
    }
  }
  const size_t end = json::codec_detail::last_offset(r);
  SELK_TRY(r.finish());
  if (!id) return r.error_at(end, json::codec_detail::missing_field("id").message());
  if (!msg) return r.error_at(end, json::codec_detail::missing_field("msg").message());
  return EnvelopeLine{*id, *msg};
}

LineForRequest read_line_for_request(std::string_view line, uint64_t waiting_id) {
  LineForRequest out;
  base::Result<EnvelopeLine> envelope = read_envelope(line);
  if (!envelope.ok()) return out;
  if (envelope->id == waiting_id && waiting_id != 0) {
    out.answer = read_guardian_to_app_text(envelope->msg);
    return out;
  }
  if (envelope->id != 0) return out;
  base::Result<GuardianToApp> pushed = read_guardian_to_app_text(envelope->msg);
  if (pushed.ok()) {
    if (auto* tamper = std::get_if<TamperAnswer>(&*pushed)) out.pushed = std::move(tamper->event);
  }
  return out;
}

}  // namespace selk::vantle
