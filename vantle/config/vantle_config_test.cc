#include "vantle/config/vantle_config.h"

#include <gtest/gtest.h>

#include <optional>

namespace selk::vantle {
namespace {

TEST(VantleConfigTest, NewRecord) {
  VantleConfig c;
  EXPECT_EQ(c.version, 1u);
  EXPECT_FALSE(c.setup_complete);
  EXPECT_EQ(c.strictness, Firmness::kFirm);
  EXPECT_EQ(c.decider.provider, inference::DeciderProvider::kSorvane);
  EXPECT_EQ(c.decider.model, "sorvane-1.1-decision");
  EXPECT_TRUE(c.decider.endpoint.empty() && c.decider.api_key.empty());
  EXPECT_TRUE(c.decider.send_screenshot);
  EXPECT_FALSE(c.llm.has_value());
  EXPECT_EQ(c.llm_mode, LlmMode::kOff);
  EXPECT_EQ(c.cadence.text_check_ms, 1000u);
  EXPECT_TRUE(c.cadence.screen_check);
  EXPECT_EQ(c.cadence.screen_check_secs, 5u);
  EXPECT_EQ(c.ladder.lock_base_secs, 30u);
  EXPECT_EQ(c.ladder.cooldown_secs, 5u);
  EXPECT_TRUE(c.allow_message);
  EXPECT_FALSE(c.capture_keystrokes);
  EXPECT_TRUE(c.sites.enabled);
  EXPECT_EQ(c.sites.block_categories, std::vector<std::string>{"adult"});
  // The policy's own defaults are its test's; here only that the record starts from them.
  EXPECT_EQ(c.protection.level, ProtectionLevel::kStandard);
  EXPECT_EQ(c.protection.version, 0u);
  EXPECT_FALSE(c.protection.dns.enabled);
  EXPECT_TRUE(c.protection.hardening.block_uninstall);
  EXPECT_EQ(c.protection.blind_grace_secs, 18u);
  EXPECT_EQ(c.data_collection, DataCollection::kInterventions);
  EXPECT_TRUE(c.a11y_text && c.a11y_live);
  EXPECT_FALSE(c.battery_saver);
  EXPECT_TRUE(c.access.password_enabled);
  EXPECT_FALSE(c.access.sentence_enabled || c.access.delayed_enabled || c.access.scheduled_enabled);
  EXPECT_EQ(c.access.delay_mins, 120u);
  EXPECT_EQ(c.access.window_mins, 5u);
  EXPECT_FALSE(c.password || c.sentence || c.sentence_text || c.seat || c.cloud_policy);
}

TEST(VantleConfigTest, ParseDataCollection) {
  struct Case {
    const char* text;
    std::optional<DataCollection> want;
  } cases[] = {
      {" SCREENSHOTS ", DataCollection::kScreenshots},
      {"Observations", DataCollection::kObservations},
      {"interventions", DataCollection::kInterventions},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"screenshot", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_data_collection(c.text), c.want) << c.text;
}

SeatConfig seat(const char* id, const char* token, const char* url = "https://h.example") {
  return SeatConfig{url, id, token, "Home"};
}

TEST(VantleConfigTest, IsPaired) {
  VantleConfig c;
  EXPECT_FALSE(c.is_paired());
  c.seat = seat("   ", "tok");
  EXPECT_FALSE(c.is_paired());
  c.seat = seat("s1", "");
  EXPECT_FALSE(c.is_paired());
  c.seat = seat("s1", "tok", "");
  EXPECT_TRUE(c.is_paired());
}

ByokConfig complete_llm() {
  ByokConfig b;
  b.provider = "openai";
  b.model = "gpt-4o-mini";
  b.api_key = "sk";
  return b;
}

TEST(VantleConfigTest, ActiveLlm) {
  VantleConfig c;
  c.llm = complete_llm();
  c.llm_mode = LlmMode::kUnsure;
  EXPECT_EQ(c.active_llm(), &*c.llm);
  c.seat = seat("s1", "tok");
  EXPECT_EQ(c.active_llm(), nullptr);
  c.seat.reset();
  c.llm_mode = LlmMode::kOff;
  EXPECT_EQ(c.active_llm(), nullptr);
  c.llm_mode = LlmMode::kUnsure;
  c.decider.provider = DeciderProvider::kLocal;
  EXPECT_EQ(c.active_llm(), nullptr);
  c.decider.provider = DeciderProvider::kSorvane;
  c.llm->api_key = std::string(" ");
  EXPECT_EQ(c.active_llm(), nullptr);
}

TEST(VantleConfigTest, DeciderReady) {
  VantleConfig c;
  EXPECT_FALSE(c.decider_ready());  // sorvane without a key
  c.decider.api_key = std::string("k");
  EXPECT_TRUE(c.decider_ready());
  c.decider.provider = DeciderProvider::kSelk;
  EXPECT_FALSE(c.decider_ready());
  c.seat = seat("s1", "tok");
  EXPECT_TRUE(c.decider_ready());
  c.seat.reset();
  c.decider.provider = DeciderProvider::kLocal;
  c.decider.api_key.clear();
  EXPECT_TRUE(c.decider_ready());
}

TEST(VantleConfigTest, UsesNuvelModel) {
  VantleConfig c;
  c.decider.provider = DeciderProvider::kLocal;
  c.decider.model = std::string("nuvel-1.5-2b");
  EXPECT_TRUE(c.uses_nuvel_model());
  c.seat = seat("s1", "tok");
  EXPECT_FALSE(c.uses_nuvel_model());
  c.cloud_policy = CloudPolicyMeta{};
  EXPECT_FALSE(c.uses_nuvel_model());
  c.cloud_policy->decider_delivered = true;
  EXPECT_TRUE(c.uses_nuvel_model());
  for (const char* other : {"NUVEL-1.5-2B", " nuvel-1.5-2b", "nuvel-1.5-9b"}) {
    c.decider.model = std::string(other);
    EXPECT_FALSE(c.uses_nuvel_model()) << other;
  }
  c.decider.model = std::string("nuvel-1.5-0.8b");
  EXPECT_TRUE(c.uses_nuvel_model());
  c.decider.provider = DeciderProvider::kSorvane;
  EXPECT_FALSE(c.uses_nuvel_model());
}

VantleConfig paired_with_policy() {
  VantleConfig config;
  config.seat = SeatConfig{"https://garden.example", "seat-1", "token-1", "Garden"};
  config.cloud_policy = CloudPolicyMeta{};
  config.intention = "household intention";
  return config;
}

// A revocation drops the seat and the household's keys; the household's settings stay.
TEST(ForgetHouseholdTest, DropsTheSeatAndTheHouseholdsKeysAndKeepsItsSettings) {
  struct Case {
    const char* name;
    inference::DeciderProvider provider;
    bool decider_key_from_cloud;
    bool llm_key_from_cloud;
    bool with_llm;
  };
  const Case cases[] = {
      {"selk decider with a delivered key", inference::DeciderProvider::kSelk, true, false, false},
      {"own sorvane key", inference::DeciderProvider::kSorvane, false, false, true},
      {"delivered keys for both", inference::DeciderProvider::kCustom, true, true, true},
  };
  for (const Case& c : cases) {
    VantleConfig config = paired_with_policy();
    config.decider.provider = c.provider;
    config.decider.model = "their-model";
    config.decider.endpoint = "https://decide.example";
    config.decider.api_key = "decider-key";
    config.decider.send_screenshot = false;
    config.cloud_policy->decider_key_from_cloud = c.decider_key_from_cloud;
    config.cloud_policy->llm_key_from_cloud = c.llm_key_from_cloud;
    if (c.with_llm) config.llm = inference::ByokConfig{"openai", "gpt-4o-mini", "llm-key"};

    config.forget_household();
    EXPECT_FALSE(config.seat.has_value()) << c.name;
    EXPECT_FALSE(config.cloud_policy.has_value()) << c.name;
    EXPECT_EQ(config.intention, "household intention") << c.name;
    EXPECT_FALSE(config.decider.send_screenshot) << c.name;
    if (c.provider == inference::DeciderProvider::kSelk) {
      inference::DeciderConfig expected = inference::default_decider_config();
      expected.send_screenshot = false;
      EXPECT_EQ(config.decider, expected) << c.name;
    } else {
      EXPECT_EQ(config.decider.provider, c.provider) << c.name;
      EXPECT_EQ(config.decider.model, "their-model") << c.name;
      EXPECT_EQ(config.decider.api_key, c.decider_key_from_cloud ? "" : "decider-key") << c.name;
    }
    EXPECT_EQ(config.llm.has_value(), c.with_llm) << c.name;
    if (c.with_llm) {
      EXPECT_EQ(config.llm->api_key, c.llm_key_from_cloud ? "" : "llm-key") << c.name;
    }
  }
}

TEST(ForgetHouseholdTest, WithoutACloudPolicyNoKeyIsTouched) {
  VantleConfig config = paired_with_policy();
  config.cloud_policy.reset();
  config.decider.api_key = "own";
  config.forget_household();
  EXPECT_EQ(config.decider.api_key, "own");
  EXPECT_FALSE(config.seat.has_value());
}

}  // namespace
}  // namespace selk::vantle
