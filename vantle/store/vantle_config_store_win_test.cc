#include <gtest/gtest.h>

#include "base/files.h"
#include "base/testing/temp_dir.h"
#include "vantle/store/vantle_config_store.h"

namespace selk::vantle {
namespace {

// The user's own data protection (CryptProtectData) seals the secrets in the file and opens them
// again in a fresh store.
TEST(StoreWinTest, SecretsRoundTripThroughTheUsersDataProtection) {
  base::testing::TempDir dir;
  std::string path = dir.file("vantle.json");
  VantleConfig c;
  c.decider.api_key = "decider-key-1111";
  c.seat = SeatConfig{"https://h.example", "seat-1", "device-token-3333", "Home"};
  ASSERT_TRUE(VantleConfigStore(path).save(c).ok());
  std::string text = base::read_file(path).value();
  EXPECT_EQ(text.find("decider-key-1111"), std::string::npos);
  EXPECT_EQ(text.find("device-token-3333"), std::string::npos);
  VantleConfigStore fresh(path);
  EXPECT_EQ(fresh.load(), c);
  EXPECT_FALSE(fresh.load_error().has_value());
}

}  // namespace
}  // namespace selk::vantle
