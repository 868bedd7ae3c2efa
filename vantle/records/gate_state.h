// `GateState`: the summary of a gate that every gate answer of the guardian carries: the unlock
// methods on offer, when the open window ends, when a pending delayed-access request opens its
// window, when a lock-out ends, and whether a household governs the gate.
//
// JSON: the keys in the order below; an absent time is left out, not written as null, and a reader
// takes a missing time (or null) as absent. `methods` and `cloud_governed` are required and never
// null (every writer sends both; a state without them is not a state).
//
// Plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/codec.h"

namespace selk::vantle {

struct GateState {
  std::vector<std::string> methods;
  std::optional<int64_t> open_until_ms;        // Unix epoch milliseconds
  std::optional<int64_t> delay_ready_ms;       // when the delayed-access window opens
  std::optional<int64_t> locked_out_until_ms;  // when the lock-out ends
  bool cloud_governed = false;

  friend bool operator==(const GateState&, const GateState&) = default;
};

constexpr auto json_record(base::json::Tag<GateState>) {
  namespace json = base::json;
  return json::record<GateState>(
      "GateState", json::required("methods", &GateState::methods),
      json::optional_omitted("open_until_ms", &GateState::open_until_ms),
      json::optional_omitted("delay_ready_ms", &GateState::delay_ready_ms),
      json::optional_omitted("locked_out_until_ms", &GateState::locked_out_until_ms),
      json::required("cloud_governed", &GateState::cloud_governed));
}

// `GateState { methods: ["password"], open_until_ms: Some(5), delay_ready_ms: None, ... }`.
std::string debug_text(const GateState& state);

}  // namespace selk::vantle
