#include "vantle/store/config_patch.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/codec.h"
#include "vantle/config/vantle_config.h"
#include "vantle/store/testing/store_support.h"

namespace selk::vantle {
namespace {

namespace json = base::json;
using testing_support::StoreFixture;

ConfigPatch read_patch(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  auto p = config_patch_from_value(*v);
  EXPECT_TRUE(p.ok()) << text << ": " << p.error().message();
  return p.ok() ? *p : ConfigPatch{};
}

VantleConfig stored_settings() {
  VantleConfig c;
  c.intention = "focus";
  c.decider.provider = DeciderProvider::kSorvane;
  c.decider.endpoint = "https://api.example.com/v1";
  c.decider.api_key = " stored-decider-key ";
  c.llm = ByokConfig{"openai", "gpt", "stored-llm-key", "https://llm.example.com"};
  c.cadence = Cadence{250, false, 60};
  c.ladder = LadderSettings{100, 50};
  c.setup_complete = true;
  return c;
}

struct ApplyCase {
  const char* name;
  const char* patch;
  std::function<void(VantleConfig&)> expect;  // turns stored_settings() into the expected result
};
void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }

class PatchApply : public testing::TestWithParam<ApplyCase> {};

TEST_P(PatchApply, ChangesExactlyWhatThePatchHolds) {
  VantleConfig config = stored_settings();
  read_patch(GetParam().patch).apply_to(config);
  VantleConfig expected = stored_settings();
  GetParam().expect(expected);
  EXPECT_EQ(config, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Patches, PatchApply,
    testing::Values(
        ApplyCase{"Empty", "{}", [](VantleConfig&) {}},
        ApplyCase{"OnlyDevicePackage", R"({"device_package":"nuvel-1.5-2b"})", [](VantleConfig&) {}},
        ApplyCase{"SetupCompleteNullKeepsIt", R"({"setup_complete":null})", [](VantleConfig&) {}},
        ApplyCase{"IntentionTrimmed", "{\"intention\":\" \\t read more \\n\"}",
                  [](VantleConfig& c) { c.intention = "read more"; }},
        ApplyCase{"LaterOfTwoIntentions", R"({"intention":"first","intention":"second","theme":"dark"})",
                  [](VantleConfig& c) { c.intention = "second"; }},
        ApplyCase{"LlmNullRemoves", R"({"llm":null})", [](VantleConfig& c) { c.llm.reset(); }},
        ApplyCase{"CadenceTakesItsOwnDefaults", R"({"cadence":{"screen_check":false}})",
                  [](VantleConfig& c) {
                    c.cadence = Cadence{1000, false, 5};
                  }},
        ApplyCase{"LadderTakesItsOwnDefaults", R"({"ladder":{}})",
                  [](VantleConfig& c) {
                    c.ladder = LadderSettings{30, 5};
                  }},
        ApplyCase{"Switches",
                  R"({"a11y_text":false,"a11y_live":false,"battery_saver":true,"strictness":"strict",)"
                  R"("llm_mode":"unsure","data_collection":"screenshots","allow_message":false,)"
                  R"("capture_keystrokes":true,"setup_complete":false})",
                  [](VantleConfig& c) {
                    c.a11y_text = false;
                    c.a11y_live = false;
                    c.battery_saver = true;
                    c.strictness = Firmness::kStrict;
                    c.llm_mode = LlmMode::kUnsure;
                    c.data_collection = DataCollection::kScreenshots;
                    c.allow_message = false;
                    c.capture_keystrokes = true;
                    c.setup_complete = false;
                  }},
        // The key rules.
        ApplyCase{
            "DeciderSameProviderBlankKeyKeepsStoredKeyTrimmed",
            R"({"decider":{"provider":"sorvane","model":"m2","endpoint":"HTTPS://API.example.com:443/v2",)"
            R"("api_key":"  "}})",
            [](VantleConfig& c) {
              c.decider.model = "m2";
              c.decider.endpoint = "HTTPS://API.example.com:443/v2";
              c.decider.api_key = "stored-decider-key";
            }},
        ApplyCase{"DeciderOtherProviderStoresEmptyKey",
                  R"({"decider":{"provider":"custom","endpoint":"https://api.example.com/v1"}})",
                  [](VantleConfig& c) {
                    c.decider = DeciderConfig{};
                    c.decider.provider = DeciderProvider::kCustom;
                    c.decider.endpoint = "https://api.example.com/v1";
                  }},
        ApplyCase{"DeciderNewKeyStoredTrimmed", R"({"decider":{"provider":"sorvane","api_key":" new "}})",
                  [](VantleConfig& c) {
                    c.decider = DeciderConfig{};
                    c.decider.api_key = "new";
                  }},
        ApplyCase{"DeciderEndpointToAnotherHostDropsStoredKey",
                  R"({"decider":{"provider":"sorvane","endpoint":"https://elsewhere.example.net/v1"}})",
                  [](VantleConfig& c) {
                    c.decider = DeciderConfig{};
                    c.decider.endpoint = "https://elsewhere.example.net/v1";
                  }},
        ApplyCase{"DeciderEndpointToAnotherPortDropsStoredKey",
                  R"({"decider":{"provider":"sorvane","endpoint":"https://api.example.com:8443/v1"}})",
                  [](VantleConfig& c) {
                    c.decider = DeciderConfig{};
                    c.decider.endpoint = "https://api.example.com:8443/v1";
                  }},
        ApplyCase{"DeciderEndpointToPlainHttpDropsStoredKey",
                  R"({"decider":{"provider":"sorvane","endpoint":"http://api.example.com/v1"}})",
                  [](VantleConfig& c) {
                    c.decider = DeciderConfig{};
                    c.decider.endpoint = "http://api.example.com/v1";
                  }},
        ApplyCase{"DeciderEndpointClearedDropsStoredKey",
                  R"({"decider":{"provider":"sorvane","endpoint":""}})",
                  [](VantleConfig& c) { c.decider = DeciderConfig{}; }},
        ApplyCase{
            "LlmSameProviderBlankKeyKeepsStoredKey",
            R"({"llm":{"provider":"openai","model":"gpt-2","endpoint":"https://llm.example.com/","api_key":""}})",
            [](VantleConfig& c) {
              c.llm->model = "gpt-2";
              c.llm->endpoint = "https://llm.example.com/";
            }},
        ApplyCase{"LlmOtherProviderKeepsThreeBlanks",
                  R"({"llm":{"provider":"anthropic","model":"m","api_key":"   "}})",
                  [](VantleConfig& c) {
                    c.llm = ByokConfig{"anthropic", "m", "   "};
                  }},
        ApplyCase{"LlmProviderComparedByteForByte",
                  R"({"llm":{"provider":"OpenAI","model":"gpt","endpoint":"https://llm.example.com"}})",
                  [](VantleConfig& c) {
                    c.llm = ByokConfig{"OpenAI", "gpt", "", "https://llm.example.com"};
                  }},
        ApplyCase{"LlmToAnotherHostDropsStoredKey",
                  R"({"llm":{"provider":"openai","model":"gpt","endpoint":"https://other.example.com"}})",
                  [](VantleConfig& c) {
                    c.llm = ByokConfig{"openai", "gpt", "", "https://other.example.com"};
                  }}),
    [](const testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

TEST(PatchApply, LlmWithoutStoredModelStoresThePatchKey) {
  VantleConfig config;
  read_patch(R"({"llm":{"provider":"openai","model":"gpt"}})").apply_to(config);
  ASSERT_TRUE(config.llm);
  EXPECT_EQ(config.llm->api_key, "");
}

TEST(PatchApply, KeyKeptForPlainHttpOnThisPc) {
  VantleConfig config;
  config.decider = DeciderConfig{DeciderProvider::kCustom, "m", "http://127.0.0.1:9000/x", "k"};
  read_patch(R"({"decider":{"provider":"custom","model":"m","endpoint":"http://127.0.0.1:9000/y"}})")
      .apply_to(config);
  EXPECT_EQ(config.decider.api_key, "k");
}

struct ReadErrorCase {
  const char* name;
  const char* text;
  const char* error;
};
void PrintTo(const ReadErrorCase& c, std::ostream* os) { *os << c.name; }

class PatchReadErrors : public testing::TestWithParam<ReadErrorCase> {};

TEST_P(PatchReadErrors, Refused) {
  auto v = json::parse(GetParam().text);
  ASSERT_TRUE(v.ok());
  auto p = config_patch_from_value(*v);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().message(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Patches, PatchReadErrors,
    testing::Values(
        ReadErrorCase{"WrongKind", R"({"setup_complete":"yes"})",
                      "invalid type: string \"yes\", expected a boolean"},
        ReadErrorCase{"UnknownStrictness", R"({"strictness":"Firm"})",
                      "unknown variant `Firm`, expected one of `gentle`, `firm`, `strict`"},
        ReadErrorCase{"ShortArray", "[null,null]",
                      "invalid length 2, expected struct ConfigPatch with 17 elements"},
        ReadErrorCase{"NotARecord", "true", "invalid type: boolean `true`, expected struct ConfigPatch"},
        ReadErrorCase{
            "KeyOverPlainHttp",
            R"({"decider":{"provider":"custom","endpoint":"http://decide.example.com","api_key":"k"}})",
            "the decider carries an API key, so its endpoint must use https:// (plain http:// only to this "
            "PC)"},
        ReadErrorCase{
            "LlmKeyOverPlainHttp",
            R"({"llm":{"provider":"ollama","model":"m","endpoint":"http://192.168.1.5:11434","api_key":"k"}})",
            "the language model carries an API key, so its endpoint must use https:// (plain http:// only "
            "to this PC)"}),
    [](const testing::TestParamInfo<ReadErrorCase>& info) { return std::string(info.param.name); });

TEST(PatchRead, ArrayFormByPosition) {
  ConfigPatch p = read_patch(
      R"([true,"x",null,null,null,null,null,null,null,null,null,null,null,null,null,true,"nuvel-1.5-4b"])");
  EXPECT_EQ(p.setup_complete, true);
  EXPECT_EQ(p.intention, "x");
  // Every position is there, so the language model's null asks for its removal.
  ASSERT_TRUE(p.llm.has_value());
  EXPECT_FALSE(p.llm->has_value());
  EXPECT_EQ(p.battery_saver, true);
  EXPECT_EQ(p.device_package, "nuvel-1.5-4b");
}

VantleConfig paired_local_settings() {
  VantleConfig c;
  c.seat = SeatConfig{"https://backend", "seat-1", "token", "Home"};
  c.decider = DeciderConfig{DeciderProvider::kLocal, "nuvel-1.5-0.8b", "", "", true};
  c.cloud_policy = CloudPolicyMeta{4, 1000, true, "Teen", false, false, true, false};
  return c;
}

struct CheckedCase {
  const char* name;
  std::function<void(VantleConfig& loaded, VantleConfig& reference)> change;
  bool allowed;
};
void PrintTo(const CheckedCase& c, std::ostream* os) { *os << c.name; }

class CheckedPatch : public testing::TestWithParam<CheckedCase> {};

TEST_P(CheckedPatch, DeviceModelOnlyUnderTheSameHouseholdPolicy) {
  VantleConfig loaded = paired_local_settings();
  VantleConfig reference = paired_local_settings();
  GetParam().change(loaded, reference);
  StoreFixture f(loaded);
  const std::string before = f.file_text();
  auto r =
      apply_config_patch_checked(*f.store, read_patch(R"({"intention":"x"})"), "nuvel-1.5-2b", reference);
  if (GetParam().allowed) {
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->decider.model, "nuvel-1.5-2b");
    EXPECT_EQ(r->intention, "x");
    EXPECT_EQ(f.store->load(), *r);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "Your profile changed. Review the new settings first.");
    EXPECT_EQ(f.file_text(), before);
    EXPECT_EQ(f.store->load().intention, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckedPatch,
    testing::Values(
        CheckedCase{"Unchanged", [](VantleConfig&, VantleConfig&) {}, true},
        CheckedCase{"VersionMovedByOne", [](VantleConfig& l, VantleConfig&) { l.cloud_policy->version = 5; },
                    false},
        CheckedCase{"AppliedAtDiffers",
                    [](VantleConfig& l, VantleConfig&) { l.cloud_policy->applied_at_ms.reset(); }, false},
        CheckedCase{"ProfileDiffers",
                    [](VantleConfig&, VantleConfig& r) { r.cloud_policy->profile_name = "Kid"; }, false},
        CheckedCase{"PauseDiffers",
                    [](VantleConfig&, VantleConfig& r) { r.cloud_policy->allow_local_pause = false; }, false},
        CheckedCase{"BlankToken", [](VantleConfig& l, VantleConfig&) { l.seat->device_token = " "; }, false},
        CheckedCase{"NoSeat", [](VantleConfig& l, VantleConfig&) { l.seat.reset(); }, false},
        CheckedCase{"NotLocal",
                    [](VantleConfig& l, VantleConfig&) { l.decider.provider = DeciderProvider::kSelk; },
                    false},
        CheckedCase{"OtherModel",
                    [](VantleConfig& l, VantleConfig&) { l.decider.model = "swiftformer-xs-v1"; }, false},
        CheckedCase{"NotDelivered",
                    [](VantleConfig& l, VantleConfig&) { l.cloud_policy->decider_delivered = false; }, false},
        CheckedCase{"ReferenceWithoutPolicy", [](VantleConfig&, VantleConfig& r) { r.cloud_policy.reset(); },
                    false}),
    [](const testing::TestParamInfo<CheckedCase>& info) { return std::string(info.param.name); });

TEST(CheckedPatchStore, WithoutModelNeverRefusesAndAnEmptyPatchStillSaves) {
  VantleConfig loaded = paired_local_settings();
  loaded.version = 1;
  StoreFixture f(loaded);
  VantleConfig reference;  // whatever the caller began from
  auto r = apply_config_patch_checked(*f.store, ConfigPatch{}, std::nullopt, reference);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, loaded);
  EXPECT_EQ(r->version, 1u);
}

TEST(CheckedPatchStore, FailedSaveReturnsItsErrorAndKeepsTheSettings) {
  StoreFixture f(stored_settings());
  f.protection.fail = true;
  auto r =
      apply_config_patch_checked(*f.store, read_patch(R"({"intention":"x"})"), std::nullopt, VantleConfig{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "protecting the decision-model API key: the key store is locked");
  EXPECT_EQ(f.store->load().intention, "focus");
}

TEST(UngovernedFields, PutsBackKeysAndLanguageModelStyle) {
  StoreFixture f(stored_settings());
  ByokConfig given{"other", "other-model", "given-key", "https://x"};
  given.output = inference::OutputStyle::kTools;
  given.thinking = inference::Thinking::kHigh;
  given.memory = inference::Memory::kChat;
  auto r = apply_ungoverned_fields(*f.store, "", given);
  ASSERT_TRUE(r.ok()) << r.error().message();
  VantleConfig expected = stored_settings();
  expected.decider.api_key = "";
  expected.llm->api_key = "given-key";
  expected.llm->output = inference::OutputStyle::kTools;
  expected.llm->thinking = inference::Thinking::kHigh;
  expected.llm->memory = inference::Memory::kChat;
  EXPECT_EQ(*r, expected);
}

TEST(UngovernedFields, LanguageModelGivenWhileNoneStoredSetsOnlyTheDeciderKey) {
  VantleConfig initial = stored_settings();
  initial.llm.reset();
  StoreFixture f(initial);
  auto r = apply_ungoverned_fields(*f.store, "k2", ByokConfig{"openai", "gpt", "x"});
  ASSERT_TRUE(r.ok());
  VantleConfig expected = initial;
  expected.decider.api_key = "k2";
  EXPECT_EQ(*r, expected);
}

}  // namespace
}  // namespace selk::vantle
