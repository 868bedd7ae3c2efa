#include "inference/calls/llm_request.h"

#include "base/unicode.h"

namespace selk::inference {
namespace {

namespace json = base::json;

struct Reasoning {
  uint64_t budget;
  std::string_view effort;
};

Reasoning reasoning_of(Thinking thinking) {
  switch (thinking) {
    case Thinking::kLow:
      return {1024, "low"};
    case Thinking::kMedium:
      return {4096, "medium"};
    case Thinking::kHigh:
      return {16384, "high"};
    case Thinking::kOff:
      break;
  }
  return {0, "none"};
}

json::Value ephemeral() { return json::Object{{"type", "ephemeral"}}; }

json::Value text_block(std::string_view text) { return json::Object{{"type", "text"}, {"text", text}}; }

json::Value cached_text_block(std::string_view text) {
  return json::Object{{"type", "text"}, {"text", text}, {"cache_control", ephemeral()}};
}

std::string system_prompt(const ByokConfig& settings, const engine::JudgeRequest& request, bool screenshots,
                          bool chat) {
  return settings.output == OutputStyle::kTools
             ? tools_system_prompt(screenshots, request.intention, request.strictness, chat,
                                   settings.allow_message)
             : json_system_prompt(screenshots, request.intention, request.strictness, chat,
                                  settings.allow_message);
}

// The array's elements without those whose "type" is `type`; a value that is not an array as it is.
json::Value without_type(const json::Value& content, std::string_view type) {
  const json::Array* parts = content.array_if();
  if (parts == nullptr) return content;
  json::Array kept;
  for (const json::Value& part : *parts) {
    const json::Value* t = part.find("type");
    if (t != nullptr && t->is_string() && t->as_string() == type) continue;
    kept.push_back(part);
  }
  return json::Value(std::move(kept));
}

void append_tool_results(json::Array& blocks, const std::vector<std::string>& call_ids) {
  for (const std::string& id : call_ids) {
    blocks.emplace_back(json::Object{{"type", "tool_result"}, {"tool_use_id", id}, {"content", "done"}});
  }
}

void append_blocks(json::Array& blocks, const json::Value& content) {
  if (const json::Array* parts = content.array_if())
    blocks.insert(blocks.end(), parts->begin(), parts->end());
}

}  // namespace

LlmDialect llm_dialect(std::string_view provider) {
  const ByokProvider* row = find_llm_provider(provider);
  return row == nullptr ? LlmDialect::kChatCompletions : row->dialect;
}

json::Value message_parameter_schema() {
  return json::Object{
      {"type", "object"},
      {"properties", json::Object{{"message", json::Object{{"type", "string"},
                                                           {"description", kMessageParameterDescription}}}}},
      {"required", json::Array{"message"}},
      {"additionalProperties", false}};
}

json::Value verdict_schema(bool allow_message) {
  json::Array actions{"none"};
  for (const LlmAction& a : llm_actions(allow_message)) actions.emplace_back(a.name);
  return json::Object{
      {"type", "object"},
      {"properties", json::Object{{"action", json::Object{{"type", "string"}, {"enum", actions}}},
                                  {"message", json::Object{{"type", "string"}}},
                                  {"note", json::Object{{"type", "string"}}}}},
      {"required", json::Array{"action", "message", "note"}},
      {"additionalProperties", false}};
}

json::Value chat_completions_tools(bool allow_message) {
  json::Array tools;
  for (const LlmAction& a : llm_actions(allow_message)) {
    tools.emplace_back(json::Object{{"type", "function"},
                                    {"function", json::Object{{"name", a.name},
                                                              {"description", a.description},
                                                              {"parameters", message_parameter_schema()},
                                                              {"strict", true}}}});
  }
  return json::Value(std::move(tools));
}

json::Value messages_tools(bool allow_message) {
  json::Array tools;
  for (const LlmAction& a : llm_actions(allow_message)) {
    tools.emplace_back(json::Object{{"name", a.name},
                                    {"description", a.description},
                                    {"input_schema", message_parameter_schema()},
                                    {"strict", true}});
  }
  return json::Value(std::move(tools));
}

json::Value chat_completions_user_content(std::string_view text, std::span<const std::string> screenshots) {
  if (screenshots.empty()) return json::Value(text);
  json::Array parts{text_block(text)};
  for (const std::string& jpeg : screenshots) {
    parts.emplace_back(json::Object{{"type", "image_url"},
                                    {"image_url", json::Object{{"url", "data:image/jpeg;base64," + jpeg}}}});
  }
  return json::Value(std::move(parts));
}

json::Value messages_user_content(std::string_view text, std::span<const std::string> screenshots) {
  json::Array blocks{text_block(text)};
  for (const std::string& jpeg : screenshots) {
    blocks.emplace_back(json::Object{
        {"type", "image"},
        {"source", json::Object{{"type", "base64"}, {"media_type", "image/jpeg"}, {"data", jpeg}}}});
  }
  return json::Value(std::move(blocks));
}

void add_output_format(json::Value& body, LlmDialect dialect, OutputStyle output, bool allow_message) {
  if (dialect == LlmDialect::kChatCompletions) {
    if (output == OutputStyle::kTools) {
      body["tools"] = chat_completions_tools(allow_message);
      body["tool_choice"] = "auto";
    } else {
      body["response_format"] = json::Object{
          {"type", "json_schema"},
          {"json_schema",
           json::Object{{"name", "verdict"}, {"strict", true}, {"schema", verdict_schema(allow_message)}}}};
    }
    return;
  }
  if (output == OutputStyle::kTools) {
    body["tools"] = messages_tools(allow_message);
    body["tool_choice"] = json::Object{{"type", "auto"}, {"disable_parallel_tool_use", true}};
  } else {
    body["output_config"] = json::Object{
        {"format", json::Object{{"type", "json_schema"}, {"schema", verdict_schema(allow_message)}}}};
  }
}

json::Value build_llm_request(const ByokConfig& settings, const engine::JudgeRequest& request,
                              std::span<const std::string> screenshots) {
  const LlmDialect dialect = llm_dialect(settings.provider);
  const std::string system = system_prompt(settings, request, !screenshots.empty(), false);
  const std::string timeline = llm_timeline_text(request.timeline);
  const std::string check = llm_check_text(request, screenshots.size());
  json::Value body = json::Value::object();
  body["model"] = settings.model;
  body["max_tokens"] = kLlmMaxTokens;
  if (dialect == LlmDialect::kChatCompletions) {
    body["messages"] = json::Array{
        json::Object{{"role", "system"}, {"content", system}},
        json::Object{{"role", "system"}, {"content", timeline}},
        json::Object{{"role", "user"}, {"content", chat_completions_user_content(check, screenshots)}}};
  } else {
    body["system"] = json::Array{cached_text_block(system), cached_text_block(timeline)};
    body["messages"] =
        json::Array{json::Object{{"role", "user"}, {"content", messages_user_content(check, screenshots)}}};
  }
  add_output_format(body, dialect, settings.output, settings.allow_message);
  (void)apply_thinking_options(body, dialect, settings.provider, settings.thinking);
  request_openrouter_usage(body, settings.provider);
  return body;
}

LlmChatRequest build_llm_chat_request(const ByokConfig& settings, const engine::JudgeRequest& request,
                                      std::span<const std::string> screenshots,
                                      std::span<const ChatTurn> turns,
                                      std::span<const engine::TimelineEntry> events) {
  const LlmDialect dialect = llm_dialect(settings.provider);
  bool with_screenshots = !screenshots.empty();
  for (const ChatTurn& t : turns) {
    const json::Array* parts = t.user_content.array_if();
    if (parts != nullptr && parts->size() > 1) with_screenshots = true;
  }
  const std::string system = system_prompt(settings, request, with_screenshots, true);
  const std::string check = llm_chat_check_text(request, screenshots.size(), events);
  const size_t n = turns.size();
  const size_t old_before = settings.chat_image_turns >= n ? 0 : n - settings.chat_image_turns;

  LlmChatRequest out;
  json::Value body = json::Value::object();
  body["model"] = settings.model;
  body["max_tokens"] = kLlmMaxTokens;
  json::Array messages;
  if (dialect == LlmDialect::kMessages) {
    body["system"] = json::Array{cached_text_block(system)};
    for (size_t i = 0; i < n; ++i) {
      json::Array blocks;
      if (i > 0) append_tool_results(blocks, turns[i - 1].call_ids);
      append_blocks(blocks,
                    i < old_before ? without_type(turns[i].user_content, "image") : turns[i].user_content);
      messages.emplace_back(json::Object{{"role", "user"}, {"content", json::Value(std::move(blocks))}});
      json::Value assistant = turns[i].assistant_message;
      if (i + 1 == n) {
        if (json::Value* content = assistant.is_object() ? assistant.as_object().find("content") : nullptr;
            content != nullptr && content->is_array() && !content->as_array().empty() &&
            content->as_array().back().is_object()) {
          content->as_array().back()["cache_control"] = ephemeral();
        }
      }
      messages.push_back(std::move(assistant));
    }
    out.user_content = messages_user_content(check, screenshots);
    json::Array blocks;
    if (n > 0) append_tool_results(blocks, turns[n - 1].call_ids);
    append_blocks(blocks, out.user_content);
    messages.emplace_back(json::Object{{"role", "user"}, {"content", json::Value(std::move(blocks))}});
  } else {
    messages.emplace_back(json::Object{{"role", "system"}, {"content", system}});
    for (size_t i = 0; i < n; ++i) {
      messages.emplace_back(
          json::Object{{"role", "user"},
                       {"content", i < old_before ? without_type(turns[i].user_content, "image_url")
                                                  : turns[i].user_content}});
      messages.push_back(turns[i].assistant_message);
      for (const std::string& id : turns[i].call_ids) {
        messages.emplace_back(json::Object{{"role", "tool"}, {"tool_call_id", id}, {"content", "done"}});
      }
    }
    out.user_content = chat_completions_user_content(check, screenshots);
    messages.emplace_back(json::Object{{"role", "user"}, {"content", out.user_content}});
  }
  body["messages"] = json::Value(std::move(messages));
  add_output_format(body, dialect, settings.output, settings.allow_message);
  (void)apply_thinking_options(body, dialect, settings.provider, settings.thinking);
  if (dialect == LlmDialect::kChatCompletions) request_openrouter_usage(body, settings.provider);
  out.body = std::move(body);
  return out;
}

std::vector<std::string> apply_thinking_options(json::Value& body, LlmDialect dialect,
                                                std::string_view provider, Thinking thinking) {
  if (!body.is_object()) return {};
  const Reasoning r = reasoning_of(thinking);
  const bool on = thinking != Thinking::kOff;
  std::vector<std::string> added;
  if (dialect == LlmDialect::kMessages) {
    if (on) {
      body["thinking"] = json::Object{{"type", "enabled"}, {"budget_tokens", r.budget}};
      body["max_tokens"] = r.budget + kLlmMaxTokens;
    } else {
      body["thinking"] = json::Object{{"type", "disabled"}};
    }
    added = {"thinking"};
  } else {
    if (provider == "ollama") {
      body["think"] = on;
      added = {"think"};
    } else if (provider == "llamacpp") {
      body["chat_template_kwargs"] = json::Object{{"enable_thinking", on}};
      added = {"chat_template_kwargs"};
    } else if (provider == "openrouter") {
      body["reasoning"] = on ? json::Object{{"effort", r.effort}} : json::Object{{"enabled", false}};
      added = {"reasoning"};
    } else {
      body["reasoning_effort"] = r.effort;
      added = {"reasoning_effort"};
    }
    if (on) body["max_tokens"] = r.budget + kLlmMaxTokens;
  }
  if (provider == "openai") {
    json::Object& o = body.as_object();
    if (const json::Value* max = o.find("max_tokens")) {
      json::Value value = *max;
      o.erase("max_tokens");
      o.set("max_completion_tokens", std::move(value));
    }
  }
  return added;
}

bool mentions_thinking_option(std::string_view error, std::span<const std::string> names) {
  const std::string text = base::to_ascii_lower(error);
  for (const std::string& name : names) {
    if (text.find(base::to_ascii_lower(name)) != std::string::npos) return true;
  }
  return text.find("reasoning") != std::string::npos || text.find("thinking") != std::string::npos;
}

void request_openrouter_usage(json::Value& body, std::string_view provider) {
  if (provider == "openrouter" && body.is_object()) body["usage"] = json::Object{{"include", true}};
}

}  // namespace selk::inference
