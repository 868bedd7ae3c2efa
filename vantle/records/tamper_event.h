// `TamperEvent`: one tampering event that the guardian recorded or repaired, as the pipe carries it
// (in the status answer's recent events and in pushed tamper messages) and as the guardian keeps it
// in its upload queue.
//
// JSON: `kind` (a TamperKind word), `at_ms` (signed 64-bit, Unix epoch milliseconds; a negative
// time is read), `detail` (left out when empty; a missing one reads as empty, a null one is
// refused), `repaired` (always written; missing reads as false). Unknown keys are skipped; a word
// outside TamperKind makes the event unreadable.
//
// Plain value; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/codec.h"
#include "base/json.h"
#include "vantle/records/tamper_kind.h"

namespace selk::vantle {

struct TamperEvent {
  TamperKind kind = TamperKind::kOther;
  int64_t at_ms = 0;   // when the producer noticed it, Unix epoch milliseconds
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

// Details leave for the household cut to this many characters.
inline constexpr size_t kTamperDetailChars = 300;

// Tamper events as the household backend takes them (the app's and the guardian's reports alike):
// [{"kind" (its word), "atMs", "detail" (its first 300 characters), "repaired"}], in order.
base::json::Value tamper_events_to_convex_args(const std::vector<TamperEvent>& events);

// `TamperEvent { kind: BootGap, at_ms: 5, detail: "x", repaired: false }`.
std::string debug_text(const TamperEvent& event);

}  // namespace selk::vantle
