#include "vantle/records/gate_state.h"

#include "vantle/records/debug_text.h"

namespace selk::vantle {

std::string debug_text(const GateState& state) {
  std::string out = "GateState { methods: ";
  append_debug_texts(out, state.methods);
  out += ", open_until_ms: ";
  append_debug_optional(out, state.open_until_ms);
  out += ", delay_ready_ms: ";
  append_debug_optional(out, state.delay_ready_ms);
  out += ", locked_out_until_ms: ";
  append_debug_optional(out, state.locked_out_until_ms);
  out += ", cloud_governed: ";
  out += state.cloud_governed ? "true" : "false";
  out += " }";
  return out;
}

}  // namespace selk::vantle
