#include <gtest/gtest.h>

#include "base/os/data_protection.h"

namespace selk::base {
namespace {

TEST(DataProtectionWinTest, UserProtectionRoundTrips) {
  const DataProtection& protection = user_data_protection();
  for (const std::string& plain :
       {std::string(), std::string("sk-secret-key"), std::string("\0\x01\xff", 3)}) {
    Result<std::string> sealed = protection.protect(plain);
    ASSERT_TRUE(sealed.ok()) << sealed.error().message();
    if (!plain.empty()) {
      EXPECT_EQ(sealed->find(plain), std::string::npos);
    }
    Result<std::string> back = protection.unprotect(*sealed);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, plain);
  }
}

TEST(DataProtectionWinTest, RefusesAlteredOrForeignBytes) {
  const DataProtection& protection = user_data_protection();
  std::string sealed = protection.protect("device-token").value();
  std::string altered = sealed;
  altered[altered.size() - 5] = static_cast<char>(altered[altered.size() - 5] ^ 1);
  EXPECT_FALSE(protection.unprotect(altered).ok());
  EXPECT_FALSE(protection.unprotect("not a protected blob").ok());
  EXPECT_FALSE(protection.unprotect("").ok());
}

}  // namespace
}  // namespace selk::base
