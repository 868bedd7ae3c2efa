// The protector's records that cross the pipe: the report of an applied protection policy, one
// protection's state in it, and what the protector is and still needs.
//
// JSON forms (values: keys in bytewise order; text written directly: keys in field order):
//   Applied           "on", "off", "unsupported", "needs_setup" or "failed"
//   AppliedItem       {detail, id, state}; `detail` left out when empty (in every written form)
//   ProtectionReport  {items, version}; items in the report's order
//   ProtectorStatus   {kind, level, needs, policy_version, present, tier, version}; `tier` null when
//                     absent, `level` its word, `needs` an array of texts
// Reading (from a value or straight from text): unknown keys skipped; `version` and `items` of a
// report, `id` and `state` of an item, and every key of a status but `tier` are required; a missing
// `detail` reads as empty and a null one is refused; a missing or null `tier` is absent; words are
// taken exactly as listed. A value that is not an object or array is refused naming "struct AppliedItem",
// "struct ProtectionReport" or "struct ProtectorStatus".
// Writing cannot fail. Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/codec.h"
#include "base/json.h"
#include "vantle/config/protection_policy.h"

namespace selk::vantle {

enum class Applied : uint8_t { kOn = 0, kOff = 1, kUnsupported = 2, kNeedsSetup = 3, kFailed = 4 };

// How firmly a component can act on the screen.
enum class EnforcementTier : uint8_t { kEnforce = 0, kShield = 1, kReportOnly = 2 };

struct AppliedItem {
  std::string id;
  Applied state = Applied::kOn;
  std::string detail;  // why the state is what it is; empty when there is nothing to say

  friend bool operator==(const AppliedItem&, const AppliedItem&) = default;
};

struct ProtectionReport {
  uint64_t version = 0;  // the version of the protection policy the report answers
  std::vector<AppliedItem> items;

  friend bool operator==(const ProtectionReport&, const ProtectionReport&) = default;
};

struct ProtectorStatus {
  bool present = false;
  std::string kind;
  std::string version;
  std::optional<EnforcementTier> tier;
  uint64_t policy_version = 0;
  ProtectionLevel level = ProtectionLevel::kStandard;
  std::vector<std::string> needs;

  friend bool operator==(const ProtectorStatus&, const ProtectorStatus&) = default;
};

base::json::Value applied_item_to_value(const AppliedItem& item);
base::json::Value protection_report_to_value(const ProtectionReport& report);
// The monitor status's form of the last report: null when there is none.
base::json::Value protection_report_to_value(const std::optional<ProtectionReport>& report);
base::json::Value protector_status_to_value(const ProtectorStatus& status);

// The diagnostic renderings that name the record, then each field with its name in field order;
// an `Applied` state reads On, Off, Unsupported, NeedsSetup or Failed, texts are quoted with `"`
// and `\` escaped. For example `AppliedItem { id: "dns", state: Failed, detail: "no adapter" }`.
std::string debug_text(const AppliedItem& item);
std::string debug_text(const ProtectionReport& report);
std::string debug_text(const ProtectorStatus& status);

constexpr auto json_enum(base::json::Tag<Applied>) {
  return base::json::enumeration<Applied>({{Applied::kOn, "on"},
                                           {Applied::kOff, "off"},
                                           {Applied::kUnsupported, "unsupported"},
                                           {Applied::kNeedsSetup, "needs_setup"},
                                           {Applied::kFailed, "failed"}});
}

constexpr auto json_enum(base::json::Tag<EnforcementTier>) {
  return base::json::enumeration<EnforcementTier>({{EnforcementTier::kEnforce, "enforce"},
                                                   {EnforcementTier::kShield, "shield"},
                                                   {EnforcementTier::kReportOnly, "report_only"}});
}

constexpr auto json_record(base::json::Tag<AppliedItem>) {
  using namespace base::json;
  return record<AppliedItem>("AppliedItem", required("id", &AppliedItem::id),
                             required("state", &AppliedItem::state),
                             omit_empty("detail", &AppliedItem::detail));
}

constexpr auto json_record(base::json::Tag<ProtectionReport>) {
  using namespace base::json;
  return record<ProtectionReport>("ProtectionReport", required("version", &ProtectionReport::version),
                                  required("items", &ProtectionReport::items));
}

constexpr auto json_record(base::json::Tag<ProtectorStatus>) {
  using namespace base::json;
  return record<ProtectorStatus>(
      "ProtectorStatus", required("present", &ProtectorStatus::present),
      required("kind", &ProtectorStatus::kind), required("version", &ProtectorStatus::version),
      optional_null("tier", &ProtectorStatus::tier),
      required("policy_version", &ProtectorStatus::policy_version),
      required("level", &ProtectorStatus::level), required("needs", &ProtectorStatus::needs));
}

}  // namespace selk::vantle
