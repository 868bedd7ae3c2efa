#include "vantle/records/tamper_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codec.h"

namespace selk::vantle {
namespace {

TEST(TamperKind, SixteenNamesInOrderRoundTrip) {
  const char* names[] = {"app_stopped",    "app_relaunched",    "guardian_stopped",  "permission_revoked",
                         "clock_changed",  "debugging_enabled", "safe_boot",         "boot_gap",
                         "dns_changed",    "network_bypass",    "uninstall_attempt", "admin_changed",
                         "files_modified", "overlay_defeated",  "hidden_screen",     "other"};
  for (int i = 0; i < 16; ++i) {
    TamperKind kind = static_cast<TamperKind>(i);
    base::json::Value v = tamper_kind_to_value(kind);
    ASSERT_TRUE(v.is_string());
    EXPECT_EQ(v.as_string(), names[i]);
    auto back = base::json::from_value<TamperKind>(v);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, kind);
    std::string quoted = "\"";
    quoted += names[i];
    quoted += '"';
    auto from_text = base::json::from_text<TamperKind>(quoted);
    ASSERT_TRUE(from_text.ok());
    EXPECT_EQ(*from_text, kind);
  }
  EXPECT_EQ(tamper_kind_to_value(TamperKind::kOther).as_string(), "other");
  EXPECT_EQ(static_cast<int>(TamperKind::kOther), 15);
}

TEST(TamperKind, RefusesOtherSpellings) {
  auto r = base::json::from_text<TamperKind>(R"("App_Stopped")");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(
      r.error().message(),
      "unknown variant `App_Stopped`, expected one of `app_stopped`, `app_relaunched`, `guardian_stopped`, "
      "`permission_revoked`, `clock_changed`, `debugging_enabled`, `safe_boot`, `boot_gap`, `dns_changed`, "
      "`network_bypass`, `uninstall_attempt`, `admin_changed`, `files_modified`, `overlay_defeated`, "
      "`hidden_screen`, `other` at line 1 column 1");
}

}  // namespace
}  // namespace selk::vantle
