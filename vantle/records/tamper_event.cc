#include "vantle/records/tamper_event.h"

#include "base/utf8.h"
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

base::json::Value tamper_events_to_convex_args(const std::vector<TamperEvent>& events) {
  namespace json = base::json;
  json::Array items;
  items.reserve(events.size());
  for (const TamperEvent& e : events) {
    json::Object item;
    item.set("kind", std::string(json::enum_text(e.kind)));
    item.set("atMs", e.at_ms);
    item.set("detail", std::string(base::first_chars(e.detail, kTamperDetailChars)));
    item.set("repaired", e.repaired);
    items.push_back(json::Value(std::move(item)));
  }
  return json::Value(std::move(items));
}

}  // namespace selk::vantle
