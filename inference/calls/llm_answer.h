// Turning what a language model answered into a verdict: a JSON object written somewhere in its
// text (the json answer style), or a call of one of the action tools (the tools style, which also
// takes a verdict in the JSON shape when the model wrote one instead of calling).
//
// Tolerant of what models write: prose around the object, any letter case and a few synonyms for
// the action word, alternative key names. Strict where a guess would be a wrong verdict: a field
// given twice (also under two of its keys), a value of the wrong type, an action or tool word
// outside the table. Errors are base::Errors with one of the four code words below and the texts
// written next to them. The object is found in one pass over the text; reading it is bounded by the
// JSON reader's depth limit. Pure; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/codec.h"
#include "base/result.h"
#include "engine/types.h"
#include "inference/calls/llm_reply.h"

namespace selk::inference {

// A tool call written as JSON: an object, or an array of at most two texts (name, message).
struct RawCall {
  std::optional<std::string> name;  // "name", "tool" or "action"
  std::optional<std::string> message;

  friend bool operator==(const RawCall&, const RawCall&) = default;
};

// The verdict object as the model wrote it; null and absent alike.
struct RawVerdict {
  std::optional<std::string> action;  // "action" or "intervention"
  std::optional<std::string> message;
  std::optional<std::string> note;  // "note", "reason", "observation" or "observations"
  std::optional<RawCall> call;

  friend bool operator==(const RawVerdict&, const RawVerdict&) = default;
};

constexpr auto json_record(base::json::Tag<RawCall>) {
  using namespace base::json;
  return record<RawCall>("RawCall", optional_null("name", &RawCall::name).or_keys("tool", "action"),
                         optional_null("message", &RawCall::message));
}

constexpr auto json_record(base::json::Tag<RawVerdict>) {
  using namespace base::json;
  return record<RawVerdict>(
      "RawVerdict", optional_null("action", &RawVerdict::action).or_keys("intervention"),
      optional_null("message", &RawVerdict::message),
      optional_null("note", &RawVerdict::note).or_keys("reason", "observation", "observations"),
      optional_null("call", &RawVerdict::call));
}

// Why an answer gave no verdict.
enum class AnswerParseError : uint8_t {
  kNoJson,         // "no JSON object found in model output"
  kSchema,         // "JSON did not match the verdict schema: {detail}"
  kUnknownAction,  // "unknown action {quoted word} (expected none|message|nudge|cover|lock)"
  kUnknownTool,    // "unknown tool {quoted name} (expected message|nudge|cover|lock)"
};

// The kind of an error made here; none for any other error.
std::optional<AnswerParseError> answer_parse_error(const base::Error& error);

// The action a word names after trimming white space and lower-casing ASCII letters: none, noop,
// null, no_op, nothing; message, inform, note_to_user; nudge, warn, notify, notification; cover,
// overlay, assert; lock, lockdown, hardstop, hard_stop. Whole words only.
std::optional<engine::JudgeAction> parse_action_word(std::string_view word);

// From the first "{" of the text to the "}" that closes it (strings and their escapes respected),
// or none when there is no "{" or it is never closed. Only the first "{" is tried.
std::optional<std::string_view> first_json_object(std::string_view text);

// The json style: the first object of the text read as a verdict. A call in it wins over the
// top-level action; an object with neither gives none only when it wrote the key "call".
[[nodiscard]] base::Result<engine::Judgment> parse_json_verdict(std::string_view text);

// The tools style: the strongest of the calls (lock > cover > nudge > message = none, the first
// among equals; any unknown name is an error), its message, the whole text trimmed as note. Without
// calls, a JSON verdict in the text when it reads, else none with the text as note; never an error.
[[nodiscard]] base::Result<engine::Judgment> parse_tool_answer(std::string_view text,
                                                               std::span<const LlmToolCall> calls);

}  // namespace selk::inference
