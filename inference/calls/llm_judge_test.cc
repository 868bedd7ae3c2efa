#include "inference/calls/llm_judge.h"

#include <gtest/gtest.h>

#include "base/testing/fake_clock.h"
#include "base/testing/fake_transport.h"
#include "base/testing/loopback_server.h"

namespace selk::inference {
namespace {

namespace json = base::json;
namespace http = base::http;
using engine::JudgeAction;
using engine::TimelineKind;

const char* const kNudgeReply =
    R"({"model":"served-x","provider":"up","choices":[{"message":{"content":"{\"action\":\"nudge\",\"message\":\"back\"}"}}],)"
    R"("usage":{"prompt_tokens":100,"completion_tokens":20,"cost":0.5}})";

ByokConfig settings(std::string provider = "custom", std::string endpoint = "https://llm.example/v1") {
  ByokConfig s;
  s.provider = std::move(provider);
  s.model = "m1";
  s.api_key = " sk-1 ";
  s.endpoint = std::move(endpoint);
  return s;
}

engine::JudgeRequest request(int64_t now = 1'000) {
  engine::JudgeRequest r;
  r.intention = "No gambling.";
  r.app = "chrome.exe";
  r.now = now;
  r.timeline = {{500, 1, TimelineKind::kJudge, JudgeAction::kNone, "quiet start"}};
  return r;
}

engine::RawCaptureRef frame(uint32_t width = 80, uint32_t height = 40) {
  return engine::RawCapture::create(std::vector<uint8_t>(size_t{width} * height * 4, 200), width, height,
                                    true)
      .value();
}

class LlmJudgeTest : public testing::Test {
 protected:
  std::shared_ptr<http::FakeTransport> fake = std::make_shared<http::FakeTransport>();
  base::FakeClock clock;
  JudgeRecords records{clock};

  std::shared_ptr<LlmJudge> judge(ByokConfig s = settings()) {
    return new_llm_judge(std::move(s), {fake, &clock, &records}).value();
  }
  std::string header(size_t request, std::string_view name) {
    const std::vector<http::Header> headers = fake->requests().at(request).headers;
    for (const http::Header& h : headers) {
      if (h.name == name) return h.value;
    }
    return "(absent)";
  }
  json::Value sent_body(size_t request) { return json::parse(fake->requests().at(request).body).value(); }
  std::vector<JudgeLogEntry> log() { return records.since(0, 100); }
};

TEST_F(LlmJudgeTest, BuildingChecksTheSettingsAndTheLabelNamesThem) {
  ByokConfig no_model = settings();
  no_model.model = " ";
  EXPECT_EQ(new_llm_judge(no_model).error().message(), "a model name is required");
  ByokConfig openai = settings("openai", "");
  openai.api_key = "";
  EXPECT_EQ(new_llm_judge(openai).error().message(), "OpenAI requires an API key");

  ByokConfig s = settings("openai", "");
  s.model = " gpt-4o-mini";
  s.output = OutputStyle::kTools;
  s.thinking = Thinking::kHigh;
  s.memory = Memory::kChat;
  EXPECT_EQ(llm_judge_label(s), "byok:openai: gpt-4o-mini:tools:think-high:chat");
  EXPECT_EQ(llm_judge_label(settings()), "byok:custom:m1:json:think-off:timeline");
}

TEST_F(LlmJudgeTest, SuccessRecordsTheCallAndTheLogEntryWithItsDetail) {
  fake->set_handler([&](const http::Request&, const http::ExchangeLimits&) -> base::Result<http::Response> {
    clock.advance_ms(2'000);
    http::Response r;
    r.status = 200;
    r.body = kNudgeReply;
    return r;
  });
  auto j = judge();
  engine::JudgeRequest req = request();
  req.frames = {frame(), frame()};
  base::Result<engine::Judgment> verdict = judge_with_llm(*j, req);
  ASSERT_TRUE(verdict.ok()) << verdict.error().message();
  EXPECT_EQ(*verdict, (engine::Judgment{JudgeAction::kNudge, "back", ""}));

  const http::Request sent = fake->requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url, "https://llm.example/v1/chat/completions");
  // The time left of the 90-second limit when the exchange began.
  EXPECT_GT(fake->limits().at(0).timeout_ms, kLlmTimeoutMs - 1000);
  EXPECT_LE(fake->limits().at(0).timeout_ms, kLlmTimeoutMs);
  EXPECT_EQ(header(0, "authorization"), "Bearer sk-1");
  EXPECT_EQ(header(0, "content-type"), "application/json");

  std::optional<ModelCall> call = records.model_stats_snapshot();
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->judge, "byok:custom:m1:json:think-off:timeline");
  EXPECT_EQ(call->served_model, "served-x");
  EXPECT_EQ(call->served_provider, "up");
  EXPECT_EQ(call->latency_ms, 2'000u);
  EXPECT_EQ(call->total_ms, 2'000u);
  EXPECT_EQ(call->request_bytes, sent.body.size());
  EXPECT_EQ(call->images, 2u);
  EXPECT_EQ(call->usage.input_tokens, 100u);
  EXPECT_EQ(call->tps, 10.0);
  EXPECT_EQ(call->history_turns, 0u);
  EXPECT_TRUE(call->ok);
  EXPECT_EQ(call->at_ms, clock.now_ms());

  std::vector<JudgeLogEntry> entries = log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].layer, "ai");
  EXPECT_EQ(entries[0].frames, 2u);
  EXPECT_EQ(entries[0].outcome, "intervene");
  EXPECT_EQ(entries[0].message, "back");
  EXPECT_EQ(json::to_compact_text(entries[0].detail),
            R"({"cached_tokens":null,"cost_usd":0.5,"history_turns":0,"input_tokens":100,"output_tokens":20,)"
            R"("served_model":"served-x","served_provider":"up"})");
}

TEST_F(LlmJudgeTest, StatusRulesAndPauses) {
  struct Case {
    int status;
    std::vector<http::Header> headers;
    std::string body;
    std::string error;
    std::optional<int64_t> paused_s;
  };
  // 300 bytes with line breaks: collapsed to 295 characters, cut to 240.
  const std::string long_body =
      std::string(100, 'a') + "\r\n\r\n" + std::string(100, 'b') + "\n   " + std::string(93, 'c');
  const Case cases[] = {
      {429,
       {{"retry-after", "2"}},
       "slow down\n please",
       "HTTP 429: the provider is rate-limiting or overloaded; pausing judgements for 5s (slow down please)",
       5},
      {429,
       {{"retry-after", "300"}},
       "",
       "HTTP 429: the provider is rate-limiting or overloaded; pausing judgements for 120s",
       120},
      {503,
       {{"retry-after", "30"}},
       "",
       "HTTP 503: the provider is rate-limiting or overloaded; pausing judgements for 30s",
       30},
      {529,
       {{"retry-after", "+45"}},
       "",
       "HTTP 529: the provider is rate-limiting or overloaded; pausing judgements for 45s",
       45},
      {429,
       {{"retry-after", "Wed, 21 Oct 2026 07:28:00 GMT"}},
       "",
       "HTTP 429: the provider is rate-limiting or overloaded; pausing judgements for 20s",
       20},
      {429,
       {{"retry-after", "-1"}},
       "",
       "HTTP 429: the provider is rate-limiting or overloaded; pausing judgements for 20s",
       20},
      {429, {}, "", "HTTP 429: the provider is rate-limiting or overloaded; pausing judgements for 20s", 20},
      {500, {{"retry-after", "30"}}, "", "HTTP 500 from provider", std::nullopt},
      {404, {}, "  not\there  ", "HTTP 404 from provider: not here", std::nullopt},
      {400,
       {},
       R"({"error":{"message":"model not found"}})",
       "HTTP 400: provider error: model not found",
       std::nullopt},
      {400, {}, R"({"detail":"x"})", R"(HTTP 400 from provider: {"detail":"x"})", std::nullopt},
      {502,
       {},
       long_body,
       "HTTP 502 from provider: " + std::string(100, 'a') + " " + std::string(100, 'b') + " " +
           std::string(38, 'c'),
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto j = judge();
    fake->push(c.status, c.body, c.headers);
    base::Result<json::Value> r = post_llm_request(*j, json::Object{{"q", 1}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.error) << c.status;
    if (c.paused_s) {
      EXPECT_EQ(j->pause_seconds_left(), static_cast<uint64_t>(*c.paused_s)) << c.status;
    } else {
      EXPECT_EQ(j->pause_seconds_left(), std::nullopt) << c.status;
    }
  }
}

TEST_F(LlmJudgeTest, TransportAndBodyFailures) {
  auto j = judge();
  fake->push(base::Error("could not resolve host"));
  EXPECT_EQ(post_llm_request(*j, json::Value()).error().message(), "network error: could not resolve host");
  fake->push(200, "{nope");
  EXPECT_TRUE(
      post_llm_request(*j, json::Value()).error().message().starts_with("provider returned non-JSON: "));
  fake->push(base::Error(http::body_too_large_text(16u << 20)));
  EXPECT_EQ(post_llm_request(*j, json::Value()).error().message(),
            "read response: " + http::body_too_large_text(16u << 20));
  EXPECT_EQ(new_llm_judge(settings("custom", "///")).error().message(),
            "provider endpoint is not configured");
}

TEST_F(LlmJudgeTest, HeadersPerDialectWithEmptyKeys) {
  ByokConfig cc = settings();
  cc.api_key = "  ";
  fake->push(200, "{}");
  ASSERT_TRUE(post_llm_request(*judge(cc), json::Value()).ok());
  EXPECT_EQ(fake->requests().at(0).headers,
            (std::vector<http::Header>{{"content-type", "application/json"}}));

  ByokConfig messages = settings("anthropic", "https://a.example/");
  messages.api_key = "";
  fake->push(200, "{}");
  // The settings check wants a key for this provider; the exchange itself sends what it has.
  LlmJudge unchecked(messages, {fake, &clock, &records});
  ASSERT_TRUE(post_llm_request(unchecked, json::Value()).ok());
  EXPECT_EQ(fake->requests().at(1).url, "https://a.example/v1/messages");
  EXPECT_EQ(fake->requests().at(1).headers, (std::vector<http::Header>{{"content-type", "application/json"},
                                                                       {"x-api-key", ""},
                                                                       {"anthropic-version", "2023-06-01"}}));
}

TEST_F(LlmJudgeTest, PauseRefusesBeforeAnythingIsEncodedSentOrLogged) {
  auto j = judge();
  fake->push(429, "", {{"retry-after", "5"}});
  EXPECT_FALSE(judge_with_llm(*j, request()).ok());
  const size_t logged = log().size();
  clock.advance_ms(300);  // 4.7 s left
  engine::JudgeRequest req = request();
  req.frames = {frame(0, 0)};  // would fail to encode if it were reached
  EXPECT_EQ(judge_with_llm(*j, req).error().message(), "provider rate-limited; next judgement in 4s");
  clock.advance_ms(4'400);  // 0.3 s left
  EXPECT_EQ(judge_with_llm(*j, req).error().message(), "provider rate-limited; next judgement in 1s");
  EXPECT_EQ(fake->requests().size(), 1u);
  EXPECT_EQ(log().size(), logged);
  clock.advance_ms(300);  // expired: no longer refuses
  fake->push(200, kNudgeReply);
  EXPECT_TRUE(judge_with_llm(*j, request()).ok());
}

TEST_F(LlmJudgeTest, AFrameThatDoesNotEncodeFailsBeforeAnythingIsSentOrLogged) {
  auto j = judge();
  engine::JudgeRequest req = request();
  req.frames = {frame(), frame(0, 0)};
  EXPECT_EQ(judge_with_llm(*j, req).error().message(), "frame buffer does not match its declared dimensions");
  EXPECT_TRUE(fake->requests().empty());
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(records.model_stats_snapshot(), std::nullopt);
}

TEST_F(LlmJudgeTest, ReasoningRejectedOnceThenNeverSent) {
  ByokConfig s = settings("openai", "");
  auto j = judge(s);
  fake->push(400, R"({"error":{"message":"Unsupported parameter: 'reasoning_effort'"}})");
  fake->push(200, kNudgeReply);
  ASSERT_TRUE(judge_with_llm(*j, request()).ok());
  ASSERT_EQ(fake->requests().size(), 2u);
  EXPECT_NE(sent_body(0).find("reasoning_effort"), nullptr);
  EXPECT_EQ(sent_body(1).find("reasoning_effort"), nullptr);
  EXPECT_TRUE(j->reasoning_rejected());
  fake->push(200, kNudgeReply);
  ASSERT_TRUE(judge_with_llm(*j, request()).ok());
  EXPECT_EQ(sent_body(2).find("reasoning_effort"), nullptr);
  // The second post's outcome is final: a second refusal is returned as it is.
  auto k = judge(s);
  fake->push(400, R"({"error":{"message":"bad reasoning_effort"}})");
  fake->push(400, R"({"error":{"message":"still bad"}})");
  EXPECT_EQ(judge_with_llm(*k, request()).error().message(), "HTTP 400: provider error: still bad");
  EXPECT_EQ(fake->requests().size(), 5u);
}

TEST_F(LlmJudgeTest, NoRetryForA400NamingNothingOrA500NamingReasoning) {
  struct Case {
    int status;
    const char* body;
  } cases[] = {{400, R"({"error":{"message":"invalid image"}})"}, {500, "reasoning overloaded"}};
  for (const Case& c : cases) {
    auto j = judge(settings("openai", ""));
    const size_t before = fake->requests().size();
    fake->push(c.status, c.body);
    EXPECT_FALSE(judge_with_llm(*j, request()).ok());
    EXPECT_EQ(fake->requests().size(), before + 1) << c.status;
    EXPECT_FALSE(j->reasoning_rejected());
  }
}

TEST_F(LlmJudgeTest, FailuresAreCountedAndLoggedWithTheFormatSentence) {
  auto j = judge();
  fake->set_handler([&](const http::Request&, const http::ExchangeLimits&) -> base::Result<http::Response> {
    clock.advance_ms(700);
    http::Response r;
    r.status = 200;
    r.body = R"({"choices":[{"message":{"content":"looks fine to me"}}]})";
    return r;
  });
  const std::string expected =
      "the model did not answer in the required format (no JSON object found in model output); this provider "
      "or "
      "model cannot be used";
  EXPECT_EQ(judge_with_llm(*j, request()).error().message(), expected);
  std::optional<ModelCall> call = records.model_stats_snapshot();
  ASSERT_TRUE(call.has_value());
  EXPECT_FALSE(call->ok);
  EXPECT_EQ(call->error, expected.substr(0, 200));
  EXPECT_EQ(call->latency_ms, 700u);
  EXPECT_EQ(call->served_model, std::nullopt);
  EXPECT_EQ(call->usage, Usage{});
  std::vector<JudgeLogEntry> entries = log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].outcome, "error");
  EXPECT_EQ(entries[0].error, expected);
  EXPECT_TRUE(entries[0].detail.is_null());
}

TEST_F(LlmJudgeTest, WithheldMessageBecomesTheNote) {
  struct Case {
    const char* content;
    engine::Judgment expected;
  } cases[] = {
      {R"({"action":"message","message":"hello"})", {JudgeAction::kNone, "", "hello"}},
      {R"({"action":"message","message":"hello","note":"seen"})", {JudgeAction::kNone, "", "seen"}},
      {R"({"action":"nudge","message":"stop"})", {JudgeAction::kNudge, "stop", ""}},
  };
  ByokConfig s = settings();
  s.allow_message = false;
  for (const Case& c : cases) {
    auto j = judge(s);
    json::Value reply = json::Object{
        {"choices", json::Array{json::Object{{"message", json::Object{{"content", c.content}}}}}}};
    fake->push(200, json::to_compact_text(reply));
    EXPECT_EQ(judge_with_llm(*j, request()).value(), c.expected) << c.content;
  }
  EXPECT_EQ(log().back().action, "nudge");
  EXPECT_EQ(log().front().action, "none");
}

TEST_F(LlmJudgeTest, ChatKeepsTurnsAndAFailedJudgementStoresNoneYetItsEventsStayReported) {
  ByokConfig s = settings("anthropic", "https://a.example");
  s.memory = Memory::kChat;
  s.output = OutputStyle::kTools;
  auto j = judge(s);
  const char* tool_reply =
      R"({"content":[{"type":"tool_use","id":"t1","name":"nudge","input":{"message":"m"}}],"usage":{"input_tokens":5}})";
  fake->push(200, tool_reply);
  ASSERT_EQ(judge_with_llm(*j, request()).value().action, JudgeAction::kNudge);
  ASSERT_EQ(j->chat_memory_snapshot().turns.size(), 1u);
  EXPECT_EQ(j->chat_memory_snapshot().turns[0].call_ids, std::vector<std::string>{"t1"});

  engine::JudgeRequest second = request(2'000);
  second.timeline.push_back({1'500, 2, TimelineKind::kJudge, JudgeAction::kNudge, "nudged once"});
  fake->push(500, "down");
  EXPECT_EQ(judge_with_llm(*j, second).error().message(), "HTTP 500 from provider: down");
  EXPECT_NE(fake->requests().at(1).body.find("nudged once"), std::string::npos);
  EXPECT_EQ(j->chat_memory_snapshot().turns.size(), 1u);
  EXPECT_EQ(records.model_stats_snapshot()->history_turns, 1u);

  fake->push(200, tool_reply);
  ASSERT_TRUE(judge_with_llm(*j, second).ok());
  EXPECT_EQ(fake->requests().at(2).body.find("nudged once"), std::string::npos) << "reported once only";
  EXPECT_EQ(j->chat_memory_snapshot().turns.size(), 2u);

  j->clear_chat_memory();
  EXPECT_EQ(j->chat_memory_snapshot(), ChatMemory{});
}

TEST_F(LlmJudgeTest, PoisonedLocksNeitherPauseNorRemember) {
  ByokConfig s = settings();
  s.memory = Memory::kChat;
  auto j = judge(s);
  j->poison_locks_for_test();
  fake->push(429, "");
  EXPECT_FALSE(judge_with_llm(*j, request()).ok());
  EXPECT_EQ(j->pause_seconds_left(), std::nullopt);
  fake->push(200, kNudgeReply);
  EXPECT_TRUE(judge_with_llm(*j, request()).ok());
  EXPECT_EQ(j->chat_memory_snapshot(), ChatMemory{});
}

// The real client: the key and screenshots never leave this PC over plain http, and a redirect
// cannot take them to another origin.
TEST(LlmJudgeLoopbackTest, BothDialectsPlainHttpAndRedirects) {
  auto provider =
      http::LoopbackHttpServer::start([](const http::LoopbackHttpServer::Seen& seen) {
        http::LoopbackHttpServer::Reply reply;
        if (seen.target == "/v1/messages") {
          reply.body = R"({"content":[{"type":"text","text":"{\"action\":\"cover\",\"message\":\"c\"}"}]})";
        } else {
          reply.body = kNudgeReply;
        }
        return reply;
      }).value();
  base::FakeClock clock;
  JudgeRecords records(clock);
  for (const char* id : {"custom", "anthropic"}) {
    auto j = new_llm_judge(settings(id, provider->url("")), {nullptr, &clock, &records}).value();
    base::Result<engine::Judgment> verdict = judge_with_llm(*j, request());
    ASSERT_TRUE(verdict.ok()) << id << ": " << verdict.error().message();
    EXPECT_EQ(verdict->action, std::string_view(id) == "custom" ? JudgeAction::kNudge : JudgeAction::kCover);
  }
  ASSERT_EQ(provider->requests().size(), 2u);

  auto off_pc =
      new_llm_judge(settings("custom", "http://llm.example/v1"), {nullptr, &clock, &records}).value();
  EXPECT_EQ(judge_with_llm(*off_pc, request()).error().message(),
            "network error: plain HTTP is refused: http://llm.example/v1/chat/completions");

  auto elsewhere = http::LoopbackHttpServer::start([](const http::LoopbackHttpServer::Seen&) {
                     return http::LoopbackHttpServer::Reply{.body = kNudgeReply};
                   }).value();
  auto redirecting = http::LoopbackHttpServer::start([&](const http::LoopbackHttpServer::Seen&) {
                       http::LoopbackHttpServer::Reply reply;
                       reply.status = 307;
                       reply.headers = {{"Location", elsewhere->url("/v1/chat/completions")}};
                       return reply;
                     }).value();
  auto j = new_llm_judge(settings("custom", redirecting->url("/v1")), {nullptr, &clock, &records}).value();
  base::Result<engine::Judgment> refused = judge_with_llm(*j, request());
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().message().starts_with("network error: redirect to another origin refused: "))
      << refused.error().message();
  EXPECT_TRUE(elsewhere->requests().empty());
}

}  // namespace
}  // namespace selk::inference
