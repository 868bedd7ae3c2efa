#include "vantle/store/household_policy.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "base/codec.h"
#include "base/testing/fake_clock.h"
#include "vantle/config/vantle_config.h"
#include "vantle/store/testing/store_support.h"

namespace selk::vantle {
namespace {

namespace json = base::json;
using testing_support::StoreFixture;

constexpr int64_t kNow = 1'700'000'000'000;

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text << ": " << (v.ok() ? "" : v.error().message());
  return v.ok() ? *v : json::Value();
}

TEST(CamelToSnake, EveryCapitalAndNothingElse) {
  EXPECT_EQ(camel_to_snake("blockDomains"), "block_domains");
  EXPECT_EQ(camel_to_snake("BlockDNS"), "_block_d_n_s");
  EXPECT_EQ(camel_to_snake("\xC3\x89t\xC3\xA9X"), "\xC3\x89t\xC3\xA9_x");
  EXPECT_EQ(camel_to_snake("already_snake"), "already_snake");
}

TEST(NormalizeHouseholdValue, KeysAndWholeNumbersAtEveryDepth) {
  auto n = normalize_household_value(parse(
      R"({"outerKey":{"innerKey":[{"deepKey":2.0,"negZero":-1.0,"half":2.5,"big":1e15,"int":3}]},"topNum":7.0})"));
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(
      json::to_compact_text(*n),
      R"({"outer_key":{"inner_key":[{"big":1000000000000000.0,"deep_key":2,"half":2.5,"int":3,"neg_zero":-1.0}]},"top_num":7})");
}

TEST(NormalizeHouseholdValue, DepthIsBounded) {
  json::Value deep = json::Value::object();
  for (int i = 0; i < json::kMaxDepth + 2; ++i) deep = json::Value(json::Object{{"aB", std::move(deep)}});
  auto n = normalize_household_value(deep);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message(), "the household policy is nested too deeply");
}

TEST(DeepMerge, ObjectsMergeOtherValuesReplace) {
  json::Value base = parse(R"({"a":{"x":1,"y":[1,2]},"b":2,"c":{"k":1}})");
  deep_merge_json(base, parse(R"({"a":{"y":[3],"z":null},"c":5,"d":{"n":1}})"));
  EXPECT_EQ(json::to_compact_text(base), R"({"a":{"x":1,"y":[3],"z":null},"b":2,"c":5,"d":{"n":1}})");
}

ProtectionPolicy local_policy() {
  ProtectionPolicy p;
  p.version = 2;
  p.level = ProtectionLevel::kStrict;
  p.dns.enabled = true;
  p.dns.block_domains = {"local.example"};
  p.dns.allow_domains = {"school.example"};
  p.apps.blocked = {"game.exe"};
  p.apps.protected_ = {"bank.exe"};
  p.hardening.no_tethering = false;
  p.blind_grace_secs = 30;
  return p;
}

TEST(HouseholdProtectionPolicy, OnlyTheNamedListIsReplaced) {
  auto p = household_protection_policy(local_policy(),
                                       parse(R"({"dns":{"blockDomains":["a.example","b.example"]}})"), 9);
  ASSERT_TRUE(p.ok()) << p.error().message();
  ProtectionPolicy expected = local_policy();
  expected.dns.block_domains = {"a.example", "b.example"};
  expected.version = 9;
  EXPECT_EQ(*p, expected);
}

TEST(HouseholdProtectionPolicy, GraceTimeClampedOrRefused) {
  struct Case {
    const char* object;
    std::optional<uint32_t> grace;  // none: unreadable
  } cases[] = {{R"({"blindGraceSecs":2})", 5},
               {R"({"blindGraceSecs":2.0})", 5},
               {R"({"blindGraceSecs":9000})", 600},
               {R"({"blindGraceSecs":2.5})", std::nullopt},
               {R"({"level":"maximum"})", std::nullopt}};
  for (const Case& c : cases) {
    auto p = household_protection_policy(local_policy(), parse(c.object), 4);
    if (c.grace) {
      ASSERT_TRUE(p.ok()) << c.object << ": " << p.error().message();
      EXPECT_EQ(p->blind_grace_secs, *c.grace) << c.object;
      EXPECT_EQ(p->version, 4u);
    } else {
      ASSERT_FALSE(p.ok()) << c.object;
      EXPECT_TRUE(p.error().message().starts_with("household protection policy: ")) << p.error().message();
    }
  }
  auto level = household_protection_policy(local_policy(), parse(R"({"level":"maximum"})"), 4);
  EXPECT_EQ(level.error().message(),
            "household protection policy: unknown variant `maximum`, expected one of `standard`, `strict`, "
            "`lockdown`");
}

// The settings the household documents below are applied to.
VantleConfig current_settings() {
  VantleConfig c;
  c.intention = "old";
  c.strictness = Firmness::kGentle;
  c.cadence = Cadence{250, false, 60};
  c.ladder = LadderSettings{100, 50};
  c.decider = DeciderConfig{DeciderProvider::kSorvane, "m", "https://e", "key", false};
  c.llm = ByokConfig{"openai", "gpt", "k"};
  c.llm_mode = LlmMode::kUnsure;
  c.protection = local_policy();
  c.seat = SeatConfig{"https://backend", "seat", "token", "Old name"};
  c.cloud_policy = CloudPolicyMeta{3, 5, true, "Old", true, true, false, true};
  c.a11y_text = false;
  c.a11y_live = false;
  return c;
}

// What applying a document always does besides its members.
VantleConfig applied_base(uint64_t version, bool key_from_cloud = true) {
  VantleConfig c = current_settings();
  c.llm.reset();
  c.llm_mode = LlmMode::kOff;
  c.protection.apps.protected_.clear();
  c.cloud_policy = CloudPolicyMeta{version, kNow, false, std::nullopt, key_from_cloud, false, false, false};
  return c;
}

struct PolicyCase {
  const char* name;
  std::string document;
  std::function<void(VantleConfig&)> expect;  // applied to applied_base(version)
  uint64_t version = 0;
};
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.name; }

class HouseholdPolicy : public testing::TestWithParam<PolicyCase> {};

TEST_P(HouseholdPolicy, AppliedInOrderWithItsClamps) {
  VantleConfig config = current_settings();
  HouseholdPolicyOutcome outcome = parse_household_policy(config, parse(GetParam().document), kNow);
  EXPECT_TRUE(outcome.applied);
  EXPECT_FALSE(outcome.protection_error) << outcome.protection_error->message();
  VantleConfig expected = applied_base(GetParam().version);
  GetParam().expect(expected);
  EXPECT_EQ(config, expected);
}

std::string policy(std::string members) { return R"({"policyVersion":7,"policy":{)" + members + "}}"; }

INSTANTIATE_TEST_SUITE_P(
    Documents, HouseholdPolicy,
    testing::Values(
        PolicyCase{"EmptyPolicy", R"({"policy":{}})", [](VantleConfig&) {}},
        PolicyCase{"VersionCutTowardZero", R"({"policyVersion":3.9,"policy":{}})", [](VantleConfig&) {}, 3},
        PolicyCase{"VersionAsTextIsZero", R"({"policyVersion":"7","policy":{}})", [](VantleConfig&) {}, 0},
        PolicyCase{"NegativeVersionIsZero", R"({"policyVersion":-3,"policy":{}})", [](VantleConfig&) {}, 0},
        PolicyCase{"HugeVersionSaturates", R"({"policyVersion":1e30,"policy":{}})", [](VantleConfig&) {},
                   18446744073709551615u},
        PolicyCase{"IntentionTrimmedEvenToEmpty", policy(R"("intention":"  "  )"),
                   [](VantleConfig& c) { c.intention = ""; }, 7},
        PolicyCase{"StrictnessLenient", policy(R"("strictness":" STRICT ")"),
                   [](VantleConfig& c) { c.strictness = Firmness::kStrict; }, 7},
        PolicyCase{"StrictnessUnknownWordIgnored", policy(R"("strictness":"hard","intention":5)"),
                   [](VantleConfig&) {}, 7},
        PolicyCase{"IntervalZeroIsOne", policy(R"("intervalSecs":0)"),
                   [](VantleConfig& c) { c.cadence.screen_check_secs = 1; }, 7},
        PolicyCase{"IntervalRoundsToZeroIsOne", policy(R"("intervalSecs":0.4)"),
                   [](VantleConfig& c) { c.cadence.screen_check_secs = 1; }, 7},
        PolicyCase{"IntervalHalfAwayFromZero", policy(R"("intervalSecs":2.5)"),
                   [](VantleConfig& c) { c.cadence.screen_check_secs = 3; }, 7},
        PolicyCase{"IntervalCapped", policy(R"("intervalSecs":5000)"),
                   [](VantleConfig& c) { c.cadence.screen_check_secs = 3600; }, 7},
        PolicyCase{"IntervalNegativeIgnored", policy(R"("intervalSecs":-3)"), [](VantleConfig&) {}, 7},
        PolicyCase{"LadderClamps", policy(R"("lockBaseSecs":2,"cooldownSecs":1000)"),
                   [](VantleConfig& c) {
                     c.ladder = LadderSettings{5, 600};
                   },
                   7},
        PolicyCase{"LadderClampsHigh", policy(R"("lockBaseSecs":601,"cooldownSecs":0)"),
                   [](VantleConfig& c) {
                     c.ladder = LadderSettings{600, 0};
                   },
                   7},
        PolicyCase{"Switches",
                   policy(R"("screenCheckEnabled":true,"captureKeystrokes":true,"allowMessage":false,)"
                          R"("dataCollection":" Screenshots","allowLocalPause":true)"),
                   [](VantleConfig& c) {
                     c.cadence.screen_check = true;
                     c.capture_keystrokes = true;
                     c.allow_message = false;
                     c.data_collection = DataCollection::kScreenshots;
                     c.cloud_policy->allow_local_pause = true;
                   },
                   7},
        PolicyCase{
            "WrongTypesSkipped",
            policy(
                R"("screenCheckEnabled":1,"allowMessage":"no","dataCollection":"all","allowLocalPause":"yes")"),
            [](VantleConfig&) {}, 7},
        PolicyCase{"ProfileAndGardenName", R"({"policy":{},"profileName":"Teen","gardenName":"The Smiths"})",
                   [](VantleConfig& c) {
                     c.cloud_policy->profile_name = "Teen";
                     c.seat->garden_name = "The Smiths";
                   }},
        PolicyCase{"DeciderWithoutProviderIsSelk", policy(R"("decider":{"model":" m2 ","endpoint":" e "})"),
                   [](VantleConfig& c) {
                     c.decider = DeciderConfig{DeciderProvider::kSelk, " m2 ", " e ", "", true};
                     c.cloud_policy->decider_delivered = true;
                     c.cloud_policy->decider_key_from_cloud = false;
                   },
                   7},
        PolicyCase{"DeciderUnknownProviderIsSelk",
                   policy(R"("decider":{"provider":"acme","sendScreenshot":false})"),
                   [](VantleConfig& c) {
                     c.decider = DeciderConfig{DeciderProvider::kSelk, "", "", "", false};
                     c.cloud_policy->decider_delivered = true;
                     c.cloud_policy->decider_key_from_cloud = false;
                   },
                   7},
        PolicyCase{
            "LocalDeciderNotLocalBefore",
            policy(R"("decider":{"provider":"Local","model":"x","endpoint":"https://e"},"intervalSecs":60,)"
                   R"("screenCheckEnabled":false)"),
            [](VantleConfig& c) {
              c.decider = DeciderConfig{DeciderProvider::kLocal, "nuvel-1.5-0.8b", "", "", true};
              c.a11y_text = true;
              c.a11y_live = true;
              c.cadence = Cadence{1000, true, 5};
              c.cloud_policy->decider_delivered = true;
              c.cloud_policy->decider_key_from_cloud = false;
            },
            7},
        PolicyCase{
            "DnsListsReachTheSiteRules",
            policy(R"("protection":{"dns":{"blockDomains":["bad.example"],"allowDomains":["ok.example"]}})"),
            [](VantleConfig& c) {
              c.protection.version = 7;
              c.protection.dns.block_domains = {"bad.example"};
              c.protection.dns.allow_domains = {"ok.example"};
              c.sites.enabled = true;
              c.sites.block_domains = {"bad.example"};
              c.sites.allow_domains = {"ok.example"};
            },
            7},
        PolicyCase{"CategoriesOnlyLeaveSitesEnabledAlone",
                   policy(R"("protection":{"dns":{"blockCategories":["gambling"]}})"),
                   [](VantleConfig& c) {
                     c.protection.version = 7;
                     c.protection.dns.block_categories = {"gambling"};
                     c.sites.block_categories = {"gambling"};
                   },
                   7},
        PolicyCase{
            "ProtectedAppsKeptOnlyWhenGiven",
            policy(
                R"("protection":{"apps":{"protected":["tax.exe"],"holdNew":true},"hardening":{"noTethering":true}})"),
            [](VantleConfig& c) {
              c.protection.version = 7;
              c.protection.apps.protected_ = {"tax.exe"};
              c.protection.apps.hold_new = true;
              c.protection.hardening.no_tethering = true;
            },
            7}),
    [](const testing::TestParamInfo<PolicyCase>& info) { return std::string(info.param.name); });

TEST(HouseholdPolicy, SitesDisabledBeforeAreTurnedOnByBlockDomains) {
  VantleConfig config = current_settings();
  config.sites.enabled = false;
  parse_household_policy(config, parse(policy(R"("protection":{"dns":{"blockDomains":null}})")), kNow);
  // null replaces the list, which then does not read: the local policy stays.
  EXPECT_FALSE(config.sites.enabled);
  parse_household_policy(config, parse(policy(R"("protection":{"dns":{"blockDomains":[]}})")), kNow);
  EXPECT_TRUE(config.sites.enabled);
  EXPECT_TRUE(config.sites.block_domains.empty());
}

TEST(HouseholdPolicy, WithoutPolicyNothingChanges) {
  for (const char* doc :
       {R"({"policyVersion":9})", R"({"policy":null,"policyVersion":9})", R"({"policy":[]})", "[]"}) {
    VantleConfig config = current_settings();
    EXPECT_FALSE(parse_household_policy(config, parse(doc), kNow).applied) << doc;
    EXPECT_EQ(config, current_settings()) << doc;
  }
}

TEST(HouseholdPolicy, LocalDeciderKeepsTheDeliveredOnDeviceModel) {
  VantleConfig config = current_settings();
  config.decider = DeciderConfig{DeciderProvider::kLocal, "nuvel-1.5-4b", "", "", true};
  config.cloud_policy->decider_delivered = true;
  parse_household_policy(config, parse(policy(R"("decider":{"provider":"Local"})")), kNow);
  EXPECT_EQ(config.decider.model, "nuvel-1.5-4b");
  EXPECT_EQ(config.cadence, (Cadence{1000, true, 5}));
}

TEST(HouseholdPolicy, WithoutDeciderKeyFromCloudIsKept) {
  VantleConfig config = current_settings();
  config.cloud_policy->decider_key_from_cloud = false;
  parse_household_policy(config, parse(policy("")), kNow);
  EXPECT_FALSE(config.cloud_policy->decider_key_from_cloud);
  config.cloud_policy.reset();
  parse_household_policy(config, parse(policy("")), kNow);
  EXPECT_FALSE(config.cloud_policy->decider_key_from_cloud);
}

TEST(HouseholdPolicy, GardenNameWithoutSeatChangesNothing) {
  VantleConfig config = current_settings();
  config.seat.reset();
  parse_household_policy(config, parse(R"({"policy":{},"gardenName":"X"})"), kNow);
  EXPECT_FALSE(config.seat);
}

TEST(HouseholdPolicy, UnreadableProtectionKeepsTheLocalProtectionAndRecordsTheVersion) {
  VantleConfig config = current_settings();
  HouseholdPolicyOutcome outcome = parse_household_policy(
      config,
      parse(policy(R"("intention":"new","protection":{"level":"maximum","dns":{"blockDomains":["x"]}})")),
      kNow);
  EXPECT_TRUE(outcome.applied);
  ASSERT_TRUE(outcome.protection_error);
  EXPECT_EQ(outcome.protection_error->message(),
            "household protection policy: unknown variant `maximum`, expected one of `standard`, `strict`, "
            "`lockdown`");
  EXPECT_EQ(config.protection, local_policy());
  EXPECT_EQ(config.sites, SiteRules{});
  EXPECT_EQ(config.intention, "new");
  EXPECT_EQ(config.cloud_policy->version, 7u);  // so the next sync does not apply it again
  EXPECT_EQ(config.cloud_policy->applied_at_ms, kNow);
}

TEST(SeatPolicyStore, AppliesAndSavesAlsoWithoutPolicy) {
  StoreFixture f(current_settings());
  base::FakeClock clock(kNow);
  auto none = apply_seat_policy(*f.store, parse(R"({"policyVersion":2})"), clock);
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_EQ(none->config, current_settings());

  auto applied = apply_seat_policy(
      *f.store, parse(policy(R"("protection":{"dns":{"blockDomains":["x.example"]}})")), clock);
  ASSERT_TRUE(applied.ok());
  EXPECT_FALSE(applied->protection_error);
  EXPECT_EQ(applied->config.sites.block_domains, std::vector<std::string>{"x.example"});
  EXPECT_EQ(applied->config.cloud_policy->version, 7u);
  EXPECT_EQ(f.store->load(), applied->config);

  auto bad = apply_seat_policy(
      *f.store, parse(R"({"policyVersion":8,"policy":{"protection":{"blindGraceSecs":2.5}}})"), clock);
  ASSERT_TRUE(bad.ok());
  ASSERT_TRUE(bad->protection_error);
  EXPECT_EQ(bad->config.cloud_policy->version, 8u);
  EXPECT_EQ(f.store->load().cloud_policy->version, 8u);
}

TEST(SeatStore, PairingResetsThePolicyRecordUnpairingKeepsIt) {
  StoreFixture f(current_settings());
  SeatConfig seat{"https://b", "s2", "t2", ""};
  auto paired = set_seat(*f.store, seat);
  ASSERT_TRUE(paired.ok());
  EXPECT_EQ(paired->seat, seat);
  EXPECT_EQ(paired->cloud_policy, CloudPolicyMeta{});

  VantleConfig with_policy = *paired;
  with_policy.cloud_policy->version = 5;
  ASSERT_TRUE(f.store->save(with_policy).ok());
  auto unpaired = set_seat(*f.store, std::nullopt);
  ASSERT_TRUE(unpaired.ok());
  EXPECT_FALSE(unpaired->seat);
  EXPECT_EQ(unpaired->cloud_policy->version, 5u);
}

}  // namespace
}  // namespace selk::vantle
