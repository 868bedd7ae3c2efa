// The pipe's lines: one envelope per line, {"id":N,"msg":{...}} in compact JSON and a line feed, in
// both directions, and what one line means to a request that waits for its answer.
//
// `id` is the request number (unsigned 64-bit; the app numbers a connection's requests from 1, and
// 0 marks what the guardian sends on its own); `msg` the message. Writers put `id` first and never
// write a carriage return. A line's text is at most kMaxLineBytes - 1 bytes, so that the whole line
// with its line feed is at most kMaxLineBytes: a writer refuses a longer one with "message too
// large ({n} bytes)", {n} the envelope text's length, and writes nothing.
//
// Reading a line takes `id` and `msg` in either order, skips other keys with their values, allows
// blanks (a carriage return too) around the object, and refuses a missing or repeated `id` or
// `msg`, an `id` that is not an unsigned 64-bit integer (null, negative, fractional), and anything
// after the object. Errors carry no position ("missing field `id`", "duplicate field `msg`",
// "invalid type: null, expected u64", "trailing characters", ...).
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/codec.h"
#include "base/json.h"
#include "base/result.h"
#include "vantle/records/guardian_to_app.h"
#include "vantle/records/tamper_event.h"

namespace selk::vantle {

// The longest line, its line feed included.
inline constexpr size_t kMaxLineBytes = 1'048'576;

// The line of `msg` as a value (its objects' keys in byte order, as the app writes requests).
[[nodiscard]] base::Result<std::string> write_envelope(uint64_t id, const base::json::Value& msg);

// The line of a message given as its compact JSON text.
[[nodiscard]] base::Result<std::string> write_envelope_text(uint64_t id, std::string_view msg_json);

// The line of a record or tagged message written in declaration order (`kind` first), as the
// guardian writes its answers, without an intermediate copy of the message's text.
template <typename M>
[[nodiscard]] base::Result<std::string> write_envelope_in_order(uint64_t id, const M& msg);

// One line's envelope: the number, and the message's JSON text within the line (valid while the
// line is).
struct EnvelopeLine {
  uint64_t id = 0;
  std::string_view msg;
};

// How a line's envelope is read. The app's reading has neither; the guardian's has both: errors
// with their line and column (its "not a message" answer quotes them), and the array [id, msg].
struct EnvelopeReading {
  bool positions = false;
  bool array_form = false;
};

// Reads one line, with or without its line feed.
[[nodiscard]] base::Result<EnvelopeLine> read_envelope(std::string_view line, EnvelopeReading reading = {});

// What one line means to the app while request `waiting_id` waits for its answer:
//  - not an envelope, or numbered neither `waiting_id` nor 0: nothing, keep waiting;
//  - numbered `waiting_id`: the answer, decoded, or its decoding error; the wait is over;
//  - numbered 0: a pushed `tamper` answer gives its event, kept in arrival order; any other kind,
//    and anything that does not decode, is nothing.
struct LineForRequest {
  std::optional<base::Result<GuardianToApp>> answer;
  std::optional<TamperEvent> pushed;
};
LineForRequest read_line_for_request(std::string_view line, uint64_t waiting_id);

namespace envelope_detail {
// Opens the envelope text: `{"id":N,"msg":`.
void begin(std::string& out, uint64_t id);
// Closes it and applies the limit: the line, or "message too large ({n} bytes)".
base::Result<std::string> finish(std::string out);
}  // namespace envelope_detail

template <typename M>
base::Result<std::string> write_envelope_in_order(uint64_t id, const M& msg) {
  std::string out;
  envelope_detail::begin(out, id);
  base::json::TextWriter writer(out, base::json::TextWriter::Style::kCompact);
  base::json::Codec<M>::write(writer, msg);
  return envelope_detail::finish(std::move(out));
}

}  // namespace selk::vantle
