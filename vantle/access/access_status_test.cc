#include "vantle/access/access_status.h"

#include <gtest/gtest.h>

#include "base/codec.h"

namespace selk::vantle {
namespace {

const base::UtcOffsetFn kUtc = [](std::int64_t) -> std::optional<std::int64_t> { return 0; };
// 2026-03-04 10:00:00 UTC, a Wednesday.
constexpr std::int64_t kNow = 1'772'618'400'000;

std::string text(const base::json::Value& v) { return base::json::to_compact_text(v); }

TEST(AccessStatus, FreshSettingsGolden) {
  EXPECT_EQ(
      text(access_status_json(VantleConfig{}, GateState{}, std::nullopt, kNow, kUtc)),
      R"({"cloud":null,"delayed":{"delay_mins":120,"enabled":false,"expires_at_ms":null,"opens_at_ms":null,)"
      R"("requested_at_ms":null,"window_mins":5,"window_open":false},"governance":"self","has_password":false,)"
      R"("has_sentence":false,"locked_out_until_ms":null,"methods":[],"protected":false,"scheduled":{)"
      R"("enabled":false,"next_end_ms":null,"next_start_ms":null,"open":false},"sentence_words":null,)"
      R"("session_ms":900000,"settings":{"delay_mins":120,"delayed_enabled":false,"password_enabled":true,)"
      R"("scheduled_enabled":false,"schedules":[],"sentence_enabled":false,"window_mins":5},)"
      R"("unlocked":false,"unlocked_until_ms":null})");
}

TEST(AccessStatus, DelayedRequest) {
  VantleConfig c;
  c.access.delayed_enabled = true;
  c.access.delay_mins = 10;
  c.access.window_mins = 5;
  struct Case {
    std::int64_t requested_ago_ms;
    bool shown, open;
  } cases[] = {
      {60'000, true, false},  // inside the delay
      {600'000, true, true},  // the window has just opened
      {899'999, true, true},
      {900'000, false, false},  // past delay and window: still stored, shown as nothing
  };
  for (const Case& k : cases) {
    const auto v = access_status_json(c, GateState{}, kNow - k.requested_ago_ms, kNow, kUtc);
    const base::json::Object& d = v.as_object().find("delayed")->as_object();
    EXPECT_EQ(!d.find("requested_at_ms")->is_null(), k.shown) << k.requested_ago_ms;
    EXPECT_EQ(d.find("window_open")->as_bool(), k.open) << k.requested_ago_ms;
    if (k.shown) {
      EXPECT_EQ(d.find("opens_at_ms")->as_uint(),
                static_cast<std::uint64_t>(kNow - k.requested_ago_ms + 600'000));
      EXPECT_EQ(d.find("expires_at_ms")->as_uint(),
                static_cast<std::uint64_t>(kNow - k.requested_ago_ms + 900'000));
    }
  }
}

TEST(AccessStatus, SentenceWordsAndGateState) {
  VantleConfig c;
  c.setup_complete = true;
  c.sentence = PasswordRecord{"salt", "hash"};
  c.sentence_text = "Walk the , quiet road";
  c.access.sentence_enabled = true;
  GateState state;
  state.methods = {"sentence"};
  state.open_until_ms = kNow + 5;
  const auto v = access_status_json(c, state, std::nullopt, kNow, kUtc);
  const base::json::Object& o = v.as_object();
  EXPECT_EQ(text(*o.find("sentence_words")), R"(["Walk","the","quiet","road"])");
  EXPECT_TRUE(o.find("protected")->as_bool());
  EXPECT_TRUE(o.find("unlocked")->as_bool());
  EXPECT_EQ(o.find("unlocked_until_ms")->as_uint(), static_cast<std::uint64_t>(kNow + 5));
  EXPECT_TRUE(o.find("has_sentence")->as_bool());
  // Without the record the words are not shown, even with the text stored.
  c.sentence.reset();
  EXPECT_TRUE(
      access_status_json(c, state, std::nullopt, kNow, kUtc).as_object().find("sentence_words")->is_null());
}

TEST(AccessStatus, PairedAndScheduled) {
  VantleConfig c;
  c.setup_complete = true;
  c.access.delayed_enabled = true;
  c.access.scheduled_enabled = true;
  c.access.schedules = {{-1, 9, 30, 60}, {-1, 11, 0, 15}};  // 09:30-10:30 open, then 11:00
  c.seat = SeatConfig{"https://h.example", "seat-7", "token", "Maple House"};
  const auto bare = access_status_json(c, GateState{}, std::nullopt, kNow, kUtc);
  const base::json::Object& o = bare.as_object();
  EXPECT_EQ(o.find("governance")->as_string(), "cloud");
  EXPECT_FALSE(o.find("protected")->as_bool());
  EXPECT_EQ(text(*o.find("cloud")),
            R"({"allow_local_pause":false,"garden_name":"Maple House","policy_applied_at_ms":null,)"
            R"("policy_version":null,"seat_id":"seat-7"})");
  EXPECT_EQ(text(*o.find("scheduled")), R"({"enabled":true,"next_end_ms":)" +
                                            std::to_string(kNow + 1'800'000) + R"(,"next_start_ms":)" +
                                            std::to_string(kNow + 3'600'000) + R"(,"open":true})");

  c.cloud_policy = CloudPolicyMeta{};
  c.cloud_policy->version = 4;
  c.cloud_policy->applied_at_ms = 123;
  c.cloud_policy->allow_local_pause = true;
  EXPECT_EQ(text(*access_status_json(c, GateState{}, std::nullopt, kNow, kUtc).as_object().find("cloud")),
            R"({"allow_local_pause":true,"garden_name":"Maple House","policy_applied_at_ms":123,)"
            R"("policy_version":4,"seat_id":"seat-7"})");
}

}  // namespace
}  // namespace selk::vantle
