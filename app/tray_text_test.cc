#include "app/tray_text.h"

#include <gtest/gtest.h>

namespace selk::app {
namespace {

TEST(TrayTextTest, RelativeTime) {
  const struct {
    std::int64_t age_ms;
    const char* text;
  } rows[] = {{-5'000, "just now"},   {0, "just now"},       {59'999, "just now"},  {60'000, "1m ago"},
              {3'599'999, "59m ago"}, {3'600'000, "1h ago"}, {7'200'000, "2h ago"}, {90'000'000, "25h ago"}};
  const std::int64_t now = 1'800'000'000'000;
  for (const auto& r : rows) EXPECT_EQ(relative_time_text(now - r.age_ms, now), r.text) << r.age_ms;
}

TEST(TrayTextTest, ClockInLocalTime) {
  constexpr std::int64_t kDay = 1'800'000'000'000 / 86'400'000 * 86'400'000;  // a UTC midnight
  constexpr std::int64_t kHour = 3'600'000;
  const struct {
    std::int64_t at;
    std::optional<std::int64_t> offset;
    const char* text;
  } rows[] = {
      {kDay + 30 * 60'000, std::nullopt, "12:30 am"},
      {kDay + 12 * kHour, std::nullopt, "12:00 pm"},
      {kDay + 13 * kHour + 7 * 60'000, std::nullopt, "1:07 pm"},
      {kDay + 21 * kHour + 5 * 60'000, std::nullopt, "9:05 pm"},
      // Two fixed zones: the same instant read at UTC+2 and at UTC-5.
      {kDay + 21 * kHour + 5 * 60'000, 2 * kHour, "11:05 pm"},
      {kDay + 2 * kHour, -5 * kHour, "9:00 pm"},
      {kDay - 60'000, std::nullopt, "11:59 pm"},
  };
  for (const auto& r : rows) EXPECT_EQ(clock_text(r.at, r.offset), r.text) << r.at;
}

TEST(TrayTextTest, ShortenWords) {
  EXPECT_EQ(shorten_words("", 6), "");
  EXPECT_EQ(shorten_words("one two", 6), "one two");
  EXPECT_EQ(shorten_words("  the   model\tdid not\nanswer in time at all ", 6),
            "the model did not answer in\u2026");
  EXPECT_EQ(shorten_words("a b c d e f", 6), "a b c d e f");
}

TEST(TrayTextTest, Lines) {
  TraySnapshot base;
  base.setup_complete = true;
  base.running = true;
  base.pause_allowed = true;
  base.now_ms = 1'800'000'000'000;

  struct Row {
    const char* what;
    TraySnapshot s;
    TrayView expected;
  };
  auto with = [&](auto change) {
    TraySnapshot s = base;
    change(s);
    return s;
  };
  const Row rows[] = {
      {"set-up not finished",
       with([](TraySnapshot& s) { s.setup_complete = false; }),
       {"Setup not finished", "Judge: decision model not set up", "Not connected to a household", false,
        false, false, true}},
      {"paused until",
       with([](TraySnapshot& s) {
         s.paused = true;
         s.paused_until_ms = 1'800'000'000'000 / 86'400'000 * 86'400'000 + 30 * 60'000;
       }),
       {"Paused until 12:30 am", "Judge: decision model not set up", "Not connected to a household", false,
        true, false, true}},
      {"paused without end",
       with([](TraySnapshot& s) { s.paused = true; }),
       {"Paused", "Judge: decision model not set up", "Not connected to a household", false, true, false,
        true}},
      {"holding",
       with([](TraySnapshot& s) { s.holding = true; }),
       {"Holding the screen \u00b7 cannot see or judge", "Judge: decision model not set up",
        "Not connected to a household", true, false, false, true}},
      {"an eight-word error",
       with([](TraySnapshot& s) { s.last_error = "the screen could not be read this time"; }),
       {"Monitoring \u00b7 the screen could not be read\u2026", "Judge: decision model not set up",
        "Not connected to a household", true, false, false, true}},
      {"not running",
       with([](TraySnapshot& s) { s.running = false; }),
       {"Not monitoring", "Judge: decision model not set up", "Not connected to a household", false, false,
        false, true}},
      {"gate refuses the pause",
       with([](TraySnapshot& s) { s.pause_allowed = false; }),
       {"Monitoring", "Judge: decision model not set up", "Not connected to a household", false, false, false,
        true}},
      {"judge with a language model",
       with([](TraySnapshot& s) {
         s.decider_ready = true;
         s.provider = "openrouter";
         s.model = "small-vision";
         s.llm_provider = "anthropic";
       }),
       {"Monitoring", "Judge: openrouter \u00b7 small-vision \u2192 anthropic when unsure",
        "Not connected to a household", true, false, false, true}},
      {"blank garden name",
       with([](TraySnapshot& s) {
         s.paired = true;
         s.garden_name = "   ";
       }),
       {"Monitoring", "Judge: decision model not set up", "Connected to your household", true, false, true,
        true}},
      {"error wins over the sync age",
       with([](TraySnapshot& s) {
         s.paired = true;
         s.garden_name = " Home ";
         s.cloud_error = "the household backend did not answer in time";
         s.last_sync_ms = s.now_ms - 120'000;
       }),
       {"Monitoring", "Judge: decision model not set up",
        "Connected to  Home  \u00b7 the household backend did not\u2026", true, false, true, true}},
      {"sync age",
       with([](TraySnapshot& s) {
         s.paired = true;
         s.garden_name = "Home";
         s.last_sync_ms = s.now_ms - 120'000;
       }),
       {"Monitoring", "Judge: decision model not set up", "Connected to Home \u00b7 synced 2m ago", true,
        false, true, true}},
      {"intervention showing",
       with([](TraySnapshot& s) { s.showing = true; }),
       {"Monitoring", "Judge: decision model not set up", "Not connected to a household", true, false, false,
        false}},
  };
  for (const Row& r : rows) {
    const TrayView v = tray_view(r.s);
    EXPECT_EQ(v.status, r.expected.status) << r.what;
    EXPECT_EQ(v.judge, r.expected.judge) << r.what;
    EXPECT_EQ(v.garden, r.expected.garden) << r.what;
    EXPECT_EQ(v.pause, r.expected.pause) << r.what;
    EXPECT_EQ(v.resume, r.expected.resume) << r.what;
    EXPECT_EQ(v.sync, r.expected.sync) << r.what;
    EXPECT_EQ(v.quit, r.expected.quit) << r.what;
  }
}

}  // namespace
}  // namespace selk::app
