#include "inference/calls/llm_verdict_memory.h"

#include <gtest/gtest.h>

#include <limits>

namespace selk::inference {
namespace {

engine::JudgeRequest on(std::string screen, int64_t now) {
  engine::JudgeRequest r;
  r.app = "chrome.exe";
  r.title = "Feed";
  r.url = "https://social.example/";
  r.a11y_summary = std::move(screen);
  r.now = now;
  return r;
}

const engine::Judgment kNudge{engine::JudgeAction::kNudge, "Back to work?", "feed"};
const engine::Judgment kQuiet{engine::JudgeAction::kNone, "", "fine"};

TEST(LlmVerdictMemoryTest, AVerdictStandsForTheSameScreenWithinTheHold) {
  struct Case {
    int64_t now;
    bool recalled;
  } cases[] = {{10'000, true}, {29'999, true}, {30'000, false}, {9'999, false}};
  for (const auto& c : cases) {
    LlmVerdictMemory memory;
    remember_llm_verdict(memory, on("text", 10'000), kNudge);
    auto got = recall_llm_verdict(memory, on("text", c.now));
    EXPECT_EQ(got.has_value(), c.recalled) << c.now;
    if (got) {
      EXPECT_EQ(*got, (RecalledVerdict{kNudge, VerdictMatch::kSameScreen}));
    }
  }
}

TEST(LlmVerdictMemoryTest, AQuietVerdictStandsForTheSurfaceAfterItsTextCleared) {
  LlmVerdictMemory memory;
  remember_llm_verdict(memory, on("text", 1'000), kQuiet);
  EXPECT_EQ(recall_llm_verdict(memory, on("text", 2'000)),
            (RecalledVerdict{kQuiet, VerdictMatch::kSameScreen}));
  EXPECT_EQ(recall_llm_verdict(memory, on("other text", 2'000)),
            (RecalledVerdict{engine::Judgment{}, VerdictMatch::kSurfaceCleared}));
  engine::JudgeRequest elsewhere = on("other text", 2'000);
  elsewhere.title = "Other";
  EXPECT_EQ(recall_llm_verdict(memory, elsewhere), std::nullopt);
  EXPECT_EQ(recall_llm_verdict(memory, on("other text", 21'000)), std::nullopt);

  // Any other verdict forgets the surface.
  remember_llm_verdict(memory, on("text", 3'000), kNudge);
  EXPECT_EQ(recall_llm_verdict(memory, on("other text", 4'000)), std::nullopt);
}

TEST(LlmVerdictMemoryTest, KeysTellAbsentFromEmptyAndWhereTextsSplit) {
  engine::JudgeRequest a, b;
  a.app = "ab";
  a.title = "c";
  b.app = "a";
  b.title = "bc";
  EXPECT_NE(surface_key(a), surface_key(b));
  engine::JudgeRequest absent, empty;
  empty.url = "";
  EXPECT_NE(surface_key(absent), surface_key(empty));
  engine::JudgeRequest no_text = on("", 0);
  no_text.a11y_summary.reset();
  EXPECT_NE(screen_key(no_text), screen_key(on("", 0)));
  EXPECT_EQ(surface_key(no_text), surface_key(on("", 0)));
  EXPECT_EQ(screen_key(on("x", 1)), screen_key(on("x", 2))) << "time is not part of a key";
}

TEST(LlmVerdictMemoryTest, ExtremeTimesNeverMatchByOverflow) {
  const int64_t min = std::numeric_limits<int64_t>::min();
  const int64_t max = std::numeric_limits<int64_t>::max();
  LlmVerdictMemory memory;
  remember_llm_verdict(memory, on("text", min), kQuiet);
  EXPECT_EQ(recall_llm_verdict(memory, on("text", max)), std::nullopt);
  EXPECT_EQ(recall_llm_verdict(memory, on("text", min + 19'999)).has_value(), true);
  remember_llm_verdict(memory, on("text", max), kNudge);
  EXPECT_EQ(recall_llm_verdict(memory, on("text", min)), std::nullopt);
  EXPECT_EQ(recall_llm_verdict(memory, on("text", max)).has_value(), true);
}

TEST(LlmVerdictMemoryTest, AnUnusableLockRemembersAndRecallsNothing) {
  LlmVerdictMemory memory;
  remember_llm_verdict(memory, on("text", 1'000), kNudge);
  memory.poison_lock_for_test();
  EXPECT_EQ(recall_llm_verdict(memory, on("text", 1'000)), std::nullopt);
  remember_llm_verdict(memory, on("text", 1'000), kQuiet);  // skipped, no hang
  EXPECT_EQ(memory.hold_ms(), kLlmHoldMs);
}

}  // namespace
}  // namespace selk::inference
