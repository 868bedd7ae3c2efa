#include "vantle/records/protection_report.h"

#include <string_view>

namespace selk::vantle {
namespace {

std::string_view applied_debug_name(Applied state) {
  switch (state) {
    case Applied::kOn:
      return "On";
    case Applied::kOff:
      return "Off";
    case Applied::kUnsupported:
      return "Unsupported";
    case Applied::kNeedsSetup:
      return "NeedsSetup";
    case Applied::kFailed:
      return "Failed";
  }
  return "On";
}

std::string_view tier_debug_name(EnforcementTier tier) {
  switch (tier) {
    case EnforcementTier::kEnforce:
      return "Enforce";
    case EnforcementTier::kShield:
      return "Shield";
    case EnforcementTier::kReportOnly:
      return "ReportOnly";
  }
  return "Enforce";
}

std::string_view level_debug_name(ProtectionLevel level) {
  switch (level) {
    case ProtectionLevel::kStandard:
      return "Standard";
    case ProtectionLevel::kStrict:
      return "Strict";
    case ProtectionLevel::kLockdown:
      return "Lockdown";
  }
  return "Standard";
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace

base::json::Value applied_item_to_value(const AppliedItem& item) { return base::json::to_value(item); }

base::json::Value protection_report_to_value(const ProtectionReport& report) { return base::json::to_value(report); }

base::json::Value protection_report_to_value(const std::optional<ProtectionReport>& report) {
  return report ? protection_report_to_value(*report) : base::json::Value();
}

base::json::Value protector_status_to_value(const ProtectorStatus& status) { return base::json::to_value(status); }

std::string debug_text(const AppliedItem& item) {
  std::string out = "AppliedItem { id: ";
  append_quoted(out, item.id);
  out += ", state: ";
  out += applied_debug_name(item.state);
  out += ", detail: ";
  append_quoted(out, item.detail);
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
  append_quoted(out, status.kind);
  out += ", version: ";
  append_quoted(out, status.version);
  out += ", tier: ";
  if (status.tier) {
    out += "Some(";
    out += tier_debug_name(*status.tier);
    out += ")";
  } else {
    out += "None";
  }
  out += ", policy_version: " + std::to_string(status.policy_version);
  out += ", level: ";
  out += level_debug_name(status.level);
  out += ", needs: [";
  for (size_t i = 0; i < status.needs.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted(out, status.needs[i]);
  }
  out += "] }";
  return out;
}

}  // namespace selk::vantle
