// The pipe's lines from arbitrary bytes: the envelope and the answer as the app reads them from
// text, and the request as the guardian reads it from a value in either form. Nothing crashes, and
// whatever reads writes back to a line that the other program reads as the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/codec.h"
#include "base/json.h"
#include "vantle/records/app_to_guardian.h"
#include "vantle/records/guardian_to_app.h"
#include "vantle/records/pipe_envelope.h"

namespace {

namespace json = selk::base::json;
using selk::vantle::AppToGuardian;
using selk::vantle::GuardianToApp;
using selk::vantle::RawRequest;

// The app's writer, then the guardian's reading of the line.
template <typename R>
void request_round_trip(const R& request) {
  auto line = selk::vantle::write_envelope(1, json::to_value(request));
  if (!line.ok()) return;  // too large: nothing is written
  auto envelope = selk::vantle::read_envelope(*line);
  if (!envelope.ok() || envelope->id != 1) std::abort();
  auto back = json::from_text<R>(envelope->msg, json::kLineReading);
  if (!back.ok() || !(*back == request)) std::abort();
}

// The guardian's writer, then the app's reading of the line.
void answer_round_trip(const GuardianToApp& answer) {
  auto line = selk::vantle::write_envelope_in_order(7, answer);
  if (!line.ok()) return;
  selk::vantle::LineForRequest read = selk::vantle::read_line_for_request(*line, 7);
  if (!read.answer || !read.answer->ok() || !(**read.answer == answer)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // A line as the app meets it while request 1 waits, and the answer inside any envelope.
  (void)selk::vantle::read_line_for_request(text, 1);
  if (auto envelope = selk::vantle::read_envelope(text); envelope.ok()) {
    if (auto answer = selk::vantle::read_guardian_to_app_text(envelope->msg); answer.ok())
      answer_round_trip(*answer);
  }
  if (auto answer = selk::vantle::read_guardian_to_app_text(text); answer.ok()) answer_round_trip(*answer);

  // The text as a message value: a request (object or array form) or a raw request.
  if (auto value = json::parse(text, json::kLineReading); value.ok()) {
    if (auto request = json::from_value<AppToGuardian>(*value); request.ok()) request_round_trip(*request);
    if (auto raw = json::from_value<RawRequest>(*value); raw.ok()) request_round_trip(*raw);
    if (auto answer = selk::vantle::read_guardian_to_app(*value); answer.ok()) answer_round_trip(*answer);
  }
  return 0;
}
