#include "vantle/store/settings_migration.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/codec.h"
#include "base/files.h"
#include "base/testing/temp_dir.h"
#include "vantle/config/vantle_config.h"
#include "vantle/store/vantle_config_store.h"

namespace selk::vantle {
namespace {

ParsedVantleConfig parse(std::string_view text) {
  return parse_vantle_config(base::json::parse(text).value());
}

TEST(SettingsMigrationTest, WhichLayout) {
  struct Case {
    const char* text;
    bool migrated;
  } cases[] = {
      {"{}", true},
      {"[]", true},
      {"null", true},
      {R"({"version":0})", true},
      {R"({"version":-1})", true},
      {R"({"version":1.0})", true},
      {R"({"version":"1"})", true},
      {R"({"version":true})", true},
      {R"({"version":1})", false},
      {R"({"version":2})", false},
  };
  for (const Case& c : cases) {
    ParsedVantleConfig p = parse(c.text);
    EXPECT_EQ(p.migrated, c.migrated) << c.text;
    EXPECT_FALSE(p.error.has_value()) << c.text;
    if (c.migrated) {
      EXPECT_EQ(p.config, VantleConfig{}) << c.text;
    }
  }
  EXPECT_EQ(parse(R"({"version":2})").config.version, 2u);
}

TEST(SettingsMigrationTest, CurrentLayoutThatDoesNotReadGivesDefaults) {
  ParsedVantleConfig p = parse(R"({"version":1,"intention":"x","cadence":"fast"})");
  EXPECT_FALSE(p.migrated);
  EXPECT_EQ(p.config, VantleConfig{});
  ASSERT_TRUE(p.error.has_value());
  EXPECT_EQ(p.error->message(), "invalid type: string \"fast\", expected struct Cadence");
}

struct Row {
  const char* name;
  const char* text;
  std::function<void(VantleConfig&)> want;  // applied to the defaults
};

class MigrationRowTest : public ::testing::TestWithParam<Row> {};

TEST_P(MigrationRowTest, Maps) {
  ParsedVantleConfig p = parse(GetParam().text);
  EXPECT_TRUE(p.migrated);
  VantleConfig want;
  GetParam().want(want);
  EXPECT_EQ(p.config, want);
}

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

DeciderConfig custom_decider(std::string endpoint, std::string model = "", std::string key = "") {
  return DeciderConfig{DeciderProvider::kCustom, std::move(model), std::move(endpoint), std::move(key),
                       false};
}

const Row kRows[] = {
    {"flat_members",
     R"({"setup_complete":true,"intention":" as typed ","allow_message":false,"capture_keystrokes":true,
         "a11y_text":false,"a11y_live":false,"data_collection":" Screenshots ","screen_check_enabled":false,
         "lock_base_secs":90,"cooldown_secs":0,"sentence_text":"quiet words"})",
     [](VantleConfig& c) {
       c.setup_complete = true;
       c.intention = " as typed ";
       c.allow_message = false;
       c.capture_keystrokes = true;
       c.a11y_text = c.a11y_live = false;
       c.data_collection = DataCollection::kScreenshots;
       c.cadence.screen_check = false;
       c.ladder = {90, 0};
       c.sentence_text = "quiet words";
     }},
    {"wrong_kinds_fall_back",
     R"({"setup_complete":"yes","intention":5,"data_collection":"everything","lock_base_secs":-3,
         "cooldown_secs":2.0,"sites":{"enabled":"no"},"password":{"salt_b64":"s"},"seat":null})",
     [](VantleConfig&) {}},
    {"interval_zero", R"({"interval_secs":0})", [](VantleConfig& c) { c.cadence.screen_check_secs = 1; }},
    {"interval_high", R"({"interval_secs":7200})",
     [](VantleConfig& c) { c.cadence.screen_check_secs = 3600; }},
    {"interval_negative", R"({"interval_secs":-5})", [](VantleConfig&) {}},
    {"interval_fraction", R"({"interval_secs":5.5})", [](VantleConfig&) {}},
    {"strictness_padded", R"({"strictness":" Strict "})",
     [](VantleConfig& c) { c.strictness = Firmness::kStrict; }},
    {"strictness_other", R"({"strictness":"hard"})", [](VantleConfig&) {}},
    {"records",
     R"({"sites":{"enabled":false},"access":{"delayed_enabled":true},"password":{"salt_b64":"s","hash_b64":"h"},
         "sentence":{"salt_b64":"t","hash_b64":"i"},"seat":{"convex_url":"https://h.example","seat_id":"s1"}})",
     [](VantleConfig& c) {
       c.sites.enabled = false;
       c.access.delayed_enabled = true;
       c.password = PasswordRecord{"s", "h"};
       c.sentence = PasswordRecord{"t", "i"};
       c.seat = SeatConfig{"https://h.example", "s1", "", ""};
     }},
    {"zeb_without_host", R"({"zeb":{"model":"m","api_key":"k"}})",
     [](VantleConfig& c) { c.decider = custom_decider(kLegacyDecisionUrl, "m", "k"); }},
    {"zeb_openrouter_without_endpoint", R"({"zeb":{"host":"openrouter"}})",
     [](VantleConfig& c) {
       c.decider = {DeciderProvider::kOpenrouter, "", "", "", false};
     }},
    {"zeb_custom_host", R"({"zeb":{"host":"custom","endpoint":"https://d.example"}})",
     [](VantleConfig& c) { c.decider = custom_decider("https://d.example"); }},
    {"zeb_other_host_with_endpoint", R"({"zeb":{"host":"zeb","endpoint":"https://e.example"}})",
     [](VantleConfig& c) { c.decider = custom_decider("https://e.example"); }},
    {"zeb_interval_low", R"({"zeb":{"interval_ms":100}})",
     [](VantleConfig& c) {
       c.decider = custom_decider(kLegacyDecisionUrl);
       c.cadence.text_check_ms = 250;
     }},
    {"zeb_interval_high", R"({"zeb":{"interval_ms":90000}})",
     [](VantleConfig& c) {
       c.decider = custom_decider(kLegacyDecisionUrl);
       c.cadence.text_check_ms = 60000;
     }},
    {"byok_with_top_level_options",
     R"({"byok":{"provider":"openai","model":"gpt","output":"json"},"judge_output":"tools","judge_memory":null,
         "chat_max_turns":4,"allow_message":false})",
     [](VantleConfig& c) {
       c.allow_message = false;
       c.llm = ByokConfig{.provider = "openai",
                          .model = "gpt",
                          .output = inference::OutputStyle::kTools,
                          .chat_max_turns = 4,
                          .allow_message = false};
     }},
    {"judge_source_byok_unreadable_byok", R"({"judge_source":"byok","byok":{"model":"no provider"}})",
     [](VantleConfig& c) { c.llm_mode = LlmMode::kUnsure; }},
    {"judge_source_zeb_solo",
     R"({"judge_source":"zeb","zeb":{"mode":"solo"},"byok":{"provider":"a","model":"m"}})",
     [](VantleConfig& c) {
       c.decider = custom_decider(kLegacyDecisionUrl);
       c.llm = ByokConfig{.provider = "a", .model = "m"};
     }},
    {"judge_source_zeb_with_byok", R"({"judge_source":"zeb","byok":{"provider":"a","model":"m"}})",
     [](VantleConfig& c) {
       c.llm = ByokConfig{.provider = "a", .model = "m"};
       c.llm_mode = LlmMode::kUnsure;
     }},
    {"judge_source_zeb_without_byok", R"({"judge_source":"zeb"})", [](VantleConfig&) {}},
    {"cloud_policy",
     R"({"cloud_policy":{"applied_at_ms":-5,"allow_local_pause":true,"fast_judge":{},"judge":null},
         "zeb_key_from_cloud":true})",
     [](VantleConfig& c) {
       CloudPolicyMeta m;
       m.applied_at_ms = -5;
       m.allow_local_pause = true;
       m.decider_key_from_cloud = true;
       m.decider_delivered = true;
       c.cloud_policy = m;
     }},
    {"cloud_policy_without_time", R"({"cloud_policy":{},"byok_key_from_cloud":true})",
     [](VantleConfig& c) {
       CloudPolicyMeta m;
       m.llm_key_from_cloud = true;
       c.cloud_policy = m;
     }},
    {"current_members_ignored",
     R"({"decider":{"provider":"local"},"cadence":{"text_check_ms":5},"battery_saver":true})",
     [](VantleConfig&) {}},
};

INSTANTIATE_TEST_SUITE_P(Rows, MigrationRowTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

class StoreMigrationTest : public ::testing::Test {
 protected:
  class Fake final : public base::DataProtection {
   public:
    base::Result<std::string> protect(std::string_view plain) const override {
      if (fail) return base::Error("no key");
      return "sealed:" + std::string(plain);
    }
    base::Result<std::string> unprotect(std::string_view sealed) const override {
      if (!sealed.starts_with("sealed:")) return base::Error("not sealed here");
      return std::string(sealed.substr(7));
    }
    bool fail = false;
  };

  std::string path() const { return dir_.file("vantle.json"); }
  std::string backup() const { return dir_.file("vantle.json.v0"); }
  void write(const std::string& p, std::string_view text) {
    ASSERT_TRUE(base::write_file_atomically(p, text).ok());
  }
  std::string read(const std::string& p) { return base::read_file(p).value(); }

  base::testing::TempDir dir_;
  Fake protection_;
};

TEST_F(StoreMigrationTest, MigratesOnceBacksUpOnceAndRewrites) {
  const std::string old_text = R"({"intention":"old","strictness":"strict"})";
  write(path(), old_text);
  VantleConfig got = VantleConfigStore(path(), protection_).load();
  EXPECT_EQ(got.intention, "old");
  EXPECT_EQ(got.strictness, Firmness::kStrict);
  EXPECT_EQ(read(backup()), old_text);  // no secret in it: byte for byte
  std::string rewritten = read(path());
  EXPECT_TRUE(rewritten.starts_with("{\n  \"version\": 1,")) << rewritten;

  // The second start reads the current layout; the backup stays.
  write(backup(), "first backup");
  VantleConfigStore again(path(), protection_);
  EXPECT_EQ(again.load(), got);
  EXPECT_EQ(read(path()), rewritten);
  EXPECT_EQ(read(backup()), "first backup");
}

TEST_F(StoreMigrationTest, AnExistingBackupIsNeverReplaced) {
  write(backup(), "the first old file");
  write(path(), "{}");
  EXPECT_EQ(VantleConfigStore(path(), protection_).load(), VantleConfig{});
  EXPECT_EQ(read(backup()), "the first old file");
  EXPECT_TRUE(read(path()).starts_with("{\n  \"version\": 1,"));
}

TEST_F(StoreMigrationTest, OldPlainSecretsAreProtectedInTheBackup) {
  write(path(), R"({"byok":{"provider":"a","model":"m","api_key":"sk-byok"},"zeb":{"api_key":"sk-zeb"},)"
                R"("seat":{"convex_url":"https://h.example","seat_id":"s","device_token":"tok-seat"}})");
  VantleConfig got = VantleConfigStore(path(), protection_).load();
  EXPECT_EQ(got.llm->api_key, "sk-byok");
  EXPECT_EQ(got.decider.api_key, "sk-zeb");
  EXPECT_EQ(got.seat->device_token, "tok-seat");
  for (const std::string& file : {read(path()), read(backup())}) {
    for (const char* secret : {"sk-byok", "sk-zeb", "tok-seat"}) {
      EXPECT_EQ(file.find(secret), std::string::npos);
    }
  }
  base::json::Value v = base::json::parse(read(backup())).value();
  EXPECT_TRUE(v.pointer("/byok/api_key")->as_string().starts_with("protected:"));
  EXPECT_EQ(v.pointer("/byok/model")->as_string(), "m");
}

TEST_F(StoreMigrationTest, OldSecretsThatCannotBeProtectedAreLeftOutOfTheBackup) {
  protection_.fail = true;
  write(path(), R"({"intention":"old","zeb":{"model":"m","api_key":"sk-zeb"}})");
  VantleConfigStore store(path(), protection_);
  EXPECT_EQ(store.load().decider.api_key, "sk-zeb");
  base::json::Value v = base::json::parse(read(backup())).value();
  EXPECT_EQ(v.pointer("/zeb/api_key"), nullptr);
  EXPECT_EQ(v.pointer("/zeb/model")->as_string(), "m");
  // The rewrite could not protect the key either: the file keeps the older layout for the next start.
  EXPECT_EQ(read(path()), R"({"intention":"old","zeb":{"model":"m","api_key":"sk-zeb"}})");
}

}  // namespace
}  // namespace selk::vantle
