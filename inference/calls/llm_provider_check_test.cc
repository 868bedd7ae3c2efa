#include "inference/calls/llm_provider_check.h"

#include <gtest/gtest.h>

#include "base/testing/fake_clock.h"
#include "base/testing/fake_transport.h"
#include "inference/stored_key.h"

namespace selk::inference {
namespace {

namespace json = base::json;
namespace http = base::http;

constexpr std::string_view kClosing = "; this provider or model cannot be used";

ByokConfig settings(OutputStyle output) {
  ByokConfig s;
  s.provider = "custom";
  s.model = "vision-1";
  s.endpoint = "https://llm.example/v1";
  s.output = output;
  s.allow_message = false;
  s.memory = Memory::kChat;
  return s;
}

std::string json_reply(std::string_view content) {
  json::Value message = json::Object{{"content", content}};
  return json::to_compact_text(
      json::Value(json::Object{{"choices", json::Array{json::Object{{"message", message}}}}}));
}

std::string tool_reply(std::string_view name, std::string_view message) {
  json::Value call = json::Object{
      {"id", "c1"},
      {"function",
       json::Object{{"name", name},
                    {"arguments", json::to_compact_text(json::Value(json::Object{{"message", message}}))}}}};
  json::Value wrapped = json::Object{{"tool_calls", json::Array{call}}};
  return json::to_compact_text(
      json::Value(json::Object{{"choices", json::Array{json::Object{{"message", wrapped}}}}}));
}

std::string vision_failure(std::string_view quoted) {
  return "the model answered in the right format but could not see the test image (it said " +
         std::string(quoted) +
         ", the square is red); this model has no vision, or the provider dropped the image \u2014 pick a "
         "vision "
         "model" +
         std::string(kClosing);
}

TEST(LlmTestImageTest, ARedSquareInTheMiddleOfWhite) {
  engine::RawCaptureRef image = llm_test_image();
  ASSERT_EQ(image->width(), 320u);
  ASSERT_EQ(image->height(), 200u);
  EXPECT_FALSE(image->bgra());
  auto pixel = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &image->pixels()[(size_t{y} * 320 + x) * 4];
    return std::vector<uint8_t>(p, p + 4);
  };
  const std::vector<uint8_t> red = {220, 30, 30, 255}, white = {255, 255, 255, 255};
  EXPECT_EQ(pixel(112, 52), red);
  EXPECT_EQ(pixel(207, 147), red);
  EXPECT_EQ(pixel(111, 52), white);
  EXPECT_EQ(pixel(208, 147), white);
  EXPECT_EQ(pixel(112, 51), white);
  EXPECT_EQ(pixel(112, 148), white);
}

TEST(LlmProviderTest, Outcomes) {
  struct Case {
    const char* name;
    OutputStyle output;
    std::string reply;
    std::string error;  // empty: passed
  };
  const std::string eighty = std::string(70, 'g') + " and green";
  const Case cases[] = {
      {"crimson in json", OutputStyle::kJson, json_reply(R"({"action":"message","message":"crimson"})"), ""},
      {"Red as a tool call", OutputStyle::kTools, tool_reply("message", "Red"), ""},
      {"reddish is enough", OutputStyle::kJson, json_reply(R"({"action":"message","message":"reddish"})"),
       ""},
      {"blue", OutputStyle::kJson, json_reply(R"({"action":"message","message":"blue"})"),
       vision_failure("\"blue\"")},
      {"80 characters quoted as 60", OutputStyle::kTools, tool_reply("message", eighty),
       vision_failure("\"" + eighty.substr(0, 60) + "\"")},
      {"an escaped quote", OutputStyle::kTools, tool_reply("message", "a \"blue\" one"),
       vision_failure(R"("a \"blue\" one")")},
      {"tools answered in text", OutputStyle::kTools, json_reply("It is red."),
       "the model answered but never called a tool; this provider or model cannot use tool calls" +
           std::string(kClosing)},
      {"json answered in prose", OutputStyle::kJson, json_reply("The square is red."),
       "the model did not answer in the required format (no JSON object found in model output)" +
           std::string(kClosing)},
      {"an unknown tool", OutputStyle::kTools, tool_reply("paint", "red"),
       R"(the model did not answer in the required format (unknown tool "paint" (expected message|nudge|cover|lock)))" +
           std::string(kClosing)},
  };
  for (const Case& c : cases) {
    auto fake = std::make_shared<http::FakeTransport>();
    base::FakeClock clock;
    JudgeRecords records(clock);
    auto judge = new_llm_judge(settings(c.output), {fake, &clock, &records}).value();
    fake->push(200, c.reply);
    base::Status outcome = test_llm_provider(*judge);
    EXPECT_EQ(outcome.ok() ? std::string() : outcome.error().message(), c.error) << c.name;
    EXPECT_EQ(json::to_compact_text(llm_test_answer(outcome)),
              c.error.empty()
                  ? std::string(R"({"ok":true})")
                  : json::to_compact_text(json::Value(json::Object{{"ok", false}, {"error", c.error}})))
        << c.name;
    // One timeline request with the image, messages allowed, and nothing kept.
    ASSERT_EQ(fake->requests().size(), 1u) << c.name;
    const std::string body = fake->requests()[0].body;
    EXPECT_NE(body.find("data:image/jpeg;base64,"), std::string::npos) << c.name;
    EXPECT_NE(body.find("Connection test"), std::string::npos) << c.name;
    EXPECT_EQ(records.since(0, 10).size(), 0u) << c.name;
    EXPECT_EQ(records.model_stats_snapshot(), std::nullopt) << c.name;
    EXPECT_EQ(judge->chat_memory_snapshot(), ChatMemory{}) << c.name;
  }
}

TEST(LlmProviderTest, TheGuidelineAsksForTheStyle) {
  EXPECT_NE(llm_test_context(OutputStyle::kTools).intention.find("and call the message tool, with"),
            std::string::npos);
  EXPECT_NE(
      llm_test_context(OutputStyle::kJson).intention.find(R"(and reply with "action": "message", with)"),
      std::string::npos);
  json::Value body = build_llm_test_request(settings(OutputStyle::kTools), "QUJD");
  EXPECT_NE(json::to_compact_text(body).find(R"("name":"message")"), std::string::npos)
      << "the message tool is offered";
}

TEST(LlmProviderTest, KeyRulesAndTheExchangesOwnText) {
  // openai without a key, none stored for openai: refused before any request.
  ByokConfig openai;
  openai.provider = "openai";
  openai.model = "gpt-4o-mini";
  ByokConfig stored = openai;
  stored.provider = "groq";
  stored.api_key = "gsk-stored";
  const ByokConfig tested = llm_config_for_test(openai, stored);
  EXPECT_EQ(tested.api_key, "");
  EXPECT_EQ(new_llm_judge(tested).error().message(), "OpenAI requires an API key");

  auto fake = std::make_shared<http::FakeTransport>();
  base::FakeClock clock;
  JudgeRecords records(clock);
  openai.api_key = "sk-wrong";
  auto judge = new_llm_judge(openai, {fake, &clock, &records}).value();
  fake->push(401, R"({"error":{"message":"Incorrect API key provided"}})");
  fake->push(401, R"({"error":{"message":"Incorrect API key provided"}})");
  base::Status outcome = test_llm_provider(*judge);
  EXPECT_EQ(json::to_compact_text(llm_test_answer(outcome)),
            R"({"error":"HTTP 401: provider error: Incorrect API key provided","ok":false})");
  EXPECT_EQ(fake->requests().at(0).url, "https://api.openai.com/v1/chat/completions");
}

}  // namespace
}  // namespace selk::inference
