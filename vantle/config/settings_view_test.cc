#include "vantle/config/settings_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "base/codec.h"
#include "vantle/config/governed_settings.h"
#include "vantle/config/vantle_config.h"

namespace selk::vantle {
namespace {

using base::json::Value;

const char* const kKeys[] = {"a11y_live",
                             "a11y_text",
                             "access",
                             "allow_message",
                             "battery_saver",
                             "cadence",
                             "capture_keystrokes",
                             "cloud_policy",
                             "data_collection",
                             "decider",
                             "governance",
                             "has_password",
                             "has_sentence",
                             "intention",
                             "judge_configured",
                             "ladder",
                             "llm",
                             "llm_mode",
                             "protection",
                             "seat",
                             "settings_hash",
                             "setup_complete",
                             "sites",
                             "strictness",
                             "version"};

TEST(SettingsViewTest, NewRecord) {
  Value v = vantle_config_view(VantleConfig{});
  std::vector<std::string> keys;
  for (const auto& m : v.as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, std::vector<std::string>(std::begin(kKeys), std::end(kKeys)));
  EXPECT_EQ(
      base::json::to_compact_text(*v.find("decider")),
      R"({"api_key":"","configured":false,"endpoint":"","has_api_key":false,"model":"sorvane-1.1-decision",)"
      R"("provider":"sorvane","relayed":false,"send_screenshot":true})");
  for (const char* key : {"llm", "cloud_policy", "seat"}) EXPECT_TRUE(v.find(key)->is_null()) << key;
  EXPECT_EQ(*v.find("has_password"), Value(false));
  EXPECT_EQ(*v.find("has_sentence"), Value(false));
  EXPECT_EQ(*v.find("governance"), Value("self"));
  EXPECT_EQ(*v.find("judge_configured"), Value(false));
  EXPECT_EQ(*v.find("version"), Value(1));
  EXPECT_EQ(*v.find("strictness"), Value("firm"));
  EXPECT_EQ(*v.find("llm_mode"), Value("off"));
  EXPECT_EQ(*v.find("data_collection"), Value("interventions"));
  EXPECT_EQ(*v.find("settings_hash"),
            Value("be88a31189fe1ab4351e2c8afb733a6396f344b2413736a62787468f73e7aa83"));
  EXPECT_EQ(*v.find("cadence"), base::json::to_value(Cadence{}));
  EXPECT_EQ(*v.find("protection"), base::json::to_value(ProtectionPolicy{}));
}

SeatConfig seat(const char* token) { return SeatConfig{"https://h.example", "seat-1", token, "Home"}; }

struct Derived {
  const char* name;
  std::function<void(VantleConfig&)> edit;
  const char* pointer;  // JSON pointer into the view
  Value want;
};

void PrintTo(const Derived& d, std::ostream* os) { *os << d.name; }

class SettingsViewDerivedTest : public ::testing::TestWithParam<Derived> {};

TEST_P(SettingsViewDerivedTest, Answers) {
  VantleConfig c;
  GetParam().edit(c);
  Value v = vantle_config_view(c);
  const Value* got = v.pointer(GetParam().pointer);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(*got, GetParam().want);
}

void local(VantleConfig& c) { c.decider.provider = DeciderProvider::kLocal; }
void paired_local(VantleConfig& c, bool delivered) {
  local(c);
  c.seat = seat("tok");
  c.cloud_policy = CloudPolicyMeta{};
  c.cloud_policy->decider_delivered = delivered;
}
void unsure_llm(VantleConfig& c) {
  c.llm_mode = LlmMode::kUnsure;
  c.llm = ByokConfig{.provider = "openai", .model = "gpt-4o-mini", .api_key = "k"};
}

const Derived kDerived[] = {
    {"blank_key", [](VantleConfig& c) { c.decider.api_key = "   "; }, "/decider/has_api_key", false},
    {"blank_key_hidden", [](VantleConfig& c) { c.decider.api_key = "   "; }, "/decider/api_key", ""},
    {"key", [](VantleConfig& c) { c.decider.api_key = "k"; }, "/decider/has_api_key", true},
    {"key_hidden", [](VantleConfig& c) { c.decider.api_key = "k"; }, "/decider/api_key", ""},
    {"local_configured", local, "/decider/configured", true},
    {"local_not_relayed", local, "/decider/relayed", false},
    {"local_judge", local, "/judge_configured", true},
    {"openrouter_default_model",
     [](VantleConfig& c) {
       c.decider.provider = DeciderProvider::kOpenrouter;
       c.decider.model = "";
     },
     "/decider/model", "liquid/d1-ultra"},
    {"retired_model", [](VantleConfig& c) { c.decider.model = "sorvane-1.1-decide"; }, "/decider/model",
     "sorvane-1.1-decision"},
    {"tokenless_seat_unpaired", [](VantleConfig& c) { c.seat = seat(""); }, "/seat/paired", false},
    {"tokenless_seat_self", [](VantleConfig& c) { c.seat = seat(""); }, "/governance", "self"},
    {"tokenless_seat_configured", [](VantleConfig& c) { c.seat = seat(""); }, "/decider/configured", true},
    {"tokenless_seat_relayed", [](VantleConfig& c) { c.seat = seat(""); }, "/decider/relayed", true},
    {"paired", [](VantleConfig& c) { c.seat = seat("tok"); }, "/seat/paired", true},
    {"paired_cloud", [](VantleConfig& c) { c.seat = seat("tok"); }, "/governance", "cloud"},
    {"paired_local_delivered", [](VantleConfig& c) { paired_local(c, true); }, "/decider/relayed", false},
    {"paired_local_not_delivered", [](VantleConfig& c) { paired_local(c, false); }, "/decider/relayed", true},
    {"unsure_llm_decider_unconfigured", unsure_llm, "/decider/configured", false},
    {"unsure_llm_judge", unsure_llm, "/judge_configured", true},
    {"llm_off_judge",
     [](VantleConfig& c) {
       unsure_llm(c);
       c.llm_mode = LlmMode::kOff;
     },
     "/judge_configured", false},
    {"llm_key_hidden", unsure_llm, "/llm/api_key", ""},
    {"llm_has_key", unsure_llm, "/llm/has_api_key", true},
    {"llm_blank_key",
     [](VantleConfig& c) {
       unsure_llm(c);
       c.llm->api_key = " \t";
     },
     "/llm/has_api_key", false},
    {"llm_other_keys", unsure_llm, "/llm/model", "gpt-4o-mini"},
    {"password_flag",
     [](VantleConfig& c) {
       c.password = PasswordRecord{"s", "h"};
     },
     "/has_password", true},
    {"sentence_flag",
     [](VantleConfig& c) {
       c.sentence = PasswordRecord{"s", "h"};
     },
     "/has_sentence", true},
};

INSTANTIATE_TEST_SUITE_P(Rows, SettingsViewDerivedTest, ::testing::ValuesIn(kDerived),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsViewTest, NeverHoldsASecret) {
  VantleConfig c;
  c.decider.api_key = "secret-decider-key";
  c.llm_mode = LlmMode::kUnsure;
  c.llm = ByokConfig{.provider = "openai", .model = "gpt", .api_key = "secret-llm-key"};
  c.password = PasswordRecord{"c2VjcmV0LXB3LXNhbHQ=", "c2VjcmV0LXB3LWhhc2g="};
  c.sentence = PasswordRecord{"c2VjcmV0LXNlbnQtc2FsdA==", "c2VjcmV0LXNlbnQtaGFzaA=="};
  c.sentence_text = "secret pass sentence";
  c.seat = SeatConfig{"https://h.example", "seat-1", "secret-device-token", "Home"};
  c.cloud_policy = CloudPolicyMeta{};
  std::string text = base::json::to_pretty_text(vantle_config_view(c));
  for (const std::string& secret :
       {c.decider.api_key, c.llm->api_key, c.password->salt_b64, c.password->hash_b64, c.sentence->salt_b64,
        c.sentence->hash_b64, *c.sentence_text, c.seat->device_token}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(text.find("device_token"), std::string::npos);
  EXPECT_EQ(text.find("sentence_text"), std::string::npos);
  EXPECT_EQ(*vantle_config_view(c).find("settings_hash"),
            Value(governed_settings_hash(GovernedSettings::from_config(c))));
}

}  // namespace
}  // namespace selk::vantle
