// What the app puts on the screen when it steps in, and its JSON form shared by the overlay, the
// heartbeat to the guardian, the monitor status and the shield request.
//
// An Intervention is one of five kinds; every field of each kind is required. Its JSON form is
// one object holding `kind` ("message", "nudge", "cover", "lock" or "hold") and the kind's own
// fields: as a JSON value the keys stand in bytewise order (`kind`, then `reason` or `text`, then
// `until_ms`); written directly as text, `kind` comes first, then the fields in the order below.
// Reading takes `kind` anywhere, refuses a missing or unknown `kind` (letter case counts) and a
// missing field of the kind, and skips keys the kind does not have. Times are not checked: a lock
// in the past, or before 1970, is written and read back unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "base/codec.h"
#include "base/json.h"

namespace selk::vantle {

// A note to the person.
struct InterventionMessage {
  std::string text;
  friend bool operator==(const InterventionMessage&, const InterventionMessage&) = default;
};
// A gentle nudge.
struct InterventionNudge {
  std::string text;
  friend bool operator==(const InterventionNudge&, const InterventionNudge&) = default;
};
// The screen is covered; the person may dismiss the cover.
struct InterventionCover {
  std::string text;
  friend bool operator==(const InterventionCover&, const InterventionCover&) = default;
};
// The screen stays covered until `until_ms` (Unix epoch milliseconds).
struct InterventionLock {
  std::string text;
  int64_t until_ms = 0;
  friend bool operator==(const InterventionLock&, const InterventionLock&) = default;
};
// The screen is held covered because the app cannot judge it; `reason` says why.
struct InterventionHold {
  std::string reason;
  friend bool operator==(const InterventionHold&, const InterventionHold&) = default;
};

using Intervention = std::variant<InterventionMessage, InterventionNudge, InterventionCover, InterventionLock,
                                  InterventionHold>;

constexpr auto json_record(base::json::Tag<InterventionMessage>) {
  using namespace base::json;
  return record<InterventionMessage>("InterventionMessage", required("text", &InterventionMessage::text));
}
constexpr auto json_record(base::json::Tag<InterventionNudge>) {
  using namespace base::json;
  return record<InterventionNudge>("InterventionNudge", required("text", &InterventionNudge::text));
}
constexpr auto json_record(base::json::Tag<InterventionCover>) {
  using namespace base::json;
  return record<InterventionCover>("InterventionCover", required("text", &InterventionCover::text));
}
constexpr auto json_record(base::json::Tag<InterventionLock>) {
  using namespace base::json;
  return record<InterventionLock>("InterventionLock", required("text", &InterventionLock::text),
                                  required("until_ms", &InterventionLock::until_ms));
}
constexpr auto json_record(base::json::Tag<InterventionHold>) {
  using namespace base::json;
  return record<InterventionHold>("InterventionHold", required("reason", &InterventionHold::reason));
}
constexpr auto json_tagged(base::json::Tag<Intervention>) {
  using namespace base::json;
  return tagged<Intervention>("Intervention", kind<InterventionMessage>("message"),
                              kind<InterventionNudge>("nudge"), kind<InterventionCover>("cover"),
                              kind<InterventionLock>("lock"), kind<InterventionHold>("hold"));
}

// The intervention's JSON object value. Cannot fail.
base::json::Value intervention_to_value(const Intervention& intervention);

}  // namespace selk::vantle
