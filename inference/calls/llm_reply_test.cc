#include "inference/calls/llm_reply.h"

#include <gtest/gtest.h>

namespace selk::inference {
namespace {

namespace json = base::json;

json::Value parse(std::string_view text) { return json::parse(text).value(); }

struct ReplyCase {
  const char* name;
  LlmDialect dialect;
  const char* response;
  const char* error;  // empty: a reply
  const char* text = "";
  std::vector<LlmToolCall> calls = {};
  std::vector<std::string> call_ids = {};
};

TEST(LlmReplyTest, BothDialectsAsOneTable) {
  const auto cc = LlmDialect::kChatCompletions;
  const auto msg = LlmDialect::kMessages;
  const ReplyCase cases[] = {
      {"error null beside choices", cc, R"({"error":null,"choices":[{"message":{"content":"x"}}]})",
       "provider error: unknown error"},
      {"error as text", cc, R"({"error":"quota gone"})", "provider error: quota gone"},
      {"error object with message", cc, R"({"error":{"message":"bad key","code":401}})",
       "provider error: bad key"},
      {"array holding one error", cc, R"([{"error":{"message":"upstream"}}])", "provider error: upstream"},
      {"empty array", cc, "[]", "response carried no choices[0].message"},
      {"choices empty", cc, R"({"choices":[]})", "response carried no choices[0].message"},
      {"choice without message", cc, R"({"choices":[{"text":"x"}]})",
       "response carried no choices[0].message"},
      {"refusal", cc, R"({"choices":[{"message":{"content":null,"refusal":"no"}}]})",
       "the provider declined to judge this content: no"},
      {"empty refusal is none", cc, R"({"choices":[{"message":{"content":"fine","refusal":""}}]})", "",
       "fine"},
      {"arguments as JSON text",
       cc,
       R"({"choices":[{"message":{"tool_calls":[{"id":"c1","function":{"name":"nudge","arguments":"{\"message\":\"m\"}"}}]}}]})",
       "",
       "",
       {{"nudge", "m"}},
       {"c1"}},
      {"arguments as object",
       cc,
       R"({"choices":[{"message":{"tool_calls":[{"function":{"name":"cover","arguments":{"message":"m"}}}]}}]})",
       "",
       "",
       {{"cover", "m"}}},
      {"arguments not JSON",
       cc,
       R"({"choices":[{"message":{"tool_calls":[{"id":"c2","function":{"name":"lock","arguments":"{oops"}}]}}]})",
       "",
       "",
       {{"lock", ""}},
       {"c2"}},
      {"call without function",
       cc,
       R"({"choices":[{"message":{"tool_calls":[{"name":"nudge","arguments":{"message":"own"}}]}}]})",
       "",
       "",
       {{"nudge", "own"}}},
      {"output limit", cc, R"({"choices":[{"message":{"content":""},"finish_reason":"length"}]})",
       "the model hit its output token limit before replying (thinking models spend tokens on reasoning "
       "first; "
       "raise max_tokens)"},
      {"empty but stopped", cc, R"({"choices":[{"message":{"content":""},"finish_reason":"stop"}]})", ""},
      {"messages error", msg, R"({"type":"error","error":{"type":"x"}})", "provider error: unknown error"},
      {"messages refusal", msg, R"({"stop_reason":"refusal","content":[]})",
       "the provider declined to judge this content"},
      {"messages no content", msg, R"({"content":"text"})", "response carried no content"},
      {"messages blocks",
       msg,
       R"({"content":[{"type":"text","text":"a"},{"type":"tool_use","id":"t1","name":"nudge","input":{"message":"m"}},)"
       R"({"type":"text","text":"b"},{"type":"thinking","thinking":"hm"}]})",
       "",
       "a\nb",
       {{"nudge", "m"}},
       {"t1"}},
      {"lone reasoning block at max_tokens", msg,
       R"({"content":[{"type":"thinking","thinking":"..."}],"stop_reason":"max_tokens"})",
       "the model hit its output token limit before replying (raise max_tokens)"},
      {"lone reasoning block otherwise", msg,
       R"({"content":[{"type":"thinking","thinking":"..."}],"stop_reason":"end_turn"})", ""},
  };
  const std::string long_message = "{\"error\":{\"message\":\"" + std::string(299, 'e') + "\u00e9\u00e9\"}}";
  EXPECT_EQ(read_chat_completions_reply(parse(long_message)).error().message(),
            "provider error: " + std::string(299, 'e') + "\u00e9")
      << "cut by characters";
  for (const ReplyCase& c : cases) {
    base::Result<LlmReply> read = read_llm_reply(parse(c.response), c.dialect);
    if (*c.error != '\0') {
      ASSERT_FALSE(read.ok()) << c.name;
      EXPECT_EQ(read.error().message(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().message();
    EXPECT_EQ(read->text, c.text) << c.name;
    EXPECT_EQ(read->calls, c.calls) << c.name;
    EXPECT_EQ(read->call_ids, c.call_ids) << c.name;
  }
}

TEST(LlmReplyTest, AssistantMessageAndServedNames) {
  auto cc = read_chat_completions_reply(parse(
      R"({"model":"  gpt-x ","provider":"  ","choices":[{"message":{"content":"hi","tool_calls":[{"id":"a"}],"extra":1}}]})"));
  ASSERT_TRUE(cc.ok());
  EXPECT_EQ(cc->served_model, "gpt-x");
  EXPECT_EQ(cc->served_provider, std::nullopt);
  EXPECT_EQ(json::to_compact_text(cc->assistant_message),
            R"({"content":"hi","role":"assistant","tool_calls":[{"id":"a"}]})");
  auto bare = read_chat_completions_reply(parse(R"({"provider":"Groq","choices":[{"message":{}}]})"));
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->served_provider, "Groq");
  EXPECT_EQ(json::to_compact_text(bare->assistant_message), R"({"content":null,"role":"assistant"})");

  auto m = read_messages_reply(parse(
      R"({"model":"claude","content":[{"type":"thinking","signature":"s"},{"type":"text","text":"x"}]})"));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->served_model, "claude");
  EXPECT_EQ(
      json::to_compact_text(m->assistant_message),
      R"({"content":[{"signature":"s","type":"thinking"},{"text":"x","type":"text"}],"role":"assistant"})");
}

TEST(LlmReplyTest, UsageFigures) {
  struct Case {
    const char* usage;
    LlmDialect dialect;
    Usage expected;
  };
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  const auto cc = LlmDialect::kChatCompletions;
  const Case cases[] = {
      {R"({"prompt_tokens":12.9})", cc, {.input_tokens = 12}},
      {R"({"prompt_tokens":-5})", cc, {.input_tokens = 0}},
      {R"({"prompt_tokens":"12"})", cc, {}},
      {R"({"prompt_tokens":1e30,"completion_tokens":18446744073709551615})",
       cc,
       {.input_tokens = max, .output_tokens = max}},
      {R"({"cost":-0.01})", cc, {}},
      {R"({"cost":0})", cc, {.cost_usd = 0.0}},
      {R"({"cost":-0.0})", cc, {.cost_usd = 0.0}},
      {R"({"prompt_tokens":10,"completion_tokens":3,"prompt_tokens_details":{"cached_tokens":4},)"
       R"("completion_tokens_details":{"reasoning_tokens":2},"cost":0.25})",
       cc,
       {10, 3, 4, 2, 0.25}},
      {R"({"input_tokens":7,"output_tokens":2,"cache_read_input_tokens":5,"cost":1,"reasoning_tokens":9,)"
       R"("completion_tokens_details":{"reasoning_tokens":2}})",
       LlmDialect::kMessages,
       {.input_tokens = 7, .output_tokens = 2, .cached_tokens = 5}},
      {R"("none")", cc, {}},
  };
  for (const Case& c : cases) {
    const json::Value response = parse(std::string(R"({"usage":)") + c.usage + "}");
    EXPECT_EQ(parse_llm_usage(response, c.dialect), c.expected) << c.usage;
  }
  EXPECT_EQ(parse_llm_usage(parse(R"([{"usage":{"prompt_tokens":3}}])"), cc).input_tokens, 3u);
  EXPECT_EQ(parse_llm_usage(parse(R"({"choices":[]})"), cc), Usage{});
}

}  // namespace
}  // namespace selk::inference
