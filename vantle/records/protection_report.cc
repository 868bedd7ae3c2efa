#include "vantle/records/protection_report.h"

#include <string_view>

#include "vantle/records/debug_text.h"

namespace selk::vantle {
base::json::Value applied_item_to_value(const AppliedItem& item) { return base::json::to_value(item); }

base::json::Value protection_report_to_value(const ProtectionReport& report) {
  return base::json::to_value(report);
}

base::json::Value protection_report_to_value(const std::optional<ProtectionReport>& report) {
  return report ? protection_report_to_value(*report) : base::json::Value();
}

base::json::Value protector_status_to_value(const ProtectorStatus& status) {
  return base::json::to_value(status);
}

std::string debug_text(const AppliedItem& item) {
  std::string out = "AppliedItem { id: ";
  append_debug_quoted(out, item.id);
  out += ", state: ";
  out += debug_name(item.state);
  out += ", detail: ";
  append_debug_quoted(out, item.detail);
  out += " }";
  return out;
}

std::string debug_text(const ProtectionReport& report) {
  std::string out = "ProtectionReport { version: " + std::to_string(report.version) + ", items: [";
  for (size_t i = 0; i < report.items.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_text(report.items[i]);
  }
  out += "] }";
  return out;
}

std::string debug_text(const ProtectorStatus& status) {
  std::string out = "ProtectorStatus { present: ";
  out += status.present ? "true" : "false";
  out += ", kind: ";
  append_debug_quoted(out, status.kind);
  out += ", version: ";
  append_debug_quoted(out, status.version);
  out += ", tier: ";
  if (status.tier) {
    out += "Some(";
    out += debug_name(*status.tier);
    out += ")";
  } else {
    out += "None";
  }
  out += ", policy_version: " + std::to_string(status.policy_version);
  out += ", level: ";
  out += debug_name(status.level);
  out += ", needs: ";
  append_debug_texts(out, status.needs);
  out += " }";
  return out;
}

}  // namespace selk::vantle
