#include "vantle/config/governed_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "base/codec.h"

namespace selk::vantle {
namespace {

// A record that sets every governed field away from its default, secrets included.
VantleConfig filled_config() {
  VantleConfig c;
  c.intention = "  Write the thesis\nno feeds, caf\xC3\xA9 \t";
  c.strictness = Firmness::kStrict;
  c.decider = {DeciderProvider::kLocal, "", " http://127.0.0.1:8080 ", "decider-secret", false};
  c.llm_mode = LlmMode::kUnsure;
  c.llm = ByokConfig{.provider = "anthropic", .model = "claude-haiku-4-5", .api_key = "llm-secret"};
  c.cadence = {500, false, 10};
  c.ladder = {60, 0};
  c.allow_message = false;
  c.capture_keystrokes = true;
  c.sites.block_categories = {"adult", "gambling"};
  c.sites.block_domains = {"b.example", "a.example"};
  c.sites.allow_domains = {"school.example"};
  c.sites.db_path = "/data/sites.fst";
  c.sites.db_public_key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
  ProtectionPolicy& p = c.protection;
  p.version = 7;
  p.level = ProtectionLevel::kStrict;
  p.dns = {true, {"adult", "gambling"}, {"casino.example"}, {"school.example"}, true, true};
  p.browsers = {true, true, true, true};
  p.hardening.no_add_user = false;
  p.hardening.no_tethering = false;
  p.apps = {{"game.exe"}, true, {"code.exe"}, {"bank.exe"}};
  p.hold_when_blind = true;
  p.blind_grace_secs = 30;
  c.data_collection = DataCollection::kScreenshots;
  return c;
}

VantleConfig escapes_config() {
  VantleConfig c;
  c.intention = "Say \"no\" \\ then\ttab\x01/end";
  c.strictness = Firmness::kGentle;
  c.decider = {DeciderProvider::kOpenrouter, "", "", "", true};
  c.llm = ByokConfig{.provider = "ollama", .model = "llava", .endpoint = "http://localhost:11434/v1"};
  c.sites.enabled = false;
  c.sites.block_categories.clear();
  c.protection.level = ProtectionLevel::kLockdown;
  c.data_collection = DataCollection::kObservations;
  return c;
}

// The canonical texts below are written out by hand from the rules of the canonical form (keys in
// bytewise order at every depth, no white space, only `"`, `\` and control characters escaped);
// each hash is SHA-256 of its text as computed outside the program (sha256sum). The guardian and
// the household backend compute the same values: a change here breaks them.
struct Golden {
  const char* name;
  std::function<VantleConfig()> config;
  const char* canonical;
  const char* hash;
};

const Golden kGolden[] = {
    {"defaults", [] { return VantleConfig{}; },
     R"({"allow_message":true,"cadence":{"screen_check":true,"screen_check_secs":5,"text_check_ms":1000},)"
     R"("capture_keystrokes":false,"data_collection":"interventions","decider":{"endpoint":"",)"
     R"("model":"sorvane-1.1-decision","provider":"sorvane","send_screenshot":true},"intention":"",)"
     R"("ladder":{"cooldown_secs":5,"lock_base_secs":30},"llm":null,"llm_mode":"off","protection":{)"
     R"("apps":{"approved":[],"blocked":[],"hold_new":false,"protected":[]},"blind_grace_secs":18,)"
     R"("browsers":{"block_private":false,"block_unmanaged_browsers":false,"disable_browser_dns":false,)"
     R"("safe_search":false},"dns":{"allow_domains":[],"block_categories":[],"block_domains":[],)"
     R"("block_encrypted_dns":false,"enabled":false,"safe_search":false},"hardening":{)"
     R"("block_uninstall":true,"no_add_user":true,"no_config_date_time":true,"no_config_vpn":true,)"
     R"("no_debugging":true,"no_factory_reset":true,"no_safe_boot":true,"no_tethering":true,)"
     R"("no_unknown_sources":true,"no_usb_file_transfer":true},"hold_when_blind":false,"level":"standard",)"
     R"("version":0},"sites":{"allow_domains":[],"block_categories":["adult"],"block_domains":[],)"
     R"("enabled":true},"strictness":"firm"})",
     "be88a31189fe1ab4351e2c8afb733a6396f344b2413736a62787468f73e7aa83"},
    {"filled", filled_config,
     R"({"allow_message":false,"cadence":{"screen_check":false,"screen_check_secs":10,"text_check_ms":500},)"
     R"("capture_keystrokes":true,"data_collection":"screenshots","decider":{)"
     R"("endpoint":"http://127.0.0.1:8080","model":"swiftformer-xs-v1","provider":"local",)"
     R"("send_screenshot":false},"intention":"Write the thesis\nno feeds, café","ladder":{)"
     R"("cooldown_secs":0,"lock_base_secs":60},"llm":{"endpoint":"","model":"claude-haiku-4-5",)"
     R"("provider":"anthropic"},"llm_mode":"unsure","protection":{"apps":{"approved":["code.exe"],)"
     R"("blocked":["game.exe"],"hold_new":true,"protected":["bank.exe"]},"blind_grace_secs":30,)"
     R"("browsers":{"block_private":true,"block_unmanaged_browsers":true,"disable_browser_dns":true,)"
     R"("safe_search":true},"dns":{"allow_domains":["school.example"],"block_categories":["adult",)"
     R"("gambling"],"block_domains":["casino.example"],"block_encrypted_dns":true,"enabled":true,)"
     R"("safe_search":true},"hardening":{"block_uninstall":true,"no_add_user":false,)"
     R"("no_config_date_time":true,"no_config_vpn":true,"no_debugging":true,"no_factory_reset":true,)"
     R"("no_safe_boot":true,"no_tethering":false,"no_unknown_sources":true,"no_usb_file_transfer":true},)"
     R"("hold_when_blind":true,"level":"strict","version":7},"sites":{"allow_domains":["school.example"],)"
     R"("block_categories":["adult","gambling"],"block_domains":["b.example","a.example"],)"
     R"("db_path":"/data/sites.fst","db_public_key":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",)"
     R"("enabled":true},"strictness":"strict"})",
     "7b03810473dec1ddb1c2f66672dc2027b8d9572d805212da669ba6437f8b29e6"},
    {"escapes", escapes_config,
     R"({"allow_message":true,"cadence":{"screen_check":true,"screen_check_secs":5,"text_check_ms":1000},)"
     R"("capture_keystrokes":false,"data_collection":"observations","decider":{"endpoint":"",)"
     R"("model":"liquid/d1-ultra","provider":"openrouter","send_screenshot":true},)"
     R"("intention":"Say \"no\" \\ then\ttab\u0001/end","ladder":{"cooldown_secs":5,"lock_base_secs":30},)"
     R"("llm":{"endpoint":"http://localhost:11434/v1","model":"llava","provider":"ollama"},"llm_mode":"off",)"
     R"("protection":{"apps":{"approved":[],"blocked":[],"hold_new":false,"protected":[]},)"
     R"("blind_grace_secs":18,"browsers":{"block_private":false,"block_unmanaged_browsers":false,)"
     R"("disable_browser_dns":false,"safe_search":false},"dns":{"allow_domains":[],"block_categories":[],)"
     R"("block_domains":[],"block_encrypted_dns":false,"enabled":false,"safe_search":false},"hardening":{)"
     R"("block_uninstall":true,"no_add_user":true,"no_config_date_time":true,"no_config_vpn":true,)"
     R"("no_debugging":true,"no_factory_reset":true,"no_safe_boot":true,"no_tethering":true,)"
     R"("no_unknown_sources":true,"no_usb_file_transfer":true},"hold_when_blind":false,"level":"lockdown",)"
     R"("version":0},"sites":{"allow_domains":[],"block_categories":[],"block_domains":[],)"
     R"("enabled":false},"strictness":"gentle"})",
     "01176226ea9ce9cad955fca3e08d2820b62c00877e6bc21be6462771198df060"},
};

TEST(GovernedSettingsHashTest, GoldenVectors) {
  for (const Golden& g : kGolden) {
    GovernedSettings settings = GovernedSettings::from_config(g.config());
    EXPECT_EQ(governed_settings_canonical_json(settings), g.canonical) << g.name;
    EXPECT_EQ(governed_settings_hash(settings), g.hash) << g.name;
  }
}

TEST(GovernedSettingsHashTest, SecretsAndUngovernedFieldsDoNotChangeTheHash) {
  VantleConfig a = filled_config();
  VantleConfig b = a;
  b.decider.api_key = "another";
  b.llm->api_key = "another";
  b.llm->thinking = inference::Thinking::kHigh;
  b.setup_complete = true;
  b.battery_saver = true;
  b.seat = SeatConfig{"https://h.example", "seat", "token", "Home"};
  EXPECT_EQ(governed_settings_hash(GovernedSettings::from_config(a)),
            governed_settings_hash(GovernedSettings::from_config(b)));
}

TEST(GovernedSettingsHashTest, ListOrderCounts) {
  VantleConfig a = filled_config();
  VantleConfig b = a;
  std::swap(b.sites.block_domains[0], b.sites.block_domains[1]);
  EXPECT_NE(governed_settings_hash(GovernedSettings::from_config(a)),
            governed_settings_hash(GovernedSettings::from_config(b)));
}

TEST(GovernedSettingsHashTest, CanonicalTextOfAnyValueSortsNestedObjects) {
  base::json::Value v = base::json::parse(R"([{"b":{"z":1,"a":-2},"a":[true,null,"x"]},1.5])").value();
  std::string out = "prefix:";
  canonical_json_text(v, out);
  EXPECT_EQ(out, R"(prefix:[{"a":[true,null,"x"],"b":{"a":-2,"z":1}},1.5])");
}

TEST(GovernedSettingsTest, FromConfigTrimsAndTakesTheEffectiveModel) {
  VantleConfig c;
  c.intention = "\xE2\x80\x83 focus \n";  // an em space before
  c.decider.model = " sorvane-1.1-decide ";
  c.decider.endpoint = "  https://d.example/v1  ";
  c.llm = ByokConfig{.provider = " openai ", .model = " gpt ", .endpoint = " https://l.example "};
  GovernedSettings g = GovernedSettings::from_config(c);
  EXPECT_EQ(g.intention, "focus");
  EXPECT_EQ(g.decider.model, "sorvane-1.1-decision");
  EXPECT_EQ(g.decider.endpoint, "https://d.example/v1");
  ASSERT_TRUE(g.llm.has_value());
  EXPECT_EQ(*g.llm, (GovernedLlm{" openai ", " gpt ", "https://l.example"}));
}

TEST(GovernedSettingsTest, ApplyToKeepsKeysOnlyForTheSameProvider) {
  VantleConfig stored = filled_config();
  stored.decider.provider = DeciderProvider::kCustom;
  stored.llm->thinking = inference::Thinking::kHigh;

  GovernedSettings g = GovernedSettings::from_config(stored);
  g.decider.endpoint = "http://127.0.0.1:8080/v2";
  g.llm->model = "claude-opus";
  VantleConfig same = stored;
  g.apply_to(same);
  EXPECT_EQ(same.decider.api_key, "decider-secret");
  EXPECT_EQ(same.decider.endpoint, "http://127.0.0.1:8080/v2");
  EXPECT_EQ(same.llm->api_key, "llm-secret");
  EXPECT_EQ(same.llm->thinking, inference::Thinking::kHigh);
  EXPECT_EQ(same.llm->model, "claude-opus");

  g.decider.provider = DeciderProvider::kSorvane;
  g.llm = GovernedLlm{"openai", "gpt-4o-mini", "https://l.example"};
  VantleConfig other = stored;
  g.apply_to(other);
  EXPECT_EQ(other.decider.api_key, "");
  EXPECT_EQ(other.decider.provider, DeciderProvider::kSorvane);
  ByokConfig fresh;
  fresh.provider = "openai";
  fresh.model = "gpt-4o-mini";
  fresh.endpoint = "https://l.example";
  EXPECT_EQ(other.llm, fresh);

  g.llm.reset();
  g.apply_to(other);
  EXPECT_FALSE(other.llm.has_value());
}

// Adopting a governed endpoint must not send the person's key to another host.
TEST(GovernedSettingsTest, ApplyToKeepsKeysOnlyWhileTheEndpointsOriginStays) {
  struct Case {
    const char* stored;
    const char* governed;
    bool kept;
  } cases[] = {
      {"https://d.example/v1", "https://d.example/v2", true},
      {"https://d.example/v1", " https://D.example:443/v1 ", true},
      {"", "", true},
      {"https://d.example/v1", "https://other.example/v1", false},
      {"https://d.example/v1", "https://d.example:8443/v1", false},
      {"https://d.example/v1", "", false},
      {"", "https://other.example", false},
      {"http://localhost:11434", "http://localhost:11434/v1", true},
      {"http://d.example/v1", "http://d.example/v1", false},  // plain http to another machine
  };
  for (const auto& c : cases) {
    VantleConfig stored = filled_config();
    stored.decider.provider = DeciderProvider::kCustom;
    stored.decider.endpoint = c.stored;
    stored.llm->endpoint = c.stored;
    stored.llm->thinking = inference::Thinking::kHigh;
    GovernedSettings g = GovernedSettings::from_config(stored);
    g.decider.endpoint = c.governed;
    g.llm->endpoint = c.governed;
    VantleConfig adopted = stored;
    g.apply_to(adopted);
    EXPECT_EQ(adopted.decider.api_key, c.kept ? "decider-secret" : "") << c.stored << " -> " << c.governed;
    EXPECT_EQ(adopted.llm->api_key, c.kept ? "llm-secret" : "") << c.stored << " -> " << c.governed;
    EXPECT_EQ(adopted.llm->thinking, inference::Thinking::kHigh) << "the options stay with the provider";
    EXPECT_EQ(adopted.decider.endpoint, c.governed);
  }
}

TEST(GovernedSettingsTest, ApplyToLeavesUngovernedFieldsAlone) {
  VantleConfig stored = filled_config();
  stored.version = 1;
  stored.setup_complete = true;
  stored.a11y_text = false;
  stored.battery_saver = true;
  stored.access.delayed_enabled = true;
  stored.password = PasswordRecord{"salt", "hash"};
  stored.sentence_text = "a sentence";
  stored.seat = SeatConfig{"https://h.example", "seat", "token", "Home"};
  stored.cloud_policy = CloudPolicyMeta{};
  VantleConfig changed = stored;
  GovernedSettings::from_config(VantleConfig{}).apply_to(changed);

  VantleConfig want = stored;
  VantleConfig defaults;
  want.intention = "";
  want.strictness = defaults.strictness;
  want.decider = defaults.decider;  // another provider: the key is emptied
  want.llm_mode = defaults.llm_mode;
  want.llm.reset();
  want.cadence = defaults.cadence;
  want.ladder = defaults.ladder;
  want.allow_message = defaults.allow_message;
  want.capture_keystrokes = defaults.capture_keystrokes;
  want.sites = defaults.sites;
  want.protection = defaults.protection;
  want.data_collection = defaults.data_collection;
  EXPECT_EQ(changed, want);
}

struct LooseningCase {
  const char* name;
  std::function<void(GovernedSettings&)> current;
  std::function<void(GovernedSettings&)> proposed;
  bool loosening;
};

void PrintTo(const LooseningCase& c, std::ostream* os) { *os << c.name; }

void none(GovernedSettings&) {}

class GovernedLooseningTest : public ::testing::TestWithParam<LooseningCase> {};

TEST_P(GovernedLooseningTest, Judges) {
  const LooseningCase& c = GetParam();
  GovernedSettings current = GovernedSettings::from_config(VantleConfig{});
  c.current(current);
  GovernedSettings proposed = current;
  c.proposed(proposed);
  EXPECT_EQ(GovernedSettings::is_loosening(current, proposed), c.loosening);
}

const LooseningCase kLoosening[] = {
    {"identical", none, none, false},
    {"intention_from_empty", none, [](GovernedSettings& g) { g.intention = "anything"; }, false},
    {"intention_trailing_blank", [](GovernedSettings& g) { g.intention = "focus"; },
     [](GovernedSettings& g) { g.intention = "focus "; }, true},
    {"strictness_lower", none, [](GovernedSettings& g) { g.strictness = Firmness::kGentle; }, true},
    {"strictness_higher", none, [](GovernedSettings& g) { g.strictness = Firmness::kStrict; }, false},
    {"decider_endpoint", none, [](GovernedSettings& g) { g.decider.endpoint = "https://x.example"; }, true},
    {"decider_screenshot_off", none, [](GovernedSettings& g) { g.decider.send_screenshot = false; }, true},
    {"decider_screenshot_on", [](GovernedSettings& g) { g.decider.send_screenshot = false; },
     [](GovernedSettings& g) { g.decider.send_screenshot = true; }, false},
    {"llm_mode_off", [](GovernedSettings& g) { g.llm_mode = LlmMode::kUnsure; },
     [](GovernedSettings& g) { g.llm_mode = LlmMode::kOff; }, true},
    {"llm_added", none,
     [](GovernedSettings& g) {
       g.llm = GovernedLlm{"openai", "gpt", ""};
     },
     false},
    {"llm_removed_while_unsure",
     [](GovernedSettings& g) {
       g.llm_mode = LlmMode::kUnsure;
       g.llm = GovernedLlm{"openai", "gpt", ""};
     },
     [](GovernedSettings& g) { g.llm.reset(); }, true},
    {"llm_changed_while_off",
     [](GovernedSettings& g) {
       g.llm = GovernedLlm{"openai", "gpt", ""};
     },
     [](GovernedSettings& g) { g.llm->model = "other"; }, false},
    {"text_interval_both_clamped_low", [](GovernedSettings& g) { g.cadence.text_check_ms = 100; },
     [](GovernedSettings& g) { g.cadence.text_check_ms = 200; }, false},
    {"text_interval_both_clamped_high", [](GovernedSettings& g) { g.cadence.text_check_ms = 60'000; },
     [](GovernedSettings& g) { g.cadence.text_check_ms = 90'000; }, false},
    {"text_interval_longer", none, [](GovernedSettings& g) { g.cadence.text_check_ms = 2'000; }, true},
    {"screen_check_off", none, [](GovernedSettings& g) { g.cadence.screen_check = false; }, true},
    {"screen_check_on_slower", [](GovernedSettings& g) { g.cadence.screen_check = false; },
     [](GovernedSettings& g) {
       g.cadence.screen_check = true;
       g.cadence.screen_check_secs = 10;
     },
     true},
    {"screen_check_on_same", [](GovernedSettings& g) { g.cadence.screen_check = false; },
     [](GovernedSettings& g) { g.cadence.screen_check = true; }, false},
    {"lock_base_both_clamped", [](GovernedSettings& g) { g.ladder.lock_base_secs = 3; },
     [](GovernedSettings& g) { g.ladder.lock_base_secs = 5; }, false},
    {"lock_base_shorter", none, [](GovernedSettings& g) { g.ladder.lock_base_secs = 10; }, true},
    {"cooldown_both_clamped", [](GovernedSettings& g) { g.ladder.cooldown_secs = 700; },
     [](GovernedSettings& g) { g.ladder.cooldown_secs = 650; }, false},
    {"cooldown_longer", none, [](GovernedSettings& g) { g.ladder.cooldown_secs = 6; }, true},
    {"allow_message_ignored", none, [](GovernedSettings& g) { g.allow_message = false; }, false},
    {"keystrokes_off", [](GovernedSettings& g) { g.capture_keystrokes = true; },
     [](GovernedSettings& g) { g.capture_keystrokes = false; }, true},
    {"sites_off", none, [](GovernedSettings& g) { g.sites.enabled = false; }, true},
    {"block_entry_case_and_blanks", none, [](GovernedSettings& g) { g.sites.block_categories = {" ADULT "}; },
     false},
    {"block_entry_dropped", [](GovernedSettings& g) { g.sites.block_domains = {"a.example"}; },
     [](GovernedSettings& g) { g.sites.block_domains.clear(); }, true},
    {"allow_entry_added", none, [](GovernedSettings& g) { g.sites.allow_domains = {"a.example"}; }, true},
    {"allow_entry_removed", [](GovernedSettings& g) { g.sites.allow_domains = {"a.example"}; },
     [](GovernedSettings& g) { g.sites.allow_domains.clear(); }, false},
    {"db_public_key_added", none, [](GovernedSettings& g) { g.sites.db_public_key = "key"; }, false},
    {"db_public_key_cleared", [](GovernedSettings& g) { g.sites.db_public_key = "key"; },
     [](GovernedSettings& g) { g.sites.db_public_key.reset(); }, true},
    {"db_path_added", none, [](GovernedSettings& g) { g.sites.db_path = "/x.fst"; }, true},
    {"protection_level_lower", [](GovernedSettings& g) { g.protection.level = ProtectionLevel::kStrict; },
     [](GovernedSettings& g) { g.protection.level = ProtectionLevel::kStandard; }, true},
    {"data_collection_lower", [](GovernedSettings& g) { g.data_collection = DataCollection::kScreenshots; },
     [](GovernedSettings& g) { g.data_collection = DataCollection::kObservations; }, true},
    {"data_collection_higher", none,
     [](GovernedSettings& g) { g.data_collection = DataCollection::kScreenshots; }, false},
    {"tightening_does_not_offset", [](GovernedSettings& g) { g.strictness = Firmness::kStrict; },
     [](GovernedSettings& g) {
       g.strictness = Firmness::kFirm;
       g.data_collection = DataCollection::kScreenshots;
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Rows, GovernedLooseningTest, ::testing::ValuesIn(kLoosening),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GovernedSettingsJsonTest, RoundTripsThroughItsValue) {
  GovernedSettings g = GovernedSettings::from_config(filled_config());
  base::Result<GovernedSettings> back =
      base::json::from_value<GovernedSettings>(governed_settings_to_value(g));
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, g);
  GovernedSettings none_llm = GovernedSettings::from_config(VantleConfig{});
  EXPECT_TRUE(governed_settings_to_value(none_llm).find("llm")->is_null());
}

TEST(GovernedSettingsJsonTest, ReadingErrors) {
  base::json::Value full = governed_settings_to_value(GovernedSettings::from_config(VantleConfig{}));
  struct Case {
    const char* name;
    std::function<void(base::json::Value&)> edit;
    const char* error;  // empty: reads
  } cases[] = {
      {"llm_absent", [](base::json::Value& v) { v.as_object().erase("llm"); }, ""},
      {"intention_missing", [](base::json::Value& v) { v.as_object().erase("intention"); },
       "missing field `intention`"},
      {"data_collection_missing", [](base::json::Value& v) { v.as_object().erase("data_collection"); },
       "missing field `data_collection`"},
      {"decider_endpoint_absent", [](base::json::Value& v) { v["decider"].as_object().erase("endpoint"); },
       ""},
      {"decider_model_missing", [](base::json::Value& v) { v["decider"].as_object().erase("model"); },
       "missing field `model`"},
      {"llm_endpoint_absent",
       [](base::json::Value& v) {
         v["llm"] = base::json::Object{{"provider", "a"}, {"model", "m"}};
       },
       ""},
      {"llm_model_missing",
       [](base::json::Value& v) {
         v["llm"] = base::json::Object{{"provider", "a"}};
       },
       "missing field `model`"},
      {"decider_not_object", [](base::json::Value& v) { v["decider"] = "x"; },
       "invalid type: string \"x\", expected struct GovernedDecider"},
      {"llm_not_object", [](base::json::Value& v) { v["llm"] = 3; },
       "invalid type: integer `3`, expected struct GovernedLlm"},
      {"not_object", [](base::json::Value& v) { v = true; },
       "invalid type: boolean `true`, expected struct GovernedSettings"},
  };
  for (const Case& c : cases) {
    base::json::Value v = full;
    c.edit(v);
    base::Result<GovernedSettings> r = base::json::from_value<GovernedSettings>(v);
    if (*c.error == '\0') {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().message(), c.error) << c.name;
    }
  }
}

TEST(GovernedSettingsJsonTest, ReadsTheArrayFormByPosition) {
  GovernedSettings g = GovernedSettings::from_config(filled_config());
  base::json::Value obj = governed_settings_to_value(g);
  base::json::Array arr;
  for (const char* key : {"intention", "strictness", "decider", "llm_mode", "llm", "cadence", "ladder",
                          "allow_message", "capture_keystrokes", "sites", "protection", "data_collection"}) {
    arr.push_back(*obj.find(key));
  }
  base::Result<GovernedSettings> back = base::json::from_value<GovernedSettings>(base::json::Value(arr));
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, g);
  arr.pop_back();
  EXPECT_FALSE(base::json::from_value<GovernedSettings>(base::json::Value(arr)).ok());
}

}  // namespace
}  // namespace selk::vantle
