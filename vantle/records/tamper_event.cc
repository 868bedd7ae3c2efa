#include "vantle/records/tamper_event.h"

#include "vantle/records/debug_text.h"

namespace selk::vantle {

std::string debug_text(const TamperEvent& event) {
  std::string out = "TamperEvent { kind: ";
  out += debug_name(event.kind);
  out += ", at_ms: " + std::to_string(event.at_ms);
  out += ", detail: ";
  append_debug_quoted(out, event.detail);
  out += ", repaired: ";
  out += event.repaired ? "true" : "false";
  out += " }";
  return out;
}

}  // namespace selk::vantle
