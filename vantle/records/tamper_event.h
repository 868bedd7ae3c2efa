// One attempt to get round the protections, or one repair of something that was undone, as the
// guardian records it and the app receives it. Both programs use this one record.
//
// JSON: `kind` (its word), `at_ms`, `detail` (left out when empty) and `repaired`; a missing
// `repaired` reads false, a missing `detail` empty; a null `detail` is refused. Plain value; any
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/codec.h"
#include "vantle/records/tamper_kind.h"

namespace selk::vantle {

struct TamperEvent {
  TamperKind kind = TamperKind::kOther;
  uint64_t at_ms = 0;  // when the producer noticed it, Unix epoch milliseconds
  std::string detail;  // for people; empty is left out of the JSON
  bool repaired = false;

  friend bool operator==(const TamperEvent&, const TamperEvent&) = default;
};

constexpr auto json_record(base::json::Tag<TamperEvent>) {
  namespace json = base::json;
  return json::record<TamperEvent>(
      "TamperEvent", json::required("kind", &TamperEvent::kind), json::required("at_ms", &TamperEvent::at_ms),
      json::omit_empty("detail", &TamperEvent::detail), json::defaulted("repaired", &TamperEvent::repaired));
}

}  // namespace selk::vantle
