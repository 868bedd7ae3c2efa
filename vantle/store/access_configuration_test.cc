#include "vantle/store/access_configuration.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "base/codec.h"
#include "vantle/config/pass_sentence.h"
#include "vantle/store/testing/store_support.h"

namespace selk::vantle {
namespace {

namespace json = base::json;
using testing_support::StoreFixture;

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

std::string schedules_json(int count, int bad_index) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ",";
    out += R"({"weekday":)" + std::to_string(i % 7) + R"(,"hour":)" + (i == bad_index ? "24" : "1") +
           R"(,"minute":)" + std::to_string(i) + R"(,"duration_mins":30})";
  }
  return out + "]";
}

struct TidyCase {
  const char* name;
  std::string settings;
  std::function<void(const AccessSettings&)> check;
};
void PrintTo(const TidyCase& c, std::ostream* os) { *os << c.name; }

class AccessTidy : public testing::TestWithParam<TidyCase> {};

TEST_P(AccessTidy, StoredTidied) {
  StoreFixture f;
  auto r = configure_access(*f.store, parse(R"({"settings":)" + GetParam().settings + "}"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  GetParam().check(r->access);
  EXPECT_EQ(f.store->load(), *r);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, AccessTidy,
    testing::Values(
        TidyCase{"ZeroDelayAndWindow", R"({"delay_mins":0,"window_mins":0})",
                 [](const AccessSettings& a) {
                   EXPECT_EQ(a.delay_mins, 120u);
                   EXPECT_EQ(a.window_mins, 5u);
                 }},
        TidyCase{"LongDelayAndWindow", R"({"delay_mins":100000,"window_mins":5000})",
                 [](const AccessSettings& a) {
                   EXPECT_EQ(a.delay_mins, 43200u);
                   EXPECT_EQ(a.window_mins, 1440u);
                 }},
        TidyCase{
            "OutOfRangeSchedulesDropped",
            R"({"scheduled_enabled":true,"schedules":[{"weekday":7,"hour":1,"minute":0,"duration_mins":5},)"
            R"({"weekday":-2,"hour":1,"minute":0,"duration_mins":5},{"weekday":-1,"hour":23,"minute":59,"duration_mins":1440},)"
            R"({"weekday":1,"hour":1,"minute":60,"duration_mins":5},{"weekday":1,"hour":1,"minute":0,"duration_mins":0},)"
            R"({"weekday":1,"hour":1,"minute":0,"duration_mins":1441}]})",
            [](const AccessSettings& a) {
              EXPECT_EQ(a.schedules, (std::vector<AccessSchedule>{{-1, 23, 59, 1440}}));
            }},
        TidyCase{"FirstTwentyKept", R"({"schedules":)" + schedules_json(25, 2) + "}",
                 [](const AccessSettings& a) {
                   ASSERT_EQ(a.schedules.size(), 20u);
                   EXPECT_EQ(a.schedules[0].minute, 0);
                   EXPECT_EQ(a.schedules[1].minute, 1);
                   EXPECT_EQ(a.schedules[2].minute, 3);
                   EXPECT_EQ(a.schedules[19].minute, 20);
                 }}),
    [](const testing::TestParamInfo<TidyCase>& info) { return std::string(info.param.name); });

struct WayInCase {
  const char* name;
  std::string config;
  bool password_enabled;
};
void PrintTo(const WayInCase& c, std::ostream* os) { *os << c.name; }

class KeepOneWayIn : public testing::TestWithParam<WayInCase> {};

TEST_P(KeepOneWayIn, PasswordTurnedBackOnWithoutAnotherWay) {
  StoreFixture f;
  auto r = configure_access(*f.store, parse(GetParam().config));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->access.password_enabled, GetParam().password_enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Configs, KeepOneWayIn,
    testing::Values(WayInCase{"OnlyPasswordOff", R"({"settings":{"password_enabled":false}})", true},
                    WayInCase{"DelayedOn",
                              R"({"settings":{"password_enabled":false,"delayed_enabled":true}})", false},
                    WayInCase{"ScheduledWithoutSchedules",
                              R"({"settings":{"password_enabled":false,"scheduled_enabled":true}})", true},
                    WayInCase{"ScheduledWithOnlyBadSchedules",
                              R"({"settings":{"password_enabled":false,"scheduled_enabled":true,)"
                              R"("schedules":[{"weekday":1,"hour":25,"minute":0,"duration_mins":5}]}})",
                              true},
                    WayInCase{"ScheduledWithSchedule",
                              R"({"settings":{"password_enabled":false,"scheduled_enabled":true,)"
                              R"("schedules":[{"weekday":1,"hour":2,"minute":0,"duration_mins":5}]}})",
                              false},
                    WayInCase{"SentenceOnWithoutStoredSentence",
                              R"({"settings":{"password_enabled":false,"sentence_enabled":true}})", true},
                    WayInCase{"SentenceStoredInTheSameConfiguration",
                              R"({"settings":{"password_enabled":false,"sentence_enabled":true},)"
                              R"("sentence":"one two three four five"})",
                              false}),
    [](const testing::TestParamInfo<WayInCase>& info) { return std::string(info.param.name); });

TEST(ConfigureAccess, PasswordSetRemovedOrLeft) {
  StoreFixture f;
  auto set = configure_access(*f.store, parse(R"({"password":"hunter22"})"));
  ASSERT_TRUE(set.ok()) << set.error().message();
  ASSERT_TRUE(set->password);
  EXPECT_TRUE(set->password->verify("hunter22"));

  auto untouched = configure_access(*f.store, parse(R"({"password":null,"sentence":5})"));
  ASSERT_TRUE(untouched.ok());
  EXPECT_EQ(untouched->password, set->password);

  // Removing the password leaves the method flag as it was.
  auto off =
      configure_access(*f.store, parse(R"({"settings":{"password_enabled":false,"delayed_enabled":true}})"));
  ASSERT_TRUE(off.ok());
  auto removed = configure_access(*f.store, parse(R"({"password":""})"));
  ASSERT_TRUE(removed.ok());
  EXPECT_FALSE(removed->password);
  EXPECT_FALSE(removed->access.password_enabled);
}

TEST(ConfigureAccess, SentenceNormalisedAndShownCollapsed) {
  StoreFixture f;
  auto r = configure_access(*f.store, parse("{\"sentence\":\"  Quiet  minds\\tbuild   strong, days \"}"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_TRUE(r->sentence);
  EXPECT_TRUE(r->sentence->verify("quiet minds build strong days"));
  EXPECT_EQ(r->sentence_text, "Quiet minds build strong, days");
  EXPECT_TRUE(r->access.sentence_enabled);

  auto cleared = configure_access(*f.store, parse(R"({"sentence":"?! ..."})"));
  ASSERT_TRUE(cleared.ok());
  EXPECT_FALSE(cleared->sentence);
  EXPECT_FALSE(cleared->sentence_text);
  EXPECT_FALSE(cleared->access.sentence_enabled);
}

TEST(ConfigureAccess, RefusalsSaveNothing) {
  struct Case {
    const char* config;
    const char* error;
  } cases[] = {
      {R"({"sentence":"too short","password":"new-one"})", "pass-sentence must be at least 4 words"},
      {R"({"settings":"open","password":"new-one"})",
       "access settings: invalid type: string \"open\", expected struct AccessSettings"},
      {R"({"settings":null})", "access settings: invalid type: null, expected struct AccessSettings"},
      {R"({"settings":{"delay_mins":-1}})", "access settings: invalid value: integer `-1`, expected u64"},
  };
  for (const Case& c : cases) {
    StoreFixture f;
    const std::string before = f.file_text();
    auto r = configure_access(*f.store, parse(c.config));
    ASSERT_FALSE(r.ok()) << c.config;
    EXPECT_EQ(r.error().message(), c.error) << c.config;
    EXPECT_EQ(f.file_text(), before);
    EXPECT_EQ(f.store->load(), VantleConfig{});
  }
}

TEST(ConfigureAccessFromGate, IgnoresUnreadableSettingsAndShortSentences) {
  StoreFixture f;
  auto r = configure_access_from_gate(
      *f.store, parse(R"({"settings":"open","password":"new-one","sentence":"Too short"})"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->access, AccessSettings{.sentence_enabled = true});
  ASSERT_TRUE(r->password);
  EXPECT_TRUE(r->password->verify("new-one"));
  ASSERT_TRUE(r->sentence);
  EXPECT_TRUE(r->sentence->verify("too short"));
  EXPECT_EQ(r->sentence_text, "Too short");
}

TEST(ConfigureAccess, FailedSaveKeepsTheSettings) {
  VantleConfig initial;
  initial.decider.api_key = "k";  // a secret, so the failing protection makes the save fail
  StoreFixture f(initial);
  f.protection.fail = true;
  auto r = configure_access(*f.store, parse(R"({"settings":{"delayed_enabled":true}})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "protecting the decision-model API key: the key store is locked");
  EXPECT_FALSE(f.store->load().access.delayed_enabled);
}

}  // namespace
}  // namespace selk::vantle
