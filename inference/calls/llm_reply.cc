#include "inference/calls/llm_reply.h"

#include <cmath>
#include <limits>

#include "base/unicode.h"
#include "base/utf8.h"

namespace selk::inference {
namespace {

namespace json = base::json;

const std::string* string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v != nullptr ? v->string_if() : nullptr;
}

std::optional<std::string> trimmed_member(const json::Value& object, std::string_view key) {
  const std::string* s = string_member(object, key);
  if (s == nullptr) return std::nullopt;
  std::string_view t = base::trim_white_space(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

const json::Value& first_of_array(const json::Value& response) {
  const json::Array* a = response.array_if();
  return a != nullptr && !a->empty() ? a->front() : response;
}

void read_served(const json::Value& response, LlmReply& reply) {
  reply.served_model = trimmed_member(response, "model");
  reply.served_provider = trimmed_member(response, "provider");
}

// A provider's message is outside text: kept to a length a person reads in one go.
constexpr size_t kProviderMessageChars = 300;

base::Error provider_error(std::string_view message) {
  return base::Error("provider error: " + std::string(base::first_chars(message, kProviderMessageChars)));
}

std::string message_argument(const json::Value& arguments) {
  const std::string* m = string_member(arguments, "message");
  return m != nullptr ? *m : std::string();
}

std::optional<uint64_t> count_member(const json::Value* object, std::string_view key) {
  if (object == nullptr) return std::nullopt;
  const json::Value* v = object->find(key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  if (v->kind() == json::Kind::kUint) return v->as_uint();
  const double d = v->as_double();
  if (!(d > 0)) return 0;  // negative, negative zero
  // 2^64 is the first double beyond the unsigned range.
  if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(d);
}

}  // namespace

base::Result<LlmReply> read_chat_completions_reply(const json::Value& whole) {
  const json::Value& response = first_of_array(whole);
  if (const json::Value* error = response.find("error")) {
    if (const std::string* m = string_member(*error, "message")) return provider_error(*m);
    if (const std::string* s = error->string_if()) return provider_error(*s);
    return provider_error("unknown error");
  }
  const json::Value* choices = response.find("choices");
  const json::Array* list = choices != nullptr ? choices->array_if() : nullptr;
  const json::Value* message = list != nullptr && !list->empty() ? list->front().find("message") : nullptr;
  if (message == nullptr) return base::Error("response carried no choices[0].message");
  const json::Value& choice = list->front();

  if (const std::string* refusal = string_member(*message, "refusal");
      refusal != nullptr && !refusal->empty()) {
    return base::Error("the provider declined to judge this content: " + *refusal);
  }
  LlmReply reply;
  read_served(response, reply);
  const json::Value* content = message->find("content");
  const json::Value* tool_calls = message->find("tool_calls");
  json::Object assistant{{"role", "assistant"}, {"content", content != nullptr ? *content : json::Value()}};
  if (tool_calls != nullptr) assistant.set("tool_calls", *tool_calls);
  reply.assistant_message = std::move(assistant);
  if (content != nullptr && content->is_string()) reply.text = content->as_string();

  if (const json::Array* calls = tool_calls != nullptr ? tool_calls->array_if() : nullptr) {
    for (const json::Value& element : *calls) {
      if (const std::string* id = string_member(element, "id")) reply.call_ids.push_back(*id);
      const json::Value* function = element.find("function");
      const json::Value& fn = function != nullptr ? *function : element;
      LlmToolCall call;
      if (const std::string* name = string_member(fn, "name")) call.name = *name;
      if (const json::Value* arguments = fn.find("arguments")) {
        if (const std::string* text = arguments->string_if()) {
          base::Result<json::Value> parsed = json::parse(*text);
          if (parsed.ok()) call.message = message_argument(*parsed);
        } else {
          call.message = message_argument(*arguments);
        }
      }
      reply.calls.push_back(std::move(call));
    }
  }
  if (reply.text.empty() && reply.calls.empty()) {
    const std::string* finish = string_member(choice, "finish_reason");
    if (finish != nullptr && *finish == "length") {
      return base::Error(
          "the model hit its output token limit before replying (thinking models spend tokens on reasoning "
          "first; "
          "raise max_tokens)");
    }
  }
  return reply;
}

base::Result<LlmReply> read_messages_reply(const json::Value& response) {
  if (const json::Value* error = response.find("error")) {
    if (const std::string* m = string_member(*error, "message")) return provider_error(*m);
    return provider_error("unknown error");
  }
  const std::string* stop = string_member(response, "stop_reason");
  if (stop != nullptr && *stop == "refusal")
    return base::Error("the provider declined to judge this content");
  const json::Value* content = response.find("content");
  if (content == nullptr || !content->is_array()) return base::Error("response carried no content");

  LlmReply reply;
  read_served(response, reply);
  reply.assistant_message = json::Object{{"role", "assistant"}, {"content", *content}};
  for (const json::Value& block : content->as_array()) {
    const std::string* type = string_member(block, "type");
    if (type == nullptr) continue;
    if (*type == "tool_use") {
      if (const std::string* id = string_member(block, "id")) reply.call_ids.push_back(*id);
      LlmToolCall call;
      if (const std::string* name = string_member(block, "name")) call.name = *name;
      if (const json::Value* input = block.find("input")) call.message = message_argument(*input);
      reply.calls.push_back(std::move(call));
    } else if (*type == "text") {
      if (const std::string* text = string_member(block, "text")) {
        if (!reply.text.empty()) reply.text += '\n';
        reply.text += *text;
      }
    }
  }
  if (reply.text.empty() && reply.calls.empty() && stop != nullptr && *stop == "max_tokens") {
    return base::Error("the model hit its output token limit before replying (raise max_tokens)");
  }
  return reply;
}

base::Result<LlmReply> read_llm_reply(const json::Value& response, LlmDialect dialect) {
  return dialect == LlmDialect::kMessages ? read_messages_reply(response)
                                          : read_chat_completions_reply(response);
}

Usage parse_llm_usage(const json::Value& whole, LlmDialect dialect) {
  const json::Value& response = first_of_array(whole);
  Usage usage;
  const json::Value* u = response.find("usage");
  if (u == nullptr || !u->is_object()) return usage;
  if (dialect == LlmDialect::kMessages) {
    usage.input_tokens = count_member(u, "input_tokens");
    usage.output_tokens = count_member(u, "output_tokens");
    usage.cached_tokens = count_member(u, "cache_read_input_tokens");
    return usage;
  }
  usage.input_tokens = count_member(u, "prompt_tokens");
  usage.output_tokens = count_member(u, "completion_tokens");
  usage.cached_tokens = count_member(u->find("prompt_tokens_details"), "cached_tokens");
  usage.reasoning_tokens = count_member(u->find("completion_tokens_details"), "reasoning_tokens");
  if (const json::Value* cost = u->find("cost"); cost != nullptr && cost->is_number()) {
    const double d = cost->as_double();
    if (std::isfinite(d) && d >= 0) usage.cost_usd = d == 0 ? 0.0 : d;
  }
  return usage;
}

}  // namespace selk::inference
