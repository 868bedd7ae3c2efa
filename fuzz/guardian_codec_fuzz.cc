// Any line through the guardian's reading of a request: the envelope, the message's value, the
// request. Nothing crashes; every request read is written by the app's writer and read back equal;
// and an answer read from the bytes is written by the guardian and read back equal by the app.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/codec.h"
#include "guardian/common/pipe/message_codec.h"
#include "vantle/records/pipe_envelope.h"

namespace {

namespace json = selk::base::json;
using selk::guardian::AppToGuardian;
using selk::guardian::GuardianToApp;

void guardian_reads(std::string_view msg) {
  auto value = selk::guardian::parse_message(msg);
  if (!value.ok()) return;
  auto request = selk::guardian::deserialize_app_to_guardian(*value);
  if (!request.ok()) return;
  // The app's writer, then the guardian's reading again.
  auto line = selk::vantle::write_envelope(3, json::to_value(*request));
  if (!line.ok()) return;
  auto envelope = selk::guardian::read_request_envelope(*line);
  if (!envelope.ok() || envelope->id != 3) std::abort();
  auto again = selk::guardian::parse_message(envelope->msg);
  if (!again.ok()) std::abort();
  auto back = selk::guardian::deserialize_app_to_guardian(*again);
  if (!back.ok() || !(*back == *request)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto envelope = selk::guardian::read_request_envelope(text); envelope.ok())
    guardian_reads(envelope->msg);
  guardian_reads(text);
  // Random answers: the guardian's writer, the app's reader.
  if (auto answer = selk::vantle::read_guardian_to_app_text(text); answer.ok()) {
    auto line = selk::guardian::serialize_guardian_to_app(0, *answer);
    if (line.ok()) {
      auto envelope = selk::vantle::read_envelope(*line);
      if (!envelope.ok()) std::abort();
      auto back = selk::vantle::read_guardian_to_app_text(envelope->msg);
      if (!back.ok() || !(*back == *answer)) std::abort();
    }
  }
  return 0;
}
