#include "inference/calls/llm_answer.h"

#include <utility>

#include "base/json.h"
#include "base/unicode.h"

namespace selk::inference {
namespace {

namespace json = base::json;
using engine::JudgeAction;

constexpr std::string_view kNoJsonCode = "no_json";
constexpr std::string_view kSchemaCode = "schema";
constexpr std::string_view kUnknownActionCode = "unknown_action";
constexpr std::string_view kUnknownToolCode = "unknown_tool";

constexpr std::pair<std::string_view, JudgeAction> kActionWords[] = {
    {"none", JudgeAction::kNone},      {"noop", JudgeAction::kNone},
    {"null", JudgeAction::kNone},      {"no_op", JudgeAction::kNone},
    {"nothing", JudgeAction::kNone},   {"message", JudgeAction::kMessage},
    {"inform", JudgeAction::kMessage}, {"note_to_user", JudgeAction::kMessage},
    {"nudge", JudgeAction::kNudge},    {"warn", JudgeAction::kNudge},
    {"notify", JudgeAction::kNudge},   {"notification", JudgeAction::kNudge},
    {"cover", JudgeAction::kCover},    {"overlay", JudgeAction::kCover},
    {"assert", JudgeAction::kCover},   {"lock", JudgeAction::kLock},
    {"lockdown", JudgeAction::kLock},  {"hardstop", JudgeAction::kLock},
    {"hard_stop", JudgeAction::kLock},
};

std::string quoted(std::string_view word) {
  std::string out;
  json::append_string(out, word);
  return out;
}

base::Error no_json() {
  return base::Error(std::string(kNoJsonCode), "no JSON object found in model output");
}
base::Error schema(std::string_view detail) {
  return base::Error(std::string(kSchemaCode),
                     "JSON did not match the verdict schema: " + std::string(detail));
}
base::Error unknown_action(std::string_view word) {
  return base::Error(std::string(kUnknownActionCode),
                     "unknown action " + quoted(word) + " (expected none|message|nudge|cover|lock)");
}
base::Error unknown_tool(std::string_view name) {
  return base::Error(std::string(kUnknownToolCode),
                     "unknown tool " + quoted(name) + " (expected message|nudge|cover|lock)");
}

std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(base::trim_white_space(*text)) : std::string();
}

// Message and none share the lowest rank: a message is not stronger than staying quiet.
int rank(JudgeAction action) {
  switch (action) {
    case JudgeAction::kNudge:
      return 1;
    case JudgeAction::kCover:
      return 2;
    case JudgeAction::kLock:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

std::optional<AnswerParseError> answer_parse_error(const base::Error& error) {
  if (error.code() == kNoJsonCode) return AnswerParseError::kNoJson;
  if (error.code() == kSchemaCode) return AnswerParseError::kSchema;
  if (error.code() == kUnknownActionCode) return AnswerParseError::kUnknownAction;
  if (error.code() == kUnknownToolCode) return AnswerParseError::kUnknownTool;
  return std::nullopt;
}

std::optional<JudgeAction> parse_action_word(std::string_view word) {
  const std::string lower = base::to_ascii_lower(base::trim_white_space(word));
  if (lower.empty()) return std::nullopt;
  for (const auto& [text, action] : kActionWords) {
    if (text == lower) return action;
  }
  return std::nullopt;
}

std::optional<std::string_view> first_json_object(std::string_view text) {
  const size_t start = text.find('{');
  if (start == std::string_view::npos) return std::nullopt;
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth == 0) return text.substr(start, i - start + 1);
    }
  }
  return std::nullopt;
}

base::Result<engine::Judgment> parse_json_verdict(std::string_view text) {
  const std::optional<std::string_view> object = first_json_object(text);
  if (!object) return no_json();
  base::Result<RawVerdict> raw = json::from_text<RawVerdict>(*object, json::kLineReading);
  if (!raw.ok()) return schema(raw.error().message());

  engine::Judgment judgment;
  judgment.note = trimmed(raw->note);
  if (raw->call) {
    const std::string name = raw->call->name.value_or("none");
    const std::optional<JudgeAction> action = parse_action_word(name);
    if (!action) return unknown_tool(name);
    judgment.action = *action;
    judgment.message = trimmed(raw->call->message);
    return judgment;
  }
  if (raw->action) {
    const std::optional<JudgeAction> action = parse_action_word(*raw->action);
    if (!action) return unknown_action(*raw->action);
    judgment.action = *action;
    judgment.message = trimmed(raw->message);
    if (judgment.message.empty() && engine::intervenes(*action)) judgment.message = judgment.note;
    return judgment;
  }
  // A model that wrote "call": null chose to call nothing.
  if (object->find("\"call\"") != std::string_view::npos) return judgment;
  return schema("missing \"action\"");
}

base::Result<engine::Judgment> parse_tool_answer(std::string_view text, std::span<const LlmToolCall> calls) {
  const std::string note(base::trim_white_space(text));
  if (!calls.empty()) {
    const LlmToolCall* chosen = nullptr;
    JudgeAction chosen_action = JudgeAction::kNone;
    for (const LlmToolCall& call : calls) {
      const std::optional<JudgeAction> action = parse_action_word(call.name);
      if (!action) return unknown_tool(call.name);
      if (chosen == nullptr || rank(*action) > rank(chosen_action)) {
        chosen = &call;
        chosen_action = *action;
      }
    }
    return engine::Judgment{chosen_action, std::string(base::trim_white_space(chosen->message)), note};
  }
  const bool looks_like_verdict =
      text.find('{') != std::string_view::npos &&
      (text.find("\"action\"") != std::string_view::npos || text.find("\"call\"") != std::string_view::npos);
  if (looks_like_verdict) {
    base::Result<engine::Judgment> verdict = parse_json_verdict(text);
    if (verdict.ok()) return verdict;
  }
  return engine::Judgment{JudgeAction::kNone, std::string(), note};
}

}  // namespace selk::inference
