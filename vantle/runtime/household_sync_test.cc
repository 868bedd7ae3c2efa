#include "vantle/runtime/household_sync.h"

#include <gtest/gtest.h>

#include "vantle/store/household_policy.h"

namespace selk::vantle {
namespace {

namespace json = base::json;

VantleConfig paired(std::optional<uint64_t> applied_version) {
  VantleConfig config;
  config.seat = SeatConfig{"https://garden.example", "seat-1", "token-1", "Garden"};
  if (applied_version) {
    config.cloud_policy = CloudPolicyMeta{};
    config.cloud_policy->version = *applied_version;
  }
  return config;
}

// The document's version as the sync reads it, and whether it is put in force over what was applied.
TEST(HouseholdSyncTest, APolicyIsAppliedUnlessItsVersionIsTheOneInForce) {
  struct Case {
    const char* document;
    std::optional<uint64_t> applied;
    uint64_t version;
    bool due;
  };
  const Case cases[] = {
      {R"({"policyVersion":7})", 7, 7, false},
      {R"({"policyVersion":7})", 6, 7, true},
      {R"({"policyVersion":7.9})", 7, 7, false},
      {R"({"policyVersion":-3})", 0, 0, true},
      {R"({"policyVersion":-3})", 5, 0, true},
      {R"({"policyVersion":"7"})", 7, 0, true},
      {R"({})", 3, 0, true},
      {R"({"policyVersion":1e30})", 7, UINT64_MAX, true},
      {R"({"policyVersion":7})", std::nullopt, 7, true},
  };
  for (const Case& c : cases) {
    const json::Value document = json::parse(c.document).value();
    const uint64_t version = household_policy_version(document);
    EXPECT_EQ(version, c.version) << c.document;
    EXPECT_EQ(household_policy_due(paired(c.applied), version), c.due) << c.document;
  }
}

TEST(HouseholdSyncTest, TamperResistanceNeedsAProtectionThatIsOn) {
  struct Case {
    const char* name;
    std::optional<ProtectionReport> report;
    bool resists;
  };
  const Case cases[] = {
      {"no report", std::nullopt, false},
      {"no protector: no items", ProtectionReport{3, {}}, false},
      {"the guardian failed", ProtectionReport{3, {{"guardian", Applied::kFailed, "no answer"}}}, false},
      {"nothing on", ProtectionReport{3, {{"dns", Applied::kOff, ""}, {"fw", Applied::kUnsupported, ""}}},
       false},
      {"one item on", ProtectionReport{3, {{"dns", Applied::kFailed, ""}, {"fw", Applied::kOn, ""}}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(tamper_resistance(c.report), c.resists) << c.name;
}

TEST(HouseholdSyncTest, TheHeartbeatCarriesTheFactsAndTheSettingsState) {
  HeartbeatFacts facts;
  facts.running = true;
  facts.judge_ready = true;
  facts.tamper_resistance = true;
  facts.app_version = "0.1.0";
  VantleConfig config = paired(std::nullopt);
  config.llm_mode = LlmMode::kUnsure;
  const json::Value args = heartbeat_args(SeatCredential{"u", "seat-1", "token-1"}, config, facts);
  EXPECT_EQ(args.find("seatId")->as_string(), "seat-1");
  EXPECT_EQ(args.find("deviceToken")->as_string(), "token-1");
  EXPECT_EQ(args.find("platform")->as_string(), "windows");
  const json::Value& status = *args.find("status");
  EXPECT_TRUE(status.find("policyVersion")->is_null());
  EXPECT_TRUE(status.find("running")->as_bool());
  EXPECT_FALSE(status.find("paused")->as_bool());
  EXPECT_TRUE(status.find("judgeReady")->as_bool());
  EXPECT_TRUE(status.find("tamperResistance")->as_bool());
  EXPECT_EQ(status.find("protectionLevel")->as_string(), "standard");
  EXPECT_EQ(status.find("llmMode")->as_string(), "unsure");
  EXPECT_EQ(status.find("appVersion")->as_string(), "0.1.0");
  EXPECT_EQ(status.find("settingsHash")->as_string().size(), 64u);
  EXPECT_TRUE(status.find("permissions")->is_array());

  config.cloud_policy = CloudPolicyMeta{};
  config.cloud_policy->version = 7;
  const json::Value later = heartbeat_args(SeatCredential{"u", "seat-1", "token-1"}, config, facts);
  EXPECT_EQ(later.find("status")->find("policyVersion")->as_uint(), 7u);
}

TEST(HouseholdSyncTest, TheCloudStatusNamesTheSeatAndTheLastOutcome) {
  EXPECT_EQ(json::to_compact_text(cloud_status_value(VantleConfig{}, SeatSyncStatus{})),
            R"({"garden_name":null,"last_error":null,"last_sync_ms":null,"paired":false,"policy":null,)"
            R"("revoked_at_ms":null,"seat_id":null})");
  VantleConfig config = paired(2);
  const json::Value status = cloud_status_value(config, SeatSyncStatus{10, 5, "heartbeat: HTTP 500: "});
  EXPECT_TRUE(status.find("paired")->as_bool());
  EXPECT_EQ(status.find("garden_name")->as_string(), "Garden");
  EXPECT_EQ(status.find("seat_id")->as_string(), "seat-1");
  EXPECT_EQ(status.find("policy")->find("version")->as_uint(), 2u);
  EXPECT_EQ(status.find("last_sync_ms")->as_uint(), 10u);
  EXPECT_EQ(status.find("revoked_at_ms")->as_uint(), 5u);
  EXPECT_EQ(status.find("last_error")->as_string(), "heartbeat: HTTP 500: ");
}

}  // namespace
}  // namespace selk::vantle
