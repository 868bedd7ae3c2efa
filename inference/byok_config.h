// The person's own language-model judge settings ("bring your own key"), the fixed table of the
// supported providers, and the check that tells whether the settings can be used at all.
//
// Secret: `ByokConfig::api_key`. It is plain in memory; nothing here logs it, and no text these
// functions return contains it.
//
// Every function is pure and may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/codec.h"
#include "base/result.h"

namespace selk::inference {

// Reasoning effort asked of the model; stable ids 0 to 3.
enum class Thinking : uint8_t { kOff = 0, kLow = 1, kMedium = 2, kHigh = 3 };
// How the model answers: one JSON object, or a call of one intervention tool.
enum class OutputStyle : uint8_t { kJson = 0, kTools = 1 };
// What the model remembers between checks: a timeline of earlier notes, or one ongoing conversation.
enum class Memory : uint8_t { kTimeline = 0, kChat = 1 };

constexpr auto json_enum(base::json::Tag<Thinking>) {
  return base::json::enumeration<Thinking>({{Thinking::kOff, "off"},
                                            {Thinking::kLow, "low"},
                                            {Thinking::kMedium, "medium"},
                                            {Thinking::kHigh, "high"}});
}
constexpr auto json_enum(base::json::Tag<OutputStyle>) {
  return base::json::enumeration<OutputStyle>({{OutputStyle::kJson, "json"}, {OutputStyle::kTools, "tools"}});
}
constexpr auto json_enum(base::json::Tag<Memory>) {
  return base::json::enumeration<Memory>({{Memory::kTimeline, "timeline"}, {Memory::kChat, "chat"}});
}

// The stored texts: "off" "low" "medium" "high"; "json" "tools"; "timeline" "chat".
constexpr std::string_view thinking_name(Thinking value) { return base::json::enum_text(value); }
constexpr std::string_view output_style_name(OutputStyle value) { return base::json::enum_text(value); }
constexpr std::string_view memory_name(Memory value) { return base::json::enum_text(value); }

// The language-model judge settings section. There is no default record: `provider` and `model` are
// required when it is read; the other members hold the values an absent key takes.
// Secret: `api_key`.
struct ByokConfig {
  std::string provider;  // a provider id of the table below; any other id is served as `custom`
  std::string model;
  std::string api_key;   // secret
  std::string endpoint;  // replaces the provider's base address when not blank
  OutputStyle output = OutputStyle::kJson;
  Thinking thinking = Thinking::kOff;
  Memory memory = Memory::kTimeline;
  uint8_t chat_max_turns = 10;  // 0 counts as 1 when a conversation is trimmed
  uint8_t chat_keep_turns = 3;  // 0 counts as 1; more than chat_max_turns counts as chat_max_turns
  uint8_t chat_image_turns = 1;
  uint16_t image_width = 768;
  bool allow_message = true;

  friend bool operator==(const ByokConfig&, const ByokConfig&) = default;
};

// The request dialect a provider speaks.
enum class LlmDialect : uint8_t {
  kMessages,         // request path "/v1/messages"
  kChatCompletions,  // request path "/chat/completions"
};

// One row of the provider table; built into the program.
struct ByokProvider {
  std::string_view id;
  std::string_view label;
  std::string_view base_url;  // no trailing slash; empty for custom
  std::string_view default_model;
  LlmDialect dialect;
  bool key_required;
};

// The provider table (kLlmProviders in byok_config.cc): the nine providers, in their fixed order
// anthropic, openai, gemini, openrouter, groq, mistral, ollama, llamacpp, custom.
std::span<const ByokProvider> llm_providers();

// The row whose id equals `id` byte for byte (no trimming, no case folding), or nullptr.
const ByokProvider* find_llm_provider(std::string_view id);

// The row that serves `id`: its own, or the custom row for an id not in the table.
const ByokProvider& llm_provider_or_custom(std::string_view id);

// The full request URL: the trimmed endpoint without trailing "/" (or the row's base URL when the
// endpoint is blank) followed by the dialect's path. Fails with "provider endpoint is not configured"
// when neither gives an address (an endpoint of only slashes counts as none).
base::Result<std::string> llm_endpoint_url(const ByokConfig& config);

// nullopt when a language-model judge can be built from `config`, else the first fault, in this
// order: "a model name is required"; "<label> requires an API key"; "provider endpoint is not
// configured".
std::optional<std::string> llm_config_error(const ByokConfig& config);

// ---- JSON forms --------------------------------------------------------------------------------
// Reading: keys matched exactly, unknown keys skipped; `provider`, then `model`, are required
// ("missing field `provider`" first); the provider id is free text, the enumerations take their
// stored texts exactly. Also read from an array of its values in field order. Writing: every field,
// always, in field order; the key as it is held (the settings file protects it at rest).

namespace json = base::json;

constexpr auto json_record(json::Tag<ByokConfig>) {
  return json::record<ByokConfig>(
      "ByokConfig", json::required("provider", &ByokConfig::provider),
      json::required("model", &ByokConfig::model), json::defaulted("api_key", &ByokConfig::api_key),
      json::defaulted("endpoint", &ByokConfig::endpoint), json::defaulted("output", &ByokConfig::output),
      json::defaulted("thinking", &ByokConfig::thinking), json::defaulted("memory", &ByokConfig::memory),
      json::defaulted("chat_max_turns", &ByokConfig::chat_max_turns),
      json::defaulted("chat_keep_turns", &ByokConfig::chat_keep_turns),
      json::defaulted("chat_image_turns", &ByokConfig::chat_image_turns),
      json::defaulted("image_width", &ByokConfig::image_width),
      json::defaulted("allow_message", &ByokConfig::allow_message));
}

}  // namespace selk::inference
