// Reading a language-model provider's answer: the response document of either dialect (chat
// completions, messages) into one record of what the model wrote and called, or into the sentence
// the person reads when the provider refused, failed or ran out of output tokens; and the token and
// cost figures of the call.
//
// Readers never trust a shape: a member of the wrong type counts as absent. Texts are kept as the
// provider sent them (the JSON parser already refused invalid UTF-8); callers that show a text cut
// it themselves. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "inference/byok_config.h"
#include "inference/decision.h"

namespace selk::inference {

// One tool call: the tool's name and its "message" argument (empty when absent or not a text).
struct LlmToolCall {
  std::string name;
  std::string message;

  friend bool operator==(const LlmToolCall&, const LlmToolCall&) = default;
};

// What the model answered, whatever the dialect.
struct LlmReply {
  std::string text;
  std::vector<LlmToolCall> calls;              // in the order given
  std::vector<std::string> call_ids;           // of the calls that carried an id, in order
  std::optional<std::string> served_model;     // "model", trimmed, when not blank
  std::optional<std::string> served_provider;  // "provider", trimmed, when not blank
  base::json::Value assistant_message;         // replayed by the chat mode, in the dialect's shape

  friend bool operator==(const LlmReply&, const LlmReply&) = default;
};

// Chat completions. An array is read through its first element. Errors: "provider error: {message}"
// (the message's first 300 characters) for any "error" member (null included; "unknown error" without a
// message), "response carried no choices[0].message", "the provider declined to judge this content:
// {refusal}", and the output limit sentence when nothing came back and finish_reason is "length".
[[nodiscard]] base::Result<LlmReply> read_chat_completions_reply(const base::json::Value& response);

// Messages. Errors: "provider error: {message}", "the provider declined to judge this content",
// "response carried no content", and the output limit sentence for an empty "max_tokens" stop.
[[nodiscard]] base::Result<LlmReply> read_messages_reply(const base::json::Value& response);

// The dialect's reader.
[[nodiscard]] base::Result<LlmReply> read_llm_reply(const base::json::Value& response, LlmDialect dialect);

// The call's figures from "usage": counts only from JSON numbers (negative gives 0, a fraction is
// cut, beyond 64 bits gives the largest count); the cost only when finite and not negative, and only
// in chat completions, as are the reasoning tokens. Never fails.
Usage parse_llm_usage(const base::json::Value& response, LlmDialect dialect);

}  // namespace selk::inference
