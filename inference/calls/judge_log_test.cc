#include "inference/calls/judge_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include "base/testing/fake_clock.h"
#include "base/utf8.h"

namespace selk::inference {
namespace {

constexpr int64_t kStart = 1'700'000'000'000;

class JudgeLogTest : public testing::Test {
 protected:
  base::FakeClock clock{kStart};
  JudgeRecords records{clock};

  JudgeLogEntry entry(std::string layer = "decide") {
    return records.new_entry(layer, "sorvane:m", engine::JudgeRequest{}, 0);
  }
  std::vector<uint64_t> seqs(uint64_t since, uint64_t limit) {
    std::vector<uint64_t> out;
    for (const JudgeLogEntry& e : records.since(since, limit)) out.push_back(e.seq);
    return out;
  }
};

std::vector<uint64_t> range(uint64_t first, uint64_t last) {
  std::vector<uint64_t> out;
  for (uint64_t i = first; i <= last; ++i) out.push_back(i);
  return out;
}

TEST_F(JudgeLogTest, NumbersFromOneAndGoesOnAfterAClear) {
  EXPECT_EQ(records.push(entry()), 1u);
  EXPECT_EQ(records.push(entry()), 2u);
  records.clear();
  EXPECT_TRUE(records.since(0, 10).empty());
  EXPECT_EQ(records.push(entry()), 3u);
  EXPECT_EQ(seqs(0, 10), std::vector<uint64_t>{3});
}

TEST_F(JudgeLogTest, KeepsTheNewest500AndPagesFromTheOldest) {
  for (int i = 0; i < 501; ++i) records.push(entry());
  EXPECT_EQ(seqs(0, 1000), range(2, 501));
  EXPECT_EQ(seqs(0, 0), std::vector<uint64_t>{2}) << "a limit of 0 counts as 1";
  EXPECT_EQ(seqs(480, 5), range(481, 485)) << "the oldest five of twenty, not the newest";
  EXPECT_TRUE(seqs(501, 10).empty()) << "nothing after the newest";
  // Once full the ring keeps its order through many more pushes.
  for (int i = 0; i < 777; ++i) records.push(entry());
  EXPECT_EQ(seqs(0, 1000), range(779, 1278));
}

TEST_F(JudgeLogTest, APushFillsOnlyAMissingTime) {
  JudgeLogEntry a = entry();
  a.at_ms = 0;
  JudgeLogEntry b = entry();
  b.at_ms = 42;
  clock.advance_ms(5);
  records.push(a);
  records.push(b);
  auto got = records.since(0, 10);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].at_ms, kStart + 5);
  EXPECT_EQ(got[1].at_ms, 42);
}

TEST_F(JudgeLogTest, ANewEntryCarriesTheRequest) {
  engine::JudgeRequest request;
  request.app = "firefox.exe";
  request.url = "https://example.com/";
  request.a11y_summary = "caf\xC3\xA9 \xF0\x9F\x98\x80";  // six characters, eleven bytes
  JudgeLogEntry e = records.new_entry("ai", "byok:x", request, 3);
  EXPECT_EQ(e.seq, 0u);
  EXPECT_EQ(e.at_ms, kStart);
  EXPECT_EQ(e.layer, "ai");
  EXPECT_EQ(e.judge, "byok:x");
  EXPECT_EQ(e.app, "firefox.exe");
  EXPECT_EQ(e.title, std::nullopt);
  EXPECT_EQ(e.url, "https://example.com/");
  EXPECT_EQ(e.screen_chars, 6u);
  EXPECT_EQ(e.frames, 3u);
  EXPECT_EQ(e.outcome, "quiet");
  EXPECT_EQ(e.action, "none");
  EXPECT_TRUE(e.detail.is_null());
}

TEST_F(JudgeLogTest, TriggerTexts) {
  using Flags = engine::ChangeFlags;
  struct Case {
    std::optional<Flags> flags;
    uint64_t frames;
    const char* trigger;
  } cases[] = {
      {std::nullopt, 2, "check"},
      {Flags{.text_changed = true, .typed = true}, 0, "text changed, typed"},
      {Flags{.focus_changed = true, .text_changed = true, .pixels_changed = true, .typed = true}, 1,
       "focus changed, text changed, typed, pixels changed"},
      {Flags{}, 2, "screen check"},
      {Flags{}, 0, "unchanged"},
  };
  for (const auto& c : cases) {
    engine::JudgeRequest request;
    request.change_flags = c.flags;
    EXPECT_EQ(records.new_entry("decide", "j", request, c.frames).trigger, c.trigger);
  }
}

TEST_F(JudgeLogTest, APendingTriggerServesOneEntry) {
  records.set_llm_status_text("first");
  records.set_llm_status_text("the decider was unsure");  // replaces the one still pending
  EXPECT_EQ(entry().trigger, "the decider was unsure");
  EXPECT_EQ(entry().trigger, "check");
  EXPECT_EQ(records.take_llm_status_text(), std::nullopt);
}

TEST(JudgeLogEntryTest, ActionsAndErrors) {
  struct Case {
    engine::JudgeAction action;
    const char* word;
    const char* outcome;
  } cases[] = {{engine::JudgeAction::kNone, "none", "quiet"},
               {engine::JudgeAction::kMessage, "message", "message"},
               {engine::JudgeAction::kNudge, "nudge", "intervene"},
               {engine::JudgeAction::kCover, "cover", "intervene"},
               {engine::JudgeAction::kLock, "lock", "intervene"}};
  for (const auto& c : cases) {
    JudgeLogEntry e = log_entry_set_action(JudgeLogEntry{}, engine::Judgment{c.action, "m", "n"});
    EXPECT_EQ(e.action, c.word);
    EXPECT_EQ(e.outcome, c.outcome);
    EXPECT_EQ(e.message, "m");
    EXPECT_EQ(e.note, "n");
  }
  std::string long_error;
  for (int i = 0; i < 200; ++i) long_error += "a\xC3\xA9";  // 400 characters, 600 bytes
  JudgeLogEntry e = log_entry_set_error(JudgeLogEntry{}, long_error);
  EXPECT_EQ(e.outcome, "error");
  ASSERT_TRUE(e.error.has_value());
  EXPECT_EQ(*e.error, long_error.substr(0, 450));
  EXPECT_EQ(base::char_count(*e.error), 300u);
  // Broken bytes from a remote service are mended before they reach the front end's JSON.
  EXPECT_EQ(log_entry_set_error(JudgeLogEntry{}, "bad \xFF end").error, "bad \xEF\xBF\xBD end");
}

ModelCall call(uint64_t latency, bool ok, Usage usage = {}) {
  ModelCall c;
  c.judge = "sorvane:m";
  c.latency_ms = latency;
  c.ok = ok;
  c.usage = usage;
  return c;
}

TEST_F(JudgeLogTest, TotalsCountFailuresButNotTheirLatency) {
  EXPECT_EQ(records.usage_totals_snapshot(), std::nullopt);
  records.record_model_usage(call(100, true, {.input_tokens = 10, .cost_usd = 0.5}));
  clock.advance_ms(10);
  records.record_model_usage(call(9000, false, {.input_tokens = 5, .output_tokens = 7, .cost_usd = 0.0}));
  records.record_model_usage(call(201, true));
  auto s = records.usage_totals_snapshot();
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->calls, 3u);
  EXPECT_EQ(s->failures, 1u);
  EXPECT_EQ(s->avg_latency_ms, 150u);
  EXPECT_EQ(s->max_latency_ms, 201u);
  EXPECT_EQ(s->input_tokens, 15u) << "a failed call's figures still count";
  EXPECT_EQ(s->output_tokens, 7u);
  EXPECT_EQ(s->cost_usd, 0.5);
  EXPECT_EQ(s->cost_calls, 2u) << "a reported cost of 0 is a reported cost";
  EXPECT_EQ(s->since_ms, kStart);
  EXPECT_EQ(records.model_stats_snapshot(), call(201, true));

  records.reset_usage_stats();
  EXPECT_EQ(records.usage_totals_snapshot(), std::nullopt);
  EXPECT_EQ(records.model_stats_snapshot(), std::nullopt);
  records.record_model_usage(call(5, true));
  EXPECT_EQ(records.usage_totals_snapshot()->since_ms, kStart + 10);
}

TEST_F(JudgeLogTest, SumsSaturateInsteadOfWrapping) {
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  records.record_model_usage(call(max, true, {.input_tokens = max, .reasoning_tokens = max - 1}));
  records.record_model_usage(call(max, true, {.input_tokens = max, .reasoning_tokens = 5}));
  auto s = records.usage_totals_snapshot();
  EXPECT_EQ(s->input_tokens, max);
  EXPECT_EQ(s->reasoning_tokens, max);
  EXPECT_EQ(s->max_latency_ms, max);
  EXPECT_EQ(s->avg_latency_ms, max / 2) << "the latency sum saturates too";
}

TEST_F(JudgeLogTest, CallAttemptsAreCountedApartFromTheTotals) {
  records.record_model_call("decide", "sorvane:m", std::nullopt);
  clock.advance_ms(3);
  records.record_model_call("llm", "byok:x", std::string(250, 'e'));
  ModelCallAttempts a = records.model_calls_snapshot();
  EXPECT_EQ(a.count, 2u);
  EXPECT_EQ(a.latest, (ModelCallAttempt{"llm", "byok:x", std::string(200, 'e'), kStart + 3}));
  EXPECT_EQ(records.usage_totals_snapshot(), std::nullopt);
}

TEST_F(JudgeLogTest, TheLastDeciderCallIsKeptWhole) {
  EXPECT_EQ(records.decider_calls_snapshot(), std::nullopt);
  DeciderLogEntry d;
  d.judge = "sorvane:m";
  d.choice = "nudge";
  d.probabilities = {{"nudge", 0.8}, {"none", 0.2}};
  records.store_last_decider_call(d);
  d.choice = "lock";
  records.store_last_decider_call(d);
  EXPECT_EQ(records.decider_calls_snapshot(), d);
}

TEST_F(JudgeLogTest, AnUnusableLockSkipsTheOperation) {
  records.push(entry());
  records.set_llm_status_text("pending");
  records.record_model_usage(call(5, true));
  records.record_model_call("decide", "j", std::nullopt);
  records.store_last_decider_call(DeciderLogEntry{});
  records.poison_locks_for_test();

  EXPECT_EQ(records.push(entry()), 2u) << "the entry is dropped but its number used up";
  EXPECT_EQ(records.push(entry()), 3u);
  EXPECT_TRUE(records.since(0, 10).empty());
  records.clear();
  EXPECT_EQ(records.take_llm_status_text(), std::nullopt);
  records.record_model_usage(call(5, true));
  records.reset_usage_stats();
  EXPECT_EQ(records.usage_totals_snapshot(), std::nullopt);
  EXPECT_EQ(records.model_stats_snapshot(), std::nullopt);
  EXPECT_EQ(records.model_calls_snapshot(), ModelCallAttempts{});
  EXPECT_EQ(records.decider_calls_snapshot(), std::nullopt);
}

// Numbers rise in the log's own order too, so paging by the highest number seen misses nothing.
TEST_F(JudgeLogTest, ThreadsAtOnceGetUniqueRisingNumbers) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 300;
  std::vector<std::vector<uint64_t>> numbers(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        numbers[t].push_back(records.push(entry()));
        records.record_model_usage(call(10, true, {.output_tokens = 2}));
        records.record_model_call("llm", "j", std::nullopt);
        if (i % 50 == 0) records.clear();
        auto page = records.since(0, 1000);
        EXPECT_LE(page.size(), kJudgeLogCapacity);
        for (size_t k = 1; k < page.size(); ++k) EXPECT_LT(page[k - 1].seq, page[k].seq);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<uint64_t> all;
  for (const auto& list : numbers) {
    for (size_t k = 1; k < list.size(); ++k) EXPECT_LT(list[k - 1], list[k]);
    all.insert(list.begin(), list.end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
  EXPECT_EQ(*all.rbegin(), static_cast<uint64_t>(kThreads * kPerThread));
  auto s = records.usage_totals_snapshot();
  EXPECT_EQ(s->calls, static_cast<uint64_t>(kThreads * kPerThread));
  EXPECT_EQ(s->output_tokens, static_cast<uint64_t>(2 * kThreads * kPerThread));
  EXPECT_EQ(records.model_calls_snapshot().count, static_cast<uint64_t>(kThreads * kPerThread));
}

// ---- JSON values ---------------------------------------------------------------------------------

std::string text(const base::json::Value& v) { return base::json::to_compact_text(v); }

TEST(JudgeRecordsJsonTest, GoldenValues) {
  const double nan = std::nan("");
  Usage usage{.input_tokens = 1, .output_tokens = 2, .cost_usd = nan};
  EXPECT_EQ(
      text(usage_to_value(usage)),
      R"({"cached_tokens":null,"cost_usd":null,"input_tokens":1,"output_tokens":2,"reasoning_tokens":null})");

  DeciderLogEntry d;
  d.at_ms = 5;
  d.judge = "sorvane:m";
  d.decision = "weak";
  d.latency_ms = 12;
  EXPECT_EQ(text(decider_log_entry_to_value(d)),
            R"({"at_ms":5,"breach":null,"choice":null,"content":null,"decision":"weak","explanation":null,)"
            R"("images":0,"judge":"sorvane:m","latency_ms":12,"probabilities":{},"screen_chars":0})");
  d.probabilities = {{"none", 0.25}, {"lock", std::numeric_limits<double>::infinity()}};
  d.breach = 0.5;
  base::json::Value with_choice = decider_log_entry_to_value(d);
  EXPECT_EQ(text(*with_choice.as_object().find("probabilities")), R"({"lock":null,"none":0.25})");

  ModelCall c;
  c.at_ms = 9;
  c.judge = "byok:x";
  c.latency_ms = 100;
  c.tps = std::numeric_limits<double>::infinity();
  c.ok = true;
  EXPECT_EQ(
      text(model_call_to_value(c)),
      R"({"at_ms":9,"error":null,"history_turns":0,"images":0,"judge":"byok:x","latency_ms":100,"ok":true,)"
      R"("prepare_ms":0,"request_bytes":0,"served_model":null,"served_provider":null,"total_ms":0,"tps":null,)"
      R"("usage":{"cached_tokens":null,"cost_usd":null,"input_tokens":null,"output_tokens":null,)"
      R"("reasoning_tokens":null}})");
}

TEST(JudgeRecordsJsonTest, TotalsOfTwoCallsAndAFailure) {
  base::FakeClock clock{kStart};
  JudgeRecords records{clock};
  records.record_model_usage(call(100, true));
  records.record_model_usage(call(201, true));
  records.record_model_usage(call(7, false));
  EXPECT_EQ(text(usage_summary_to_value(*records.usage_totals_snapshot())),
            R"({"avg_latency_ms":150,"cached_tokens":0,"calls":3,"cost_calls":0,"cost_usd":0.0,"failures":1,)"
            R"("input_tokens":0,"max_latency_ms":201,"output_tokens":0,"reasoning_tokens":0,)"
            R"("since_ms":1700000000000})");
}

TEST(JudgeRecordsJsonTest, AFreshEntryAndTheLog) {
  base::FakeClock clock{kStart};
  JudgeRecords records{clock};
  JudgeLogEntry e = records.new_entry("decide", "sorvane:m", engine::JudgeRequest{}, 0);
  EXPECT_EQ(text(judge_log_entry_to_value(e)),
            R"({"action":"none","app":null,"at_ms":1700000000000,"detail":null,"error":null,"frames":0,)"
            R"("judge":"sorvane:m","latency_ms":null,"layer":"decide","message":"","next":null,"note":"",)"
            R"("outcome":"quiet","screen_chars":0,"seq":0,"title":null,"trigger":"check","url":null})");
  uint64_t newest = records.push(e);
  EXPECT_EQ(text(judge_log_to_value(records.since(newest, 10))), "[]");
  EXPECT_EQ(judge_log_to_value(records.since(0, 10)).as_array().size(), 1u);
}

TEST(JudgeRecordsJsonTest, TimelineRows) {
  std::vector<engine::TimelineEntry> timeline = {
      {1000, 1, engine::TimelineKind::kJudge, engine::JudgeAction::kNudge, "looked away"},
      {2000, 2, engine::TimelineKind::kTyped, engine::JudgeAction::kNone, "typed"}};
  EXPECT_EQ(text(timeline_to_value(timeline)),
            R"([{"action":"nudge","kind":"judge","seq":1,"text":"looked away","timestamp":1000},)"
            R"({"action":"none","kind":"typed","seq":2,"text":"typed","timestamp":2000}])");
  const char* words[] = {"judge", "rule", "static", "typed", "override", "host"};
  for (uint8_t k = 0; k < 6; ++k) {
    EXPECT_EQ(timeline_kind_to_value(static_cast<engine::TimelineKind>(k)).as_string(), words[k]);
  }
}

}  // namespace
}  // namespace selk::inference
