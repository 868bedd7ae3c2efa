// The JSON body of one language-model judgement in either dialect (chat completions, messages):
// the prompts and screenshots in the dialect's message shapes, the actions offered as tools or as
// a strict JSON schema, and the reasoning options each provider family understands. Timeline
// mode sends one self-contained request; chat mode replays the stored turns of the conversation.
//
// Bodies are JSON values, so every object is written in bytewise order of its member names. The
// dialect comes from the provider table; an id not in it speaks chat completions. Screen content
// reaches the model only in the user message and the timeline, never in the system prompt.
// Pure; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "engine/types.h"
#include "inference/byok_config.h"
#include "inference/calls/llm_prompt.h"

namespace selk::inference {

inline constexpr uint64_t kLlmMaxTokens = 512;

base::json::Value message_parameter_schema();
base::json::Value verdict_schema(bool allow_message);
base::json::Value chat_completions_tools(bool allow_message);
base::json::Value messages_tools(bool allow_message);

// `screenshots` are Base64 JPEG texts. Chat completions: the text alone when there is no
// screenshot, else a text part and one image_url part each. Messages: always an array.
base::json::Value chat_completions_user_content(std::string_view text,
                                                std::span<const std::string> screenshots);
base::json::Value messages_user_content(std::string_view text, std::span<const std::string> screenshots);

// The answer-format members: tools and tool_choice, or the verdict schema.
void add_output_format(base::json::Value& body, LlmDialect dialect, OutputStyle output, bool allow_message);

// Timeline mode.
base::json::Value build_llm_request(const ByokConfig& settings, const engine::JudgeRequest& request,
                                    std::span<const std::string> screenshots);

struct LlmChatRequest {
  base::json::Value body;
  base::json::Value user_content;  // the new user message's content, stored with the reply as the next turn
};

// Chat mode: the stored turns replayed (the older ones without screenshots), then the new check.
LlmChatRequest build_llm_chat_request(const ByokConfig& settings, const engine::JudgeRequest& request,
                                      std::span<const std::string> screenshots,
                                      std::span<const ChatTurn> turns,
                                      std::span<const engine::TimelineEntry> events);

// Adds the reasoning members for `thinking` and returns their names (nothing for a body that is
// not an object). For `openai`, `max_tokens` then moves to `max_completion_tokens`.
std::vector<std::string> apply_thinking_options(base::json::Value& body, LlmDialect dialect,
                                                std::string_view provider, Thinking thinking);

// Whether a provider's error text names one of `names`, or reasoning or thinking at all (ASCII
// letters compared without case).
bool mentions_thinking_option(std::string_view error, std::span<const std::string> names);

// For `openrouter` asks the service to report the usage with its cost.
void request_openrouter_usage(base::json::Value& body, std::string_view provider);

// The dialect a provider id speaks.
LlmDialect llm_dialect(std::string_view provider);

}  // namespace selk::inference
