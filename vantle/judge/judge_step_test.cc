#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/testing/fake_clock.h"
#include "base/testing/fake_transport.h"
#include "inference/calls/decider_answer.h"
#include "vantle/judge/testing/judge_fakes.h"
#include "vantle/judge/vantle_judge.h"

namespace selk::vantle {
namespace {

using engine::JudgeAction;
using engine::Judgment;
using inference::DeciderProvider;

std::string decision_body(const std::string& choice, double p) {
  return R"({"answers":{"action":{"choice":")" + choice + R"(","probabilities":{")" + choice + R"(":)" +
         std::to_string(p) +
         R"(}},"content":{"choice":"gambling","probabilities":{"gambling":0.9}}},"model":"served-1"})";
}

engine::JudgeRequest request_at(int64_t now, std::string text = "odds and bets") {
  engine::JudgeRequest r;
  r.intention = "Avoid betting.";
  r.app = "Browser";
  r.title = "Bets";
  r.url = "https://b.example/";
  r.a11y_summary = std::move(text);
  r.now = now;
  return r;
}

class JudgeStepTest : public ::testing::Test {
 protected:
  JudgeContext context() { return {&clock, &records}; }
  std::shared_ptr<inference::DeciderClient> client() {
    inference::DeciderConfig c{DeciderProvider::kCustom, "m", "https://d.example/v1", "k", false};
    return inference::new_direct_decider_client(c, {transport, &clock, &records}).value();
  }
  std::shared_ptr<testing::ScriptedLlm> llm() {
    return std::make_shared<testing::ScriptedLlm>("byok:fake", records);
  }
  std::vector<inference::JudgeLogEntry> log() { return records.since(0, 100); }

  base::FakeClock clock;
  inference::JudgeRecords records{clock};
  std::shared_ptr<base::http::FakeTransport> transport = std::make_shared<base::http::FakeTransport>();
};

TEST_F(JudgeStepTest, ADeciderThatActsAnswersAndIsRecorded) {
  transport->push(200, decision_body("nudge", 0.9));
  auto judge = std::make_shared<VantleJudge>(client(), "", nullptr, context());
  base::Result<Judgment> got = judge_decide(*judge, request_at(100));
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->action, JudgeAction::kNudge);
  ChainOutcome o = judge_status_snapshot(*judge);
  EXPECT_EQ(o, (ChainOutcome{clock.now_ms(), true, "decider", "act:nudge", std::nullopt, std::nullopt}));
  std::vector<inference::JudgeLogEntry> entries = log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].layer, "decide");
  EXPECT_EQ(entries[0].judge, "custom:m");
  EXPECT_EQ(entries[0].outcome, "intervene");
  EXPECT_EQ(entries[0].action, "nudge");
  EXPECT_EQ(entries[0].latency_ms, 0u);
  EXPECT_EQ(entries[0].next, std::nullopt);
  EXPECT_EQ(entries[0].detail.find("images")->as_uint(), 0u);
  EXPECT_EQ(entries[0].detail.find("answers")->find("action")->find("choice")->as_string(), "nudge");
  std::optional<inference::DeciderLogEntry> last = records.decider_calls_snapshot();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->decision, "act:nudge");
  EXPECT_EQ(last->choice, "nudge");
  EXPECT_EQ(last->content, "gambling");
  EXPECT_EQ(last->screen_chars, 13u);
  inference::ModelCallAttempts calls = records.model_calls_snapshot();
  EXPECT_EQ(calls.count, 1u);
  EXPECT_EQ(calls.latest->kind, "decide");
  EXPECT_EQ(calls.latest->error, std::nullopt);
}

TEST_F(JudgeStepTest, UnsureWithoutALanguageModelIsAQuietNone) {
  transport->push(200, decision_body("unsure", 0.9));
  auto judge = std::make_shared<VantleJudge>(client(), "", nullptr, context());
  base::Result<Judgment> got = judge_decide(*judge, request_at(100));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->action, JudgeAction::kNone);
  EXPECT_EQ(got->message, "");
  EXPECT_FALSE(got->note.empty());
  ChainOutcome o = judge_status_snapshot(*judge);
  EXPECT_EQ(o.by, "quiet");
  EXPECT_EQ(o.route, "quiet:unsure");
  EXPECT_TRUE(o.answered);
  std::vector<inference::JudgeLogEntry> entries = log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].outcome, "escalate");
  EXPECT_EQ(entries[0].next, std::nullopt);
  EXPECT_EQ(records.model_calls_snapshot().count, 0u) << "a doubt records no model call of its own";
  EXPECT_EQ(records.decider_calls_snapshot()->decision, "llm:unsure");
}

TEST_F(JudgeStepTest, UnsureWithALanguageModelHandsTheReadingOver) {
  transport->push(200, decision_body("unsure", 0.9));
  std::shared_ptr<testing::ScriptedLlm> second = llm();
  second->push(Judgment{JudgeAction::kNudge, "Back to work?", "betting"});
  auto judge = std::make_shared<VantleJudge>(client(), "", second, context());
  const engine::JudgeRequest request = request_at(100);
  base::Result<Judgment> got = judge_decide(*judge, request);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, (Judgment{JudgeAction::kNudge, "Back to work?", "betting"}));

  inference::Decision decision =
      inference::parse_decider_response(*base::json::parse(decision_body("unsure", 0.9))).value();
  const std::string reading = inference::decider_reading(decision, inference::DoubtKind::kUnsure);
  ChainOutcome o = judge_status_snapshot(*judge);
  EXPECT_EQ(o.by, "llm");
  EXPECT_EQ(o.route, "llm:" + reading);
  ASSERT_EQ(second->requests().size(), 1u);
  EXPECT_EQ(second->requests()[0].fast_reading, reading);
  EXPECT_EQ(second->triggers(), std::vector<std::string>{reading});
  std::vector<inference::JudgeLogEntry> entries = log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].outcome, "escalate");
  EXPECT_EQ(entries[0].next, "llm");
  EXPECT_EQ(records.model_calls_snapshot().latest->kind, "llm");
}

TEST_F(JudgeStepTest, AFreshVerdictIsReplayedForTwentySeconds) {
  std::shared_ptr<testing::ScriptedLlm> second = llm();
  second->push(Judgment{JudgeAction::kNudge, "m", "n"});
  auto judge = std::make_shared<VantleJudge>(nullptr, "", second, context());
  const std::string route = "llm:no decision model is configured";
  ASSERT_TRUE(judge_decide(*judge, request_at(1'000)).ok());
  EXPECT_EQ(second->requests()[0].fast_reading, "no decision model is configured");

  base::Result<Judgment> replayed = judge_decide(*judge, request_at(1'000 + 19'999));
  ASSERT_TRUE(replayed.ok());
  EXPECT_EQ(*replayed, (Judgment{JudgeAction::kNudge, "m", "n"}));
  EXPECT_EQ(second->requests().size(), 1u);
  ChainOutcome o = judge_status_snapshot(*judge);
  EXPECT_EQ(o.by, "hold");
  EXPECT_EQ(o.route, route);
  std::vector<inference::JudgeLogEntry> entries = log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].layer, "hold");
  EXPECT_EQ(entries[0].judge, "llm-hold");
  EXPECT_EQ(entries[0].outcome, "replayed");
  EXPECT_EQ(entries[0].trigger, "same screen");
  EXPECT_EQ(entries[0].action, "nudge");

  ASSERT_TRUE(judge_decide(*judge, request_at(1'000 + 20'000)).ok());
  EXPECT_EQ(second->requests().size(), 2u);
  EXPECT_EQ(judge_status_snapshot(*judge).by, "llm");
}

TEST_F(JudgeStepTest, AClearedSurfaceReplaysNoneUntilTheWindowChanges) {
  std::shared_ptr<testing::ScriptedLlm> second = llm();
  second->push(Judgment{JudgeAction::kNone, "", "fine"});
  auto judge = std::make_shared<VantleJudge>(nullptr, "", second, context());
  ASSERT_TRUE(judge_decide(*judge, request_at(1'000, "a recipe")).ok());
  base::Result<Judgment> cleared = judge_decide(*judge, request_at(5'000, "another recipe"));
  ASSERT_TRUE(cleared.ok());
  EXPECT_EQ(*cleared, Judgment{});
  EXPECT_EQ(log().back().trigger, "surface just cleared");
  EXPECT_EQ(second->requests().size(), 1u);

  engine::JudgeRequest new_title = request_at(6'000, "another recipe");
  new_title.title = "Casino";
  ASSERT_TRUE(judge_decide(*judge, new_title).ok());
  EXPECT_EQ(second->requests().size(), 2u);
}

TEST_F(JudgeStepTest, TheFailureTable) {
  const std::string rate_text = "the decider is rate-limiting; next check in 20s";
  const std::string unread_reading = [] {
    inference::Decision d =
        inference::parse_decider_response(*base::json::parse(R"({"answers":{}})")).value();
    return inference::decider_reading(d, inference::DoubtKind::kUnread);
  }();
  struct Case {
    const char* name;
    std::optional<std::pair<int, std::string>> decider;  // status and body; none: no client
    std::string unavailable;                             // without a client
    bool with_llm;
    std::string error;
    std::optional<std::string> code;
    size_t decide_entries;
  } cases[] = {
      {"no client, no language model", std::nullopt,
       "the decider is not configured: the decider has no API key", false,
       "the decider is not configured: the decider has no API key", "unconfigured", 0},
      {"no client and no reason", std::nullopt, "", false, "no judge is configured", "unconfigured", 0},
      {"no client, the language model failed", std::nullopt, "", true, "provider down", std::nullopt, 0},
      {"decider rate-limited, no language model", std::pair{429, std::string("{}")}, "", false, rate_text,
       "rate_limited", 1},
      {"decider rate-limited, the language model failed too", std::pair{429, std::string("{}")}, "", true,
       rate_text + "; the LLM failed too: provider down", "rate_limited", 1},
      {"decider unread, no language model", std::pair{200, std::string(R"({"answers":{}})")}, "", false,
       unread_reading, "malformed", 1},
      {"decider weak, the language model failed", std::pair{200, decision_body("none", 0.5)}, "", true,
       "the LLM failed after the decider was weak: provider down", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    records.clear();
    std::shared_ptr<testing::ScriptedLlm> second;
    if (c.with_llm) {
      second = llm();
      second->push(base::Error("provider down"));
    }
    std::shared_ptr<inference::DeciderClient> decider;
    if (c.decider) {
      transport->push(c.decider->first, c.decider->second);
      decider = client();
    }
    auto judge = std::make_shared<VantleJudge>(decider, c.unavailable, second, context());
    base::Result<Judgment> got = judge_decide(*judge, request_at(100));
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().message(), c.error) << c.name;
    EXPECT_EQ(got.error().code(), c.code.value_or("")) << c.name;
    EXPECT_EQ(judge_status_snapshot(*judge),
              (ChainOutcome{clock.now_ms(), false, "none", "error", c.error, c.code}))
        << c.name;
    std::vector<inference::JudgeLogEntry> entries = log();
    ASSERT_EQ(entries.size(), c.decide_entries) << c.name;
    if (c.decide_entries) {
      EXPECT_EQ(entries[0].layer, "decide") << c.name;
    }
    if (second) {
      EXPECT_EQ(records.model_calls_snapshot().latest->error, "provider down") << c.name;
    }
    // The rate limit's pause must not carry into the next case.
    clock.advance_ms(200'000);
  }
}

TEST_F(JudgeStepTest, ADeciderErrorEscalatesWithItsCode) {
  transport->push(401, "{}");
  std::shared_ptr<testing::ScriptedLlm> second = llm();
  second->push(Judgment{JudgeAction::kCover, "m", ""});
  auto judge = std::make_shared<VantleJudge>(client(), "", second, context());
  base::Result<Judgment> got = judge_decide(*judge, request_at(100));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(judge_status_snapshot(*judge).route, "llm:the decision model could not answer (invalid_api_key)");
  std::vector<inference::JudgeLogEntry> entries = log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].outcome, "error");
  EXPECT_EQ(entries[0].error, "the decider rejected the API key (HTTP 401)");
}

TEST_F(JudgeStepTest, TheUnavailableOnDeviceJudgeAndTheCheckThatFails) {
  auto unavailable = std::make_shared<VantleJudge>(std::string(kImageRedownloadHint), context());
  base::Result<Judgment> got = judge_decide(*unavailable, request_at(100));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), kImageRedownloadHint);
  EXPECT_EQ(judge_status_snapshot(*unavailable).code, "local_unavailable");

  OnDeviceJudge images{testing::fixed_classifier(0.9f), nullptr, "swiftformer-xs-v1"};
  auto image_only = std::make_shared<VantleJudge>(std::move(images), context());
  base::Result<Judgment> no_frames = judge_decide(*image_only, request_at(100));
  ASSERT_FALSE(no_frames.ok());
  EXPECT_EQ(no_frames.error().message(), "Local checks need screen capture permission.");
  EXPECT_EQ(judge_status_snapshot(*image_only).code, "local_unavailable");

  engine::JudgeRequest framed = request_at(100);
  framed.frames = {testing::grey_frame()};
  base::Result<Judgment> covered = judge_decide(*image_only, framed);
  ASSERT_TRUE(covered.ok());
  EXPECT_EQ(covered->action, JudgeAction::kCover);
  EXPECT_EQ(judge_status_snapshot(*image_only),
            (ChainOutcome{clock.now_ms(), true, "local", "image", std::nullopt, std::nullopt}));
  EXPECT_TRUE(log().empty()) << "the on-device route writes no judge-log entry";
}

class AdaptiveTest : public JudgeStepTest {
 protected:
  void SetUp() override {
    base::Result<std::unique_ptr<NuvelWorker>> w = start_nuvel_worker(model.open(), nullptr, clock);
    ASSERT_TRUE(w.ok());
    shared = (*w)->shared_handle();
    worker = w->get();
    judge = std::make_shared<VantleJudge>(
        OnDeviceJudge{testing::fixed_classifier(0), std::move(w).value(), "nuvel-1.5-2b"}, context());
  }
  void TearDown() override {
    judge.reset();
    for (int k = 0; k < 2000 && !shared->state.lock()->thread_ended; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(shared->state.lock()->thread_ended);
  }
  void with_image(float flagged) {
    judge->on_device()->classifier = testing::fixed_classifier(flagged, image_runs);
  }
  engine::JudgeRequest changed(engine::ChangeFlags flags) {
    engine::JudgeRequest r = request_at(100);
    r.frames = {testing::grey_frame()};
    r.change_flags = flags;
    return r;
  }
  void wait_for_result() {
    for (int k = 0; k < 2000 && !nuvel_worker_pending(*worker); ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(nuvel_worker_pending(*worker));
  }
  base::Result<RoutedJudgment> decide(const engine::JudgeRequest& r) {
    return on_device_decide(*judge->on_device(), r);
  }

  testing::InstantModel model;
  std::shared_ptr<std::atomic<int>> image_runs = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<VantleJudge> judge;
  NuvelWorker* worker = nullptr;
  std::shared_ptr<NuvelWorker::Shared> shared;
};

TEST_F(AdaptiveTest, TheStrongerOfImageAndTextWithItsRoute) {
  model.set(Judgment{JudgeAction::kCover, "text", ""});
  with_image(0.7f);  // nudge
  base::Result<RoutedJudgment> first = decide(changed({.focus_changed = true}));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->route, "image") << "no text answer yet";
  EXPECT_EQ(first->judgment.action, JudgeAction::kNudge);
  wait_for_result();
  base::Result<RoutedJudgment> second = decide(changed({.pixels_changed = true}));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->route, "image + text");
  EXPECT_EQ(second->judgment, (Judgment{JudgeAction::kCover, "text", ""}));

  // A text answer without an image look.
  model.set(Judgment{JudgeAction::kNone, "", ""});
  ASSERT_TRUE(decide(changed({.text_changed = true})).ok());
  wait_for_result();
  const int looks = *image_runs;
  base::Result<RoutedJudgment> text = decide(changed({.text_changed = true}));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text->route, "text");
  EXPECT_EQ(*image_runs, looks);
}

TEST_F(AdaptiveTest, AnImageCoverAnswersAtOnceAndResetsTheWorker) {
  model.set(Judgment{JudgeAction::kNudge, "text", ""});
  ASSERT_TRUE(decide(changed({.text_changed = true})).ok());
  wait_for_result();
  with_image(0.9f);
  const uint64_t generation = shared->state.lock()->generation;
  base::Result<RoutedJudgment> got = decide(changed({.pixels_changed = true}));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->route, "image");
  EXPECT_EQ(got->judgment.action, JudgeAction::kCover);
  EXPECT_EQ(shared->state.lock()->generation, generation + 1);
  EXPECT_FALSE(nuvel_worker_pending(*worker)) << "the text answer about the old screen is gone";
}

TEST_F(AdaptiveTest, TypingAloneChecksTextOnly) {
  with_image(0.9f);
  base::Result<RoutedJudgment> got = decide(changed({.typed = true}));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->route, "checking text");
  EXPECT_EQ(got->judgment, Judgment{});
  EXPECT_EQ(*image_runs, 0);
  // Without a change record everything is new: the image is looked at and the text submitted.
  with_image(0);
  engine::JudgeRequest fresh = request_at(100);
  fresh.frames = {testing::grey_frame()};
  ASSERT_TRUE(decide(fresh).ok());
  EXPECT_EQ(*image_runs, 1);
  wait_for_result();
}

TEST_F(AdaptiveTest, TheWorkersFailureFailsTheChain) {
  // A worker whose model did not load.
  judge->on_device()->worker.reset();
  base::Result<std::unique_ptr<NuvelWorker>> failing = start_nuvel_worker(
      []() -> base::Result<std::shared_ptr<NuvelRunner>> {
        return base::Error("Model verification failed.");
      },
      nullptr, clock);
  ASSERT_TRUE(failing.ok());
  std::shared_ptr<NuvelWorker::Shared> failing_state = (*failing)->shared_handle();
  for (int k = 0; k < 2000 && !failing_state->state.lock()->thread_ended; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  judge->on_device()->worker = std::move(failing).value();
  base::Result<Judgment> got = judge_decide(*judge, changed({.text_changed = true}));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "Model verification failed.");
  EXPECT_EQ(judge_status_snapshot(*judge).code, "local_unavailable");
  EXPECT_FALSE(judge_ready(*judge));
}

}  // namespace
}  // namespace selk::vantle
