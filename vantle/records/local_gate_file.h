// `GateFile`: the app's local access-gate state, kept in `gate.json` beside the settings file.
//
// The file is the record's pretty text (json::to_pretty_text): the keys `key_b64`,
// `delayed_requested_at_ms`, `failures`, `locked_out_until_ms` in this order, each always written
// (an absent time as null), no line feed after the closing brace. It is read straight from its
// text (json::from_text<GateFile>): a missing key takes its default (empty key, no request, 0
// failures, no lock-out), unknown keys are skipped, and a key given twice is refused with
// "duplicate field `{key}` at line L column C". The record checks no values; the gate repairs a
// bad key itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/codec.h"

namespace selk::vantle {

struct GateFile {
  // The gate key: 32 random bytes in standard Base64.
  std::string key_b64;
  // When the pending delayed-access request was made, epoch milliseconds.
  std::optional<int64_t> delayed_requested_at_ms;
  // Wrong answers in a row since the last success or lock-out.
  uint32_t failures = 0;
  // End of the last lock-out, epoch milliseconds.
  std::optional<int64_t> locked_out_until_ms;

  friend bool operator==(const GateFile&, const GateFile&) = default;
};

constexpr auto json_record(base::json::Tag<GateFile>) {
  using namespace base::json;
  return record<GateFile>("GateFile", defaulted("key_b64", &GateFile::key_b64),
                          optional_null("delayed_requested_at_ms", &GateFile::delayed_requested_at_ms),
                          defaulted("failures", &GateFile::failures),
                          optional_null("locked_out_until_ms", &GateFile::locked_out_until_ms));
}

}  // namespace selk::vantle
