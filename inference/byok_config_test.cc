#include "inference/byok_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/http/url.h"

namespace selk::inference {
namespace {

TEST(LlmProviderTest, TableOrderAndLookup) {
  const char* ids[] = {"anthropic", "openai", "gemini",   "openrouter", "groq",
                       "mistral",   "ollama", "llamacpp", "custom"};
  ASSERT_EQ(llm_providers().size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(llm_providers()[i].id, ids[i]);
    EXPECT_EQ(find_llm_provider(ids[i]), &llm_providers()[i]);
    EXPECT_FALSE(llm_providers()[i].base_url.ends_with("/"));
  }
  EXPECT_EQ(find_llm_provider("Anthropic"), nullptr);
  EXPECT_EQ(find_llm_provider(" openai"), nullptr);
  EXPECT_EQ(llm_provider_or_custom("Anthropic").label, "Custom (OpenAI-compatible)");
  EXPECT_EQ(llm_provider_or_custom("Anthropic").dialect, LlmDialect::kChatCompletions);
  EXPECT_EQ(find_llm_provider("ollama")->base_url, "http://localhost:11434/v1");
}

TEST(LlmConfigTest, CheckAndUrl) {
  struct Case {
    const char* provider;
    const char* model;
    const char* key;
    const char* endpoint;
    std::optional<std::string> error;
    std::optional<std::string> url;  // nullopt: "provider endpoint is not configured"
  } cases[] = {
      {"anthropic", "claude", "k", "", std::nullopt, "https://api.anthropic.com/v1/messages"},
      {"anthropic", "claude", "k", "https://proxy.example/a/", std::nullopt,
       "https://proxy.example/a/v1/messages"},
      {"ollama", "llava", "", "", std::nullopt, "http://localhost:11434/v1/chat/completions"},
      {"custom", "m", "", "", "provider endpoint is not configured", std::nullopt},
      {"custom", "m", "", "  http://box:9000/v1/ ", std::nullopt, "http://box:9000/v1/chat/completions"},
      {"openai", "   ", "", "", "a model name is required", "https://api.openai.com/v1/chat/completions"},
      {"openai", "gpt", "", "", "OpenAI requires an API key", "https://api.openai.com/v1/chat/completions"},
      {"groq", "m", "  ", "", "Groq requires an API key", "https://api.groq.com/openai/v1/chat/completions"},
      {"Anthropic", "m", "", "", "provider endpoint is not configured", std::nullopt},
      {"Anthropic", "m", "", "http://x", std::nullopt, "http://x/chat/completions"},
      {"openrouter", "m", "k", "///", "provider endpoint is not configured", std::nullopt},
      {"my-own", "m", "", "http://x", std::nullopt, "http://x/chat/completions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + "/" + c.model + "/" + c.key + "/" + c.endpoint);
    ByokConfig b;
    b.provider = c.provider;
    b.model = c.model;
    b.api_key = c.key;
    b.endpoint = c.endpoint;
    EXPECT_EQ(llm_config_error(b), c.error);
    auto url = llm_endpoint_url(b);
    if (c.url) {
      ASSERT_TRUE(url.ok());
      EXPECT_EQ(*url, *c.url);
    } else {
      ASSERT_FALSE(url.ok());
      EXPECT_EQ(url.error().message(), "provider endpoint is not configured");
    }
  }
}

TEST(LlmConfigTest, AbsentFieldValuesAndNames) {
  ByokConfig b;
  EXPECT_EQ(b.output, OutputStyle::kJson);
  EXPECT_EQ(b.thinking, Thinking::kOff);
  EXPECT_EQ(b.memory, Memory::kTimeline);
  EXPECT_EQ(b.chat_max_turns, 10);
  EXPECT_EQ(b.chat_keep_turns, 3);
  EXPECT_EQ(b.chat_image_turns, 1);
  EXPECT_EQ(b.image_width, 768);
  EXPECT_TRUE(b.allow_message);
  EXPECT_EQ(output_style_name(OutputStyle::kTools), "tools");
  EXPECT_EQ(thinking_name(Thinking::kMedium), "medium");
  EXPECT_EQ(memory_name(Memory::kChat), "chat");
}

// Keys go in the clear only to this PC: a row that needs a key has an https address, and a plain
// http address is a loopback one.
TEST(LlmConfigTest, TableAddressesCarryKeysOnlyOverHttpsOrToThisPc) {
  for (const ByokProvider& row : llm_providers()) {
    if (row.base_url.empty()) continue;
    std::optional<base::http::Url> url = base::http::parse_url(row.base_url);
    ASSERT_TRUE(url.has_value()) << row.id;
    if (row.key_required) {
      EXPECT_EQ(url->scheme, "https") << row.id;
    }
    if (url->scheme == "http") {
      EXPECT_TRUE(url->host_is_loopback()) << row.id;
    }
  }
}

}  // namespace
}  // namespace selk::inference
