#include "inference/byok_config.h"

#include <array>

#include "base/unicode.h"

namespace selk::inference {
namespace {

// The six public hosts are settings of the build; the base paths are the providers' own.
constexpr std::array<ByokProvider, 9> kLlmProviders = {{
    {"anthropic", "Anthropic (Claude)", "https://api.anthropic.com", "claude-haiku-4-5",
     LlmDialect::kMessages, true},
    {"openai", "OpenAI", "https://api.openai.com/v1", "gpt-4o-mini", LlmDialect::kChatCompletions, true},
    {"gemini", "Google Gemini", "https://generativelanguage.googleapis.com/v1beta/openai",
     "gemini-flash-latest", LlmDialect::kChatCompletions, true},
    {"openrouter", "OpenRouter", "https://openrouter.ai/api/v1", "google/gemini-3.1-flash-lite-preview",
     LlmDialect::kChatCompletions, true},
    {"groq", "Groq", "https://api.groq.com/openai/v1", "llama-4-scout-17b-16e-instruct",
     LlmDialect::kChatCompletions, true},
    {"mistral", "Mistral", "https://api.mistral.ai/v1", "pixtral-12b-latest", LlmDialect::kChatCompletions,
     true},
    {"ollama", "Ollama (local)", "http://localhost:11434/v1", "llava", LlmDialect::kChatCompletions, false},
    {"llamacpp", "llama.cpp server (local)", "http://localhost:8080/v1", "default",
     LlmDialect::kChatCompletions, false},
    {"custom", "Custom (OpenAI-compatible)", "", "", LlmDialect::kChatCompletions, false},
}};

constexpr std::string_view kNoEndpoint = "provider endpoint is not configured";

}  // namespace

std::span<const ByokProvider> llm_providers() { return kLlmProviders; }

const ByokProvider* find_llm_provider(std::string_view id) {
  for (const ByokProvider& row : kLlmProviders) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

const ByokProvider& llm_provider_or_custom(std::string_view id) {
  const ByokProvider* row = find_llm_provider(id);
  return row != nullptr ? *row : kLlmProviders.back();
}

base::Result<std::string> llm_endpoint_url(const ByokConfig& config) {
  const ByokProvider& row = llm_provider_or_custom(config.provider);
  std::string_view address = base::trim_white_space(config.endpoint);
  if (!address.empty()) {
    while (!address.empty() && address.back() == '/') address.remove_suffix(1);
    if (address.empty()) return base::Error(std::string(kNoEndpoint));
  } else {
    address = row.base_url;
    if (address.empty()) return base::Error(std::string(kNoEndpoint));
  }
  std::string url(address);
  url += row.dialect == LlmDialect::kMessages ? "/v1/messages" : "/chat/completions";
  return url;
}

std::optional<std::string> llm_config_error(const ByokConfig& config) {
  const ByokProvider& row = llm_provider_or_custom(config.provider);
  if (base::trim_white_space(config.model).empty()) return std::string("a model name is required");
  if (row.key_required && base::trim_white_space(config.api_key).empty()) {
    return std::string(row.label) + " requires an API key";
  }
  auto url = llm_endpoint_url(config);
  if (!url.ok()) return url.error().message();
  return std::nullopt;
}

}  // namespace selk::inference
