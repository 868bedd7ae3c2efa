#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "vantle/config/vantle_config.h"

namespace selk::vantle {
namespace {

template <typename T>
base::Result<T> read(std::string_view text) {
  return json::parse_and_read<T>(text);
}

// The reading error of `text` as a T, or "ok" when it reads.
template <typename T>
std::string error_of(std::string_view text) {
  auto r = read<T>(text);
  return r.ok() ? "ok" : r.error().message();
}

struct ErrorCase {
  const char* text;
  const char* error;  // "ok" when the text reads
};

template <typename T>
void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) EXPECT_EQ(error_of<T>(c.text), c.error) << c.text;
}

// ---- Decider and language-model sections ---------------------------------------------------------

TEST(DeciderJsonTest, Reading) {
  auto empty = read<DeciderConfig>("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, inference::default_decider_config());

  auto custom = read<DeciderConfig>(R"({"provider":"custom","x":[1,{}]})");
  ASSERT_TRUE(custom.ok());
  EXPECT_EQ(custom->provider, DeciderProvider::kCustom);
  EXPECT_EQ(custom->model, "sorvane-1.1-decision");

  auto by_position = read<DeciderConfig>(R"(["openrouter","", "https://e"])");
  ASSERT_TRUE(by_position.ok());
  EXPECT_EQ(by_position->provider, DeciderProvider::kOpenrouter);
  EXPECT_EQ(by_position->model, "");
  EXPECT_EQ(by_position->endpoint, "https://e");
  EXPECT_TRUE(by_position->send_screenshot);

  expect_errors<DeciderConfig>({
      {R"({"provider":"Sorvane"})",
       "unknown variant `Sorvane`, expected one of `local`, `sorvane`, `selk`, `openrouter`, `custom`"},
      {R"({"provider":" sorvane"})",
       "unknown variant ` sorvane`, expected one of `local`, `sorvane`, `selk`, `openrouter`, `custom`"},
      {R"({"provider":{"selk":null}})", "ok"},
      {R"({"model":null})", "invalid type: null, expected a string"},
      {R"({"send_screenshot":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"(["local","m","e","k",true,1])", "invalid length 6, expected fewer elements in array"},
      {R"("sorvane")", "invalid type: string \"sorvane\", expected struct DeciderConfig"},
  });
}

TEST(ByokJsonTest, Reading) {
  auto minimal = read<ByokConfig>(R"({"provider":"openrouter","model":""})");
  ASSERT_TRUE(minimal.ok());
  ByokConfig want;
  want.provider = "openrouter";
  EXPECT_EQ(*minimal, want);

  auto capitalised = read<ByokConfig>(R"({"provider":"Anthropic","model":"m"})");
  ASSERT_TRUE(capitalised.ok());
  EXPECT_EQ(capitalised->provider, "Anthropic");
  EXPECT_EQ(inference::llm_provider_or_custom(capitalised->provider).id, "custom");

  auto zero = read<ByokConfig>(R"({"provider":"p","model":"m","chat_max_turns":0,"output":"tools"})");
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero->chat_max_turns, 0);
  EXPECT_EQ(zero->output, inference::OutputStyle::kTools);

  expect_errors<ByokConfig>({
      {"{}", "missing field `provider`"},
      {R"({"model":"m"})", "missing field `provider`"},
      {R"({"provider":"openai"})", "missing field `model`"},
      {R"({"provider":"p","model":"m","output":"tool"})",
       "unknown variant `tool`, expected `json` or `tools`"},
      {R"({"provider":"p","model":"m","thinking":"max"})",
       "unknown variant `max`, expected one of `off`, `low`, `medium`, `high`"},
      {R"({"provider":"p","model":"m","chat_max_turns":256})", "invalid value: integer `256`, expected u8"},
      {R"({"provider":"p","model":"m","chat_max_turns":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"provider":"p","model":"m","chat_max_turns":2.5})",
       "invalid type: floating point `2.5`, expected u8"},
      {R"({"provider":"p","model":"m","image_width":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"provider":"p","model":"m","image_width":65535})", "ok"},
      {R"(["openai"])", "invalid length 1, expected struct ByokConfig with 12 elements"},
      {R"(["openai","m"])", "ok"},
  });
}

TEST(ByokJsonTest, WrittenWithEveryField) {
  auto b = read<ByokConfig>(R"({"provider":"openai","model":"gpt"})");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(
      json::to_compact_text(*b),
      R"({"provider":"openai","model":"gpt","api_key":"","endpoint":"","output":"json","thinking":"off",)"
      R"("memory":"timeline","chat_max_turns":10,"chat_keep_turns":3,"chat_image_turns":1,"image_width":768,)"
      R"("allow_message":true})");
}

// ---- Protection policy ---------------------------------------------------------------------------

TEST(ProtectionPolicyJsonTest, Reading) {
  for (const char* text : {"{}", "[]", R"({"hardening":{}})", R"({"Level":"lockdown"})", R"({"dns":[]})"}) {
    auto p = read<ProtectionPolicy>(text);
    ASSERT_TRUE(p.ok()) << text;
    EXPECT_EQ(*p, ProtectionPolicy{}) << text;
  }

  auto tethering = read<ProtectionPolicy>(R"({"hardening":{"no_tethering":false}})");
  ASSERT_TRUE(tethering.ok());
  Hardening want;
  want.no_tethering = false;
  EXPECT_EQ(tethering->hardening, want);

  auto lists =
      read<ProtectionPolicy>(R"({"level":{"strict":null},"apps":{"protected":["B.exe"," a.exe","B.exe"]}})");
  ASSERT_TRUE(lists.ok());
  EXPECT_EQ(lists->level, ProtectionLevel::kStrict);
  EXPECT_EQ(lists->apps.protected_, (std::vector<std::string>{"B.exe", " a.exe", "B.exe"}));

  expect_errors<ProtectionPolicy>({
      {R"({"level":"Strict"})", "unknown variant `Strict`, expected one of `standard`, `strict`, `lockdown`"},
      {R"({"version":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"blind_grace_secs":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"blind_grace_secs":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"hardening":null})", "invalid type: null, expected struct Hardening"},
      {R"({"dns":{"block_domains":["a",1]}})", "invalid type: integer `1`, expected a string"},
      {"[0,\"standard\",{},{},{},{},false,18,1]", "invalid length 9, expected fewer elements in array"},
      {R"({"apps":7})", "invalid type: integer `7`, expected struct AppRules"},
  });
}

TEST(ProtectionPolicyJsonTest, DefaultRoundTrip) {
  ProtectionPolicy p;
  std::string text = json::to_pretty_text(p);
  auto back = read<ProtectionPolicy>(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, p);
  EXPECT_EQ(
      json::to_compact_text(p),
      R"({"version":0,"level":"standard","dns":{"enabled":false,"block_categories":[],"block_domains":[],)"
      R"("allow_domains":[],"safe_search":false,"block_encrypted_dns":false},"browsers":{"block_private":false,)"
      R"("safe_search":false,"disable_browser_dns":false,"block_unmanaged_browsers":false},"hardening":{)"
      R"("block_uninstall":true,"no_safe_boot":true,"no_factory_reset":true,"no_debugging":true,)"
      R"("no_add_user":true,"no_unknown_sources":true,"no_config_vpn":true,"no_config_date_time":true,)"
      R"("no_usb_file_transfer":true,"no_tethering":true},"apps":{"blocked":[],"hold_new":false,)"
      R"("approved":[],"protected":[]},"hold_when_blind":false,"blind_grace_secs":18})");
}

// ---- Access records ------------------------------------------------------------------------------

TEST(AccessJsonTest, Reading) {
  auto empty = read<AccessSettings>("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, AccessSettings{});

  auto with_schedule = read<AccessSettings>(
      R"({"scheduled_enabled":true,"schedules":[{"weekday":7,"hour":25,"minute":0,"duration_mins":60,"x":1},)"
      R"([-1,22,30,120]]})");
  ASSERT_TRUE(with_schedule.ok());
  ASSERT_EQ(with_schedule->schedules.size(), 2u);
  EXPECT_EQ(with_schedule->schedules[0], (AccessSchedule{7, 25, 0, 60}));
  EXPECT_EQ(with_schedule->schedules[1], (AccessSchedule{-1, 22, 30, 120}));

  expect_errors<AccessSchedule>({
      {R"({"weekday":200,"hour":1,"minute":0,"duration_mins":5})",
       "invalid value: integer `200`, expected i8"},
      {R"({"weekday":1,"hour":1,"minute":0,"duration_mins":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"weekday":1,"hour":1,"minute":0})", "missing field `duration_mins`"},
      {R"({"duration_mins":5})", "missing field `weekday`"},
      {"[1,2,3]", "invalid length 3, expected struct AccessSchedule with 4 elements"},
      {"[1,2,3,4,5]", "invalid length 5, expected fewer elements in array"},
      {R"("mon")", "invalid type: string \"mon\", expected struct AccessSchedule"},
  });
  expect_errors<AccessSettings>({
      {"[true,false,false,120,5,false,[],1]", "invalid length 8, expected fewer elements in array"},
      {"[false]", "ok"},
      {R"({"schedules":null})", "invalid type: null, expected a sequence"},
  });
  expect_errors<PasswordRecord>({
      {R"(["a"])", "invalid length 1, expected struct PasswordRecord with 2 elements"},
      {R"({"hash_b64":"h"})", "missing field `salt_b64`"},
      {R"({"salt_b64":"s","hash_b64":"h","alg":"x"})", "ok"},
  });
}

// ---- Seat and household policy state -------------------------------------------------------------

TEST(SeatJsonTest, Reading) {
  auto seat = read<SeatConfig>(R"({"convex_url":"https://c","seat_id":"s1"})");
  ASSERT_TRUE(seat.ok());
  EXPECT_EQ(*seat, (SeatConfig{"https://c", "s1", "", ""}));

  auto meta = read<CloudPolicyMeta>(R"({"version":3})");
  ASSERT_TRUE(meta.ok());
  CloudPolicyMeta want;
  want.version = 3;
  EXPECT_EQ(*meta, want);

  auto negative = read<CloudPolicyMeta>(R"({"version":1,"applied_at_ms":-5,"profile_name":null})");
  ASSERT_TRUE(negative.ok());
  EXPECT_EQ(negative->applied_at_ms, -5);
  EXPECT_FALSE(negative->profile_name.has_value());

  expect_errors<SeatConfig>({
      {R"({"convex_url":"u","seat_id":"s","device_token":null})", "invalid type: null, expected a string"},
      {R"({"convex_url":"u"})", "missing field `seat_id`"},
      {R"(["u"])", "invalid length 1, expected struct SeatConfig with 4 elements"},
      {R"(["u","s"])", "ok"},
      {R"(["u","s","t","g","x"])", "invalid length 5, expected fewer elements in array"},
      {"true", "invalid type: boolean `true`, expected struct SeatConfig"},
  });
  expect_errors<CloudPolicyMeta>({
      {R"({"allow_local_pause":true})", "missing field `version`"},
      {R"({"version":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"version":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"version":1,"llm_delivered":null})", "invalid type: null, expected a boolean"},
      {"[]", "invalid length 0, expected struct CloudPolicyMeta with 8 elements"},
      {"[4]", "ok"},
  });
}

TEST(SeatJsonTest, Writing) {
  CloudPolicyMeta meta;
  EXPECT_EQ(json::to_compact_text(meta),
            R"({"version":0,"applied_at_ms":null,"allow_local_pause":false,"profile_name":null,)"
            R"("decider_key_from_cloud":false,"llm_key_from_cloud":false,"decider_delivered":false,)"
            R"("llm_delivered":false})");
  EXPECT_EQ(json::to_compact_text(json::to_value(meta)),
            R"({"allow_local_pause":false,"applied_at_ms":null,"decider_delivered":false,)"
            R"("decider_key_from_cloud":false,"llm_delivered":false,"llm_key_from_cloud":false,)"
            R"("profile_name":null,"version":0})");
  auto back = read<CloudPolicyMeta>(json::to_pretty_text(meta));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, meta);

  SeatCredential cred{"https://c", "s1", "tok"};
  EXPECT_EQ(json::to_compact_text(json::to_value(cred)),
            R"({"convex_url":"https://c","device_token":"tok","seat_id":"s1"})");
  EXPECT_EQ(json::to_compact_text(SeatConfig{"u", "s", "t", "g"}),
            R"({"convex_url":"u","seat_id":"s","device_token":"t","garden_name":"g"})");
}

// ---- The settings record -------------------------------------------------------------------------

TEST(VantleConfigJsonTest, AbsentAndNewValues) {
  auto empty = read<VantleConfig>("{}");
  ASSERT_TRUE(empty.ok());
  VantleConfig want;
  want.version = 0;
  EXPECT_EQ(*empty, want);

  auto empty_array = read<VantleConfig>("[]");
  ASSERT_TRUE(empty_array.ok());
  EXPECT_EQ(*empty_array, want);

  // Straight from text (not how the store reads it) the same holds.
  auto from_text = json::from_text<VantleConfig>(" {} ");
  ASSERT_TRUE(from_text.ok());
  EXPECT_EQ(*from_text, want);

  auto version_only = read<VantleConfig>(R"({"version":1})");
  ASSERT_TRUE(version_only.ok());
  EXPECT_EQ(*version_only, VantleConfig{});
}

TEST(VantleConfigJsonTest, Reading) {
  expect_errors<VantleConfig>({
      {R"({"version":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"version":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"version":4294967295})", "ok"},
      {R"({"strictness":"Firm"})", "unknown variant `Firm`, expected one of `gentle`, `firm`, `strict`"},
      {R"({"intention":null})", "invalid type: null, expected a string"},
      {R"({"decider":{"provider":"Local"}})",
       "unknown variant `Local`, expected one of `local`, `sorvane`, `selk`, `openrouter`, `custom`"},
      {R"({"llm":{"model":"m"}})", "missing field `provider`"},
      {R"({"llm":{"provider":"openai","model":"m","chat_max_turns":256}})",
       "invalid value: integer `256`, expected u8"},
      {R"({"seat":{"convex_url":"u","seat_id":"s","device_token":null}})",
       "invalid type: null, expected a string"},
      {R"({"seat":{"convex_url":"u","seat_id":"s"}})", "ok"},
      {R"({"data_collection":"Screenshots"})",
       "unknown variant `Screenshots`, expected one of `interventions`, `observations`, `screenshots`"},
      {R"({"llm_mode":"always"})", "unknown variant `always`, expected `off` or `unsure`"},
      {R"({"password":[]})", "invalid length 0, expected struct PasswordRecord with 2 elements"},
      {R"({"sites":{"enabled":null}})", "invalid type: null, expected a boolean"},
      {"5", "invalid type: integer `5`, expected struct VantleConfig"},
  });

  auto text =
      read<VantleConfig>(R"({"version":1,"strictness":"gentle","device_package":{"a":1},)"
                         R"("strictness":"strict","llm":null,"strictness":"firm","sentence_text":null,)"
                         R"("cadence":{"screen_check_sec":9},"sites":{"block_categories":[]}})");
  ASSERT_TRUE(text.ok()) << text.error().message();
  EXPECT_EQ(text->strictness, Firmness::kFirm);
  EXPECT_FALSE(text->llm.has_value());
  EXPECT_FALSE(text->sentence_text.has_value());
  EXPECT_EQ(text->cadence, Cadence{});
  EXPECT_TRUE(text->sites.enabled);
  EXPECT_TRUE(text->sites.block_categories.empty());

  auto sites = read<VantleConfig>(R"({"sites":{}})");
  ASSERT_TRUE(sites.ok());
  EXPECT_EQ(sites->sites.block_categories, std::vector<std::string>{"adult"});

  auto seat = read<VantleConfig>(R"({"seat":{"convex_url":"u","seat_id":"s"}})");
  ASSERT_TRUE(seat.ok());
  EXPECT_FALSE(seat->is_paired());
}

std::string read_golden(const char* name) {
  std::ifstream in(std::string(SELK_SOURCE_DIR) + "/vantle/config/testdata/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(VantleConfigJsonTest, DefaultRecordMatchesGoldenFile) {
  std::string golden = read_golden("default_vantle_config.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(json::to_pretty_text(VantleConfig{}), golden);
  auto back = read<VantleConfig>(golden);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, VantleConfig{});
}

TEST(VantleConfigJsonTest, FullRecordRoundTrips) {
  VantleConfig c;
  c.intention = "Line one\nnon-ASCII é \"quoted\"";
  c.llm = ByokConfig{};
  c.llm->provider = "anthropic";
  c.llm->model = "claude";
  c.password = PasswordRecord{"c2FsdA==", "aGFzaA=="};
  c.sentence = PasswordRecord{"c2FsdDI=", "aGFzaDI="};
  c.sentence_text = "I will not give up";
  c.seat = SeatConfig{"https://c", "s1", "tok", "Home"};
  c.cloud_policy = CloudPolicyMeta{};
  c.cloud_policy->profile_name = "Kids";
  c.sites.db_path = "/tmp/x.sdb";
  c.access.schedules.push_back(AccessSchedule{-1, 20, 0, 90});
  c.protection.apps.protected_ = {"a.exe"};
  std::string text = json::to_pretty_text(c);
  auto back = read<VantleConfig>(text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, c);
  // Optional members stand after `access`, in declaration order.
  size_t access = text.find("\n  \"access\"");
  size_t password = text.find("\n  \"password\"");
  size_t cloud = text.find("\n  \"cloud_policy\"");
  EXPECT_LT(access, password);
  EXPECT_LT(password, cloud);
  EXPECT_NE(text.find("\"db_path\": \"/tmp/x.sdb\"\n"), std::string::npos);
  EXPECT_EQ(text.find("db_public_key"), std::string::npos);
}

}  // namespace
}  // namespace selk::vantle
