#include "app/commands/household_commands.h"

#include <gtest/gtest.h>

#include "app/testing/command_fixture.h"
#include "base/codec.h"
#include "vantle/seat/testing/fake_household.h"

namespace selk::app {
namespace {

using base::json::Value;
using testing::CommandFixture;

struct Household : CommandFixture {
  explicit Household(std::optional<vantle::VantleConfig> stored = vantle::VantleConfig{})
      : CommandFixture(stored) {
    add_household_commands(bodies, context);
  }
};

TEST(HouseholdCommands, StatusOfUnpairedAndHalfPairedPcs) {
  vantle::VantleConfig blank_token;
  blank_token.seat = vantle::SeatConfig{"https://h.example", "seat-9", "  ", "Garden"};
  vantle::VantleConfig with_policy;
  with_policy.seat = vantle::SeatConfig{"https://h.example", "seat-9", "token", "Garden"};
  with_policy.cloud_policy = vantle::CloudPolicyMeta{};
  with_policy.cloud_policy->version = 4;
  with_policy.cloud_policy->allow_local_pause = true;
  struct Case {
    const char* name;
    vantle::VantleConfig stored;
    std::string expected;
  } cases[] = {
      {"unpaired",
       {},
       R"({"allow_local_pause":false,"garden_name":null,"last_error":null,"last_sync_ms":null,"paired":false,)"
       R"("policy_applied_at_ms":null,"policy_version":null,"profile_name":null,"revoked_at_ms":null,"seat_id":null})"},
      {"a blank token", blank_token,
       R"({"allow_local_pause":false,"garden_name":"Garden","last_error":null,"last_sync_ms":null,"paired":false,)"
       R"("policy_applied_at_ms":null,"policy_version":null,"profile_name":null,"revoked_at_ms":null,"seat_id":"seat-9"})"},
      {"a policy", with_policy,
       R"({"allow_local_pause":true,"garden_name":"Garden","last_error":null,"last_sync_ms":null,"paired":true,)"
       R"("policy_applied_at_ms":null,"policy_version":4,"profile_name":null,"revoked_at_ms":null,"seat_id":"seat-9"})"},
  };
  for (const Case& c : cases) {
    Household h(c.stored);
    EXPECT_EQ(base::json::to_compact_text(*h.call("cloud_status", {})), c.expected) << c.name;
  }
  Household unpaired;
  EXPECT_EQ(base::json::to_compact_text(*unpaired.call("cloud_sync_now", {})), R"({"paired":false})");
  EXPECT_EQ(unpaired.journal(), (std::vector<std::string>{"tray refresh"}));
  Household closed(std::nullopt);
  EXPECT_EQ(closed.call("cloud_sync_now", {}).error().message(), "the Vantle is not open yet");
  EXPECT_TRUE(closed.journal().empty());
}

TEST(HouseholdCommands, AFailedSyncStillRefreshesTheTrayAndShowsInTheStatus) {
  auto fake = std::move(vantle::testing::FakeHousehold::start()).value();
  vantle::VantleConfig paired;
  paired.seat = vantle::SeatConfig{fake->url(), "seat-1", "token-1", "Garden"};
  Household h(paired);
  fake->fail("seats:getPolicy", 1, "backend down");
  base::Result<Value> r = h.call("cloud_sync_now", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "policy fetch: backend down");
  EXPECT_EQ(h.journal(), (std::vector<std::string>{"tray refresh"}));
  EXPECT_EQ(h.call("cloud_status", {})->find("last_error")->as_string(), "policy fetch: backend down");
}

}  // namespace
}  // namespace selk::app
