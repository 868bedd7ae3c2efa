// The kind of a tamper event, in the fixed order whose position is the kind's number (0 to 15),
// and the names under which the app writes it (a JSON string, lower case with underscores).
// Reading takes exactly these names.
#pragma once

#include <cstdint>

#include "base/codec.h"
#include "base/json.h"

namespace selk::vantle {

enum class TamperKind : uint8_t {
  kAppStopped,
  kAppRelaunched,
  kGuardianStopped,
  kPermissionRevoked,
  kClockChanged,
  kDebuggingEnabled,
  kSafeBoot,
  kBootGap,
  kDnsChanged,
  kNetworkBypass,
  kUninstallAttempt,
  kAdminChanged,
  kFilesModified,
  kOverlayDefeated,
  kHiddenScreen,
  kOther,
};

constexpr auto json_enum(base::json::Tag<TamperKind>) {
  return base::json::enumeration<TamperKind>({
      {TamperKind::kAppStopped, "app_stopped"},
      {TamperKind::kAppRelaunched, "app_relaunched"},
      {TamperKind::kGuardianStopped, "guardian_stopped"},
      {TamperKind::kPermissionRevoked, "permission_revoked"},
      {TamperKind::kClockChanged, "clock_changed"},
      {TamperKind::kDebuggingEnabled, "debugging_enabled"},
      {TamperKind::kSafeBoot, "safe_boot"},
      {TamperKind::kBootGap, "boot_gap"},
      {TamperKind::kDnsChanged, "dns_changed"},
      {TamperKind::kNetworkBypass, "network_bypass"},
      {TamperKind::kUninstallAttempt, "uninstall_attempt"},
      {TamperKind::kAdminChanged, "admin_changed"},
      {TamperKind::kFilesModified, "files_modified"},
      {TamperKind::kOverlayDefeated, "overlay_defeated"},
      {TamperKind::kHiddenScreen, "hidden_screen"},
      {TamperKind::kOther, "other"},
  });
}

// The kind's name as a JSON string value. Cannot fail.
base::json::Value tamper_kind_to_value(TamperKind kind);

}  // namespace selk::vantle
