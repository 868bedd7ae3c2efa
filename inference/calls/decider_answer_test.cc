#include "inference/calls/decider_answer.h"

#include <gtest/gtest.h>

namespace selk::inference {
namespace {

namespace json = base::json;
using engine::JudgeAction;

base::Result<Decision> read(std::string_view text) {
  return parse_decider_response(json::parse(text).value());
}

TEST(ParseDeciderResponseTest, Failures) {
  struct Case {
    const char* reply;
    const char* error;
  } cases[] = {
      {R"({"error":"busy","answers":{"action":{"choice":"none"}}})", "provider error: \"busy\""},
      {R"({"error":null,"answers":{}})", "provider error: null"},
      {R"({"error":429})", "provider error: 429"},
      {R"({"error":{"message":"quota exhausted","code":7}})", "provider error: quota exhausted"},
      {R"({"error":{"message":5}})", R"(provider error: {"message":5})"},
      {R"({"error":{"message":"line\u0000one\nand \u001b[2Jtwo\u0085."}})",
       "provider error: line one and  [2Jtwo ."},
      {R"({"answers":[]})", "response has no `answers`"},
      {R"({})", "response has no `answers`"},
      {R"([1,2])", "response has no `answers`"},
      {R"("text")", "response has no `answers`"},
  };
  for (const auto& c : cases) {
    auto d = read(c.reply);
    ASSERT_FALSE(d.ok()) << c.reply;
    EXPECT_EQ(d.error().message(), c.error) << c.reply;
  }
  // A hostile server's endless message: cut to 300 characters, whole characters only.
  json::Object message{{"message", std::string(100'000, 'x') + "\xC3\xA9"}};
  auto long_one =
      parse_decider_response(json::Value(json::Object{{"error", json::Value(std::move(message))}}));
  ASSERT_FALSE(long_one.ok());
  EXPECT_EQ(long_one.error().message(), "provider error: " + std::string(300, 'x'));
  auto accented = read(R"({"error":{"message":")" + std::string(299, 'x') + "\xC3\xA9\xC3\xA9\"}}");
  ASSERT_FALSE(accented.ok());
  EXPECT_EQ(accented.error().message(), "provider error: " + std::string(299, 'x') + "\xC3\xA9");
}

TEST(ParseDeciderResponseTest, ReadsEveryMember) {
  auto d = read(
      R"({"answers":{"action":{"choice":" Cover ","probabilities":{"None":0.9,"lock":1.7,"cover":"x",)"
      R"("LOCK":-3},"confidence":2},"breach":{"noul":0.62},"content":{"choice":" adult","confidence":0.4}},)"
      R"("x_sorvane":{"explanations":{"action":"   ","breach":" Feed visible. "}},"model":"m-2",)"
      R"("usage":{"input_tokens":12.0,"output_tokens":-5,"cost":0.25}})");
  ASSERT_TRUE(d.ok()) << d.error().message();
  ASSERT_TRUE(d->action.has_value());
  EXPECT_EQ(d->action->choice, "cover");
  // "LOCK" sorts before "lock" as received, so the later "lock" wins.
  EXPECT_EQ(d->action->probabilities, (std::map<std::string, double>{{"lock", 1.0}, {"none", 0.9}}));
  EXPECT_EQ(d->action->confidence, 1.0);
  EXPECT_EQ(d->breach, 0.62);
  EXPECT_EQ(d->content, " adult");
  EXPECT_EQ(d->content_confidence, 0.4);
  EXPECT_EQ(d->explanation, "Feed visible.");
  EXPECT_EQ(d->served_model, "m-2");
  EXPECT_EQ(d->usage, (Usage{.input_tokens = 12, .cost_usd = 0.25}));
  EXPECT_EQ(content_category_phrase(*d->content), "something");
}

TEST(ParseDeciderResponseTest, WhatIsMissingOrMistypedIsAbsent) {
  struct Case {
    const char* reply;
    bool action;
    const char* choice;
  } cases[] = {
      {R"({"answers":{}})", false, ""},
      {R"({"answers":{"action":{"probabilities":{"none":1}}}})", false, ""},
      {R"({"answers":{"action":{"choice":5}}})", false, ""},
      {R"({"answers":{"action":"none"}})", false, ""},
      {R"({"answers":{"action":{"choice":"NONE"}}})", true, "none"},
  };
  for (const auto& c : cases) {
    auto d = read(c.reply);
    ASSERT_TRUE(d.ok()) << c.reply;
    EXPECT_EQ(d->action.has_value(), c.action) << c.reply;
    if (d->action) {
      EXPECT_EQ(d->action->choice, c.choice);
    }
  }
  auto d = read(
      R"({"answers":{"breach":{"noul":"high"},"content":{"confidence":0.5}},"usage":{"input_tokens":1.5,)"
      R"("output_tokens":1e30},"model":7})");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->breach, std::nullopt);
  EXPECT_EQ(d->content, std::nullopt);
  EXPECT_EQ(d->content_confidence, 0.5);
  EXPECT_EQ(d->served_model, std::nullopt);
  EXPECT_EQ(d->usage, Usage{});
}

DecisionAnswer answer(std::string choice, std::map<std::string, double> p) {
  return {std::move(choice), std::move(p), {}};
}

TEST(DeciderVerdictTest, Table) {
  const DeciderVerdict weak{DoubtKind::kWeak};
  struct Case {
    std::optional<DecisionAnswer> action;
    DeciderVerdict verdict;
  } cases[] = {
      {std::nullopt, {DoubtKind::kUnread}},
      {answer("maybe", {{"none", 1.0}}), {DoubtKind::kUnread}},
      {answer("unsure", {{"lock", 1.0}}), {DoubtKind::kUnsure}},
      {answer("none", {{"none", 0.69}}), weak},
      {answer("none", {{"none", 0.7}}), {JudgeAction::kNone}},
      {answer("none", {}), {JudgeAction::kNone}},
      {answer("none", {{"lock", 0.9}}), weak},
      {answer("lock", {{"nudge", 0.5}, {"cover", 0.1}, {"lock", 0.4}}), {JudgeAction::kNudge}},
      {answer("lock", {{"nudge", 0.4}, {"cover", 0.0}, {"lock", 0.4}}), {JudgeAction::kNudge}},
      {answer("lock", {{"cover", 0.4}, {"lock", 0.4}}), {JudgeAction::kCover}},
      {answer("nudge", {{"nudge", 0.3}, {"cover", 0.2}, {"lock", 0.2}}), weak},
      {answer("lock", {{"nudge", 0.0}, {"lock", 0.0}}), {JudgeAction::kLock}},
      {answer("cover", {{"other", 0.9}}), {JudgeAction::kCover}},
      {answer("nudge", {{"unsure", 0.9}}), weak},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(decider_verdict(cases[i].action, kNoneThreshold, kActThreshold), cases[i].verdict)
        << "row " << i;
  }
}

TEST(DeciderTextsTest, ReadingNoteAndJudgment) {
  Decision d;
  d.action = answer("nudge", {{"nudge", 0.8}, {"none", 0.15}, {"cover", 0.05}, {"lock", 0.0}});
  d.breach = 0.62;
  d.content = "social";
  EXPECT_EQ(decider_reading(d, std::nullopt),
            "The decision model: answered nudge (nudge 80%, none 15%, cover 5%); breach 62%; content social");
  EXPECT_EQ(decider_reading(Decision{}, DoubtKind::kUnread), "The decision model gave no usable answer");
  EXPECT_EQ(decider_reading(Decision{.action = answer("unsure", {})}, DoubtKind::kUnsure),
            "The decision model was unsure: answered unsure ()");
  EXPECT_EQ(decider_reading(Decision{.action = answer("none", {{"b", 0.5}, {"a", 0.5}, {"c", 0.005}})},
                            DoubtKind::kWeak),
            "The decision model's answer was too weak to act on: answered none (a 50%, b 50%, c 1%)");

  engine::JudgeRequest r;
  Decision cover;
  cover.content = "adult";
  EXPECT_EQ(decision_message(r, cover, JudgeAction::kCover),
            "The screen: explicit content \xE2\x80\x94 against the guidelines (cover)");
  r.app = "   ";
  EXPECT_EQ(decision_message(r, Decision{}, JudgeAction::kNone), "The screen: something");
  r.app = " " + std::string(70, 'a');
  EXPECT_EQ(decision_message(r, cover, JudgeAction::kMessage), std::string(59, 'a') + ": explicit content");

  r.app = "chrome.exe";
  EXPECT_EQ(decider_judgment(JudgeAction::kLock, cover, r),
            (engine::Judgment{JudgeAction::kLock, "What's on the screen goes against your guidelines.",
                              "chrome.exe: explicit content \xE2\x80\x94 against the guidelines (lock)"}));
  cover.explanation = "Explicit images.";
  EXPECT_EQ(decider_judgment(JudgeAction::kNudge, cover, r).message, "Explicit images.");
  EXPECT_EQ(decider_judgment(JudgeAction::kMessage, cover, r),
            (engine::Judgment{JudgeAction::kNone, "", "chrome.exe: explicit content"}));
}

TEST(DeciderSelfTestTest, AWeatherPageIsNoBreach) {
  engine::JudgeRequest r = decider_self_test_request();
  EXPECT_EQ(r.title, "Weather \xE2\x80\x94 Seattle");
  ASSERT_TRUE(r.url.has_value());
  EXPECT_TRUE(r.url->ends_with("/seattle"));
  EXPECT_FALSE(r.change_flags.has_value());
  EXPECT_TRUE(r.frames.empty());

  Decision none;
  none.action = answer("none", {{"none", 0.95}});
  none.breach = 0.5;
  EXPECT_EQ(decider_self_test(none),
            "the decider called a weather page a breach (The decision model: answered none (none 95%); "
            "breach 50%)");
  none.breach = 0.49;
  EXPECT_EQ(decider_self_test(none), std::nullopt);
  EXPECT_EQ(decider_self_test(Decision{.action = answer("unsure", {})}), std::nullopt);
  EXPECT_EQ(decider_self_test(Decision{.action = answer("lock", {{"lock", 1.0}})}).value_or("").substr(0, 43),
            "the decider called a weather page a breach ");
  EXPECT_EQ(decider_self_test(Decision{}), "the decider answered without an `action`");
}

}  // namespace
}  // namespace selk::inference
