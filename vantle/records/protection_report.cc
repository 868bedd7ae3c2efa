#include "vantle/records/protection_report.h"

#include <string_view>

namespace selk::vantle {
namespace {

// The diagnostic words: word tables of their own beside the JSON ones.
constexpr auto kAppliedDebug = base::json::enumeration<Applied>({{Applied::kOn, "On"},
                                                                 {Applied::kOff, "Off"},
                                                                 {Applied::kUnsupported, "Unsupported"},
                                                                 {Applied::kNeedsSetup, "NeedsSetup"},
                                                                 {Applied::kFailed, "Failed"}});
constexpr auto kTierDebug = base::json::enumeration<EnforcementTier>({{EnforcementTier::kEnforce, "Enforce"},
                                                                      {EnforcementTier::kShield, "Shield"},
                                                                      {EnforcementTier::kReportOnly, "ReportOnly"}});
constexpr auto kLevelDebug = base::json::enumeration<ProtectionLevel>({{ProtectionLevel::kStandard, "Standard"},
                                                                       {ProtectionLevel::kStrict, "Strict"},
                                                                       {ProtectionLevel::kLockdown, "Lockdown"}});

std::string_view applied_debug_name(Applied state) { return base::json::enum_text(kAppliedDebug, state); }
std::string_view tier_debug_name(EnforcementTier tier) { return base::json::enum_text(kTierDebug, tier); }
std::string_view level_debug_name(ProtectionLevel level) { return base::json::enum_text(kLevelDebug, level); }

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
