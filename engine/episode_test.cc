#include "engine/episode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace selk::engine {
namespace {

TEST(NormalizeSignalTest, RefusedTypes) {
  struct Case {
    std::optional<std::string> type;
    const char* message;
  };
  const Case cases[] = {
      {std::nullopt, "unknown signal type: None"}, {"Idle", "unknown signal type: Idle"},
      {" idle", "unknown signal type:  idle"},     {"", "unknown signal type: "},
      {"idle ", "unknown signal type: idle "},
  };
  for (const Case& c : cases) {
    SignalDto raw;
    raw.type = c.type;
    auto signal = normalize_signal(raw, 5);
    ASSERT_FALSE(signal.ok()) << c.message;
    EXPECT_EQ(signal.error().message(), c.message);
    EXPECT_EQ(signal.error().code(), "unknown_signal_type");
  }
}

TEST(NormalizeSignalTest, EveryTypeText) {
  const std::pair<const char*, SignalType> cases[] = {
      {"focus_change", SignalType::kFocusChange},
      {"url_change", SignalType::kUrlChange},
      {"app_change", SignalType::kAppChange},
      {"idle", SignalType::kIdle},
      {"media", SignalType::kMedia},
      {"input", SignalType::kInput},
  };
  for (const auto& [text, type] : cases) {
    SignalDto raw;
    raw.type = text;
    auto signal = normalize_signal(raw, 0);
    ASSERT_TRUE(signal.ok()) << text;
    EXPECT_EQ(signal->type, type);
    EXPECT_EQ(label(type), text);
  }
}

TEST(NormalizeSignalTest, Fields) {
  SignalDto raw;
  raw.type = "url_change";
  raw.app = "  Firefox ";
  raw.url = " \tHTTPS://WWW.YouTube.com/Watch  ";
  raw.title = " \u2003 ";
  raw.category = "\u00a0Vid\u00c9o\u3000";
  raw.media_playing = false;
  auto signal = normalize_signal(raw, 777);
  ASSERT_TRUE(signal.ok());
  Signal expected;
  expected.timestamp = 777;
  expected.type = SignalType::kUrlChange;
  expected.app = "Firefox";
  expected.url = "https://www.youtube.com/watch";
  expected.category = "vid\u00e9o";
  expected.media_playing = false;
  EXPECT_EQ(*signal, expected);

  raw.timestamp = 42;
  raw.url = "";
  raw.category = " ";
  auto stamped = normalize_signal(raw, 777);
  ASSERT_TRUE(stamped.ok());
  EXPECT_EQ(stamped->timestamp, 42);
  EXPECT_FALSE(stamped->url.has_value());
  EXPECT_FALSE(stamped->category.has_value());
}

TEST(NormalizeSignalTest, IdleSeconds) {
  struct Case {
    double raw;
    std::optional<double> idle;
  };
  const Case cases[] = {{-1.0, std::nullopt},
                        {std::nan(""), std::nullopt},
                        {-0.0, -0.0},
                        {0.0, 0.0},
                        {61.5, 61.5},
                        {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()}};
  for (const Case& c : cases) {
    SignalDto raw;
    raw.type = "idle";
    raw.idle_seconds = c.raw;
    auto signal = normalize_signal(raw, 0);
    ASSERT_TRUE(signal.ok());
    EXPECT_EQ(signal->idle_seconds, c.idle) << c.raw;
  }
}

Signal at(int64_t ms, SignalType type = SignalType::kFocusChange, std::optional<std::string> app = "code",
          std::optional<std::string> category = std::nullopt) {
  Signal s;
  s.timestamp = ms;
  s.type = type;
  s.app = std::move(app);
  s.category = std::move(category);
  return s;
}

TEST(EpisodeBuilderTest, FirstSignalOpensEpZero) {
  EpisodeBuilder builder;
  EXPECT_FALSE(builder.snapshot().has_value());
  EXPECT_FALSE(builder.open_surface().has_value());
  Signal first = at(1000);
  first.title = "main.cc";
  Consumed c = builder.consume(first);
  EXPECT_FALSE(c.ended.has_value());
  Episode expected;
  expected.episode_id = "ep-0";
  expected.start_time = 1000;
  expected.app = "code";
  expected.title = "main.cc";
  EXPECT_EQ(c.open, expected);
  EXPECT_EQ(builder.snapshot(), expected);
  EXPECT_EQ(builder.counter(), 1u);
}

TEST(EpisodeBuilderTest, SpanLimitClosesAtSixtySeconds) {
  EpisodeBuilder builder;
  EXPECT_FALSE(builder.consume(at(0)).ended);
  EXPECT_FALSE(builder.consume(at(30'000)).ended);
  Consumed last_in = builder.consume(at(59'999));
  EXPECT_FALSE(last_in.ended);
  EXPECT_EQ(last_in.open.duration_ms, 59'999);

  Consumed split = builder.consume(at(60'000, SignalType::kInput));
  ASSERT_TRUE(split.ended.has_value());
  EXPECT_EQ(split.ended->episode.episode_id, "ep-0");
  EXPECT_EQ(split.ended->episode.end_time, 60'000);
  EXPECT_EQ(split.ended->episode.duration_ms, 60'000);
  // The closing signal was applied to the old episode before it closed.
  EXPECT_FALSE(split.ended->episode.frozen);
  EXPECT_EQ(split.open.episode_id, "ep-1");
  EXPECT_EQ(split.open.start_time, 60'000);
  EXPECT_EQ(split.open.duration_ms, 0);
}

TEST(EpisodeBuilderTest, SurfaceChanges) {
  struct Case {
    const char* name;
    Signal next;
    bool closes;
  };
  Signal title_only = at(5000, SignalType::kFocusChange, "code", "dev");
  title_only.title = "other";
  Signal url_only = at(5000, SignalType::kUrlChange, "code", "dev");
  url_only.url = "https://x.test/";
  const Case cases[] = {
      {"category alone", at(5000, SignalType::kFocusChange, "code", "news"), true},
      {"app alone", at(5000, SignalType::kFocusChange, "Code", "dev"), true},
      {"category dropped", at(5000, SignalType::kFocusChange, "code", std::nullopt), true},
      {"title alone", title_only, false},
      {"address alone", url_only, false},
  };
  for (const Case& c : cases) {
    EpisodeBuilder builder;
    Signal first = at(1000, SignalType::kFocusChange, "code", "dev");
    first.title = "first";
    builder.consume(first);
    Consumed r = builder.consume(c.next);
    ASSERT_EQ(r.ended.has_value(), c.closes) << c.name;
    if (c.closes) {
      EXPECT_EQ(r.ended->episode.end_time, 5000) << c.name;
      EXPECT_EQ(r.ended->episode.duration_ms, 4000) << c.name;
      // The new signal's title and address stay with the new episode.
      EXPECT_EQ(r.ended->episode.title, "first") << c.name;
      EXPECT_EQ(r.ended->surface.category, "dev") << c.name;
      EXPECT_EQ(r.open.episode_id, "ep-1") << c.name;
    } else {
      EXPECT_EQ(r.open.episode_id, "ep-0") << c.name;
      EXPECT_EQ(r.open.title, c.next.title ? c.next.title : first.title) << c.name;
      EXPECT_EQ(builder.open_surface()->url, c.next.url) << c.name;
    }
  }
}

TEST(EpisodeBuilderTest, AppIsKeptTitleUrlCategoryFollow) {
  EpisodeBuilder builder;
  Signal first = at(0, SignalType::kFocusChange, std::nullopt, std::nullopt);
  first.url = "a.test";
  first.title = "A";
  builder.consume(first);
  Signal second = at(100, SignalType::kUrlChange, std::nullopt, std::nullopt);
  second.url = "b.test";
  builder.consume(second);
  EXPECT_EQ(builder.snapshot()->title, "A");
  EXPECT_EQ(builder.open_surface(), (EpisodeSurface{"b.test", std::nullopt, false}));
}

TEST(EpisodeBuilderTest, FrozenRule) {
  auto idle_report = [](int64_t ms, double seconds) {
    Signal s = at(ms, SignalType::kIdle);
    s.idle_seconds = seconds;
    return s;
  };
  Signal media_on = at(3000, SignalType::kFocusChange);
  media_on.media_playing = true;
  Signal media_off = at(6000, SignalType::kMedia);
  media_off.media_playing = false;
  struct Case {
    const char* name;
    std::vector<Signal> middle;
    int64_t end_ms;
    bool frozen;
  };
  const Case cases[] = {
      {"quiet 12 s", {}, 12'000, true},
      {"quiet 9.999 s", {}, 9'999, false},
      {"quiet exactly 10 s", {}, 10'000, true},
      {"one input", {at(4000, SignalType::kInput)}, 12'000, false},
      {"idle 59 s is no report", {idle_report(4000, 59.0)}, 12'000, true},
      {"idle 60 s", {idle_report(4000, 60.0)}, 12'000, false},
      {"idle then input clears idle but input counts",
       {idle_report(2000, 90), at(3000, SignalType::kInput)},
       12'000,
       false},
      {"media playing", {media_on}, 12'000, false},
      {"media stopped again", {media_on, media_off}, 12'000, true},
  };
  for (const Case& c : cases) {
    EpisodeBuilder builder;
    builder.consume(at(0));
    for (const Signal& s : c.middle) builder.consume(s);
    auto ended = builder.finalize(c.end_ms);
    ASSERT_TRUE(ended.has_value()) << c.name;
    EXPECT_EQ(ended->episode.frozen, c.frozen) << c.name;
  }
}

TEST(EpisodeBuilderTest, IdleFlagOnSurface) {
  EpisodeBuilder builder;
  builder.consume(at(0));
  Signal idle = at(1000, SignalType::kIdle);
  idle.idle_seconds = 60.0;
  builder.consume(idle);
  EXPECT_TRUE(builder.open_surface()->idle);
  Signal shorter = at(2000, SignalType::kIdle);
  shorter.idle_seconds = 5.0;
  builder.consume(shorter);
  EXPECT_TRUE(builder.open_surface()->idle);
  builder.consume(at(3000, SignalType::kInput));
  EXPECT_FALSE(builder.open_surface()->idle);
}

TEST(EpisodeBuilderTest, Finalize) {
  EpisodeBuilder builder;
  EXPECT_FALSE(builder.finalize(std::nullopt).has_value());
  builder.consume(at(1000));
  builder.consume(at(4000));
  auto ended = builder.finalize(std::nullopt);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->episode.end_time, 4000);
  EXPECT_EQ(ended->episode.duration_ms, 3000);
  EXPECT_FALSE(builder.finalize(std::nullopt).has_value());
  EXPECT_FALSE(builder.snapshot().has_value());
  EXPECT_EQ(builder.counter(), 1u);
  EXPECT_EQ(builder.consume(at(5000)).open.episode_id, "ep-1");

  auto given = builder.finalize(9000);
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->episode.end_time, 9000);
  EXPECT_EQ(given->episode.duration_ms, 4000);
}

TEST(EpisodeBuilderTest, OptionsAndOldSignals) {
  EpisodeBuilder builder(EpisodeBuilderOptions{"x", 100, 1000, 5.0});
  builder.consume(at(10'000));
  Consumed older = builder.consume(at(2'000));
  EXPECT_FALSE(older.ended.has_value());
  EXPECT_EQ(older.open.episode_id, "x0");
  EXPECT_EQ(older.open.duration_ms, -8'000);
  EXPECT_FALSE(older.open.frozen);
  Consumed split = builder.consume(at(11'000));
  ASSERT_TRUE(split.ended.has_value());
  EXPECT_EQ(split.open.episode_id, "x1");
}

TEST(EpisodeBuilderTest, ExtremeTimesSaturate) {
  EpisodeBuilder builder;
  builder.consume(at(std::numeric_limits<int64_t>::min()));
  Consumed far = builder.consume(at(std::numeric_limits<int64_t>::max()));
  ASSERT_TRUE(far.ended.has_value());
  EXPECT_EQ(far.ended->episode.duration_ms, std::numeric_limits<int64_t>::max());

  builder.consume(at(std::numeric_limits<int64_t>::min()));
  EXPECT_EQ(builder.snapshot()->duration_ms, std::numeric_limits<int64_t>::min());
}

}  // namespace
}  // namespace selk::engine
