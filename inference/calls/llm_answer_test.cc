#include "inference/calls/llm_answer.h"

#include <gtest/gtest.h>

namespace selk::inference {
namespace {

using engine::JudgeAction;
using engine::Judgment;

struct VerdictCase {
  const char* name;
  std::string text;
  std::string error;  // empty: the judgment below
  Judgment judgment = {};
};

std::string outcome(const base::Result<Judgment>& r) { return r.ok() ? std::string() : r.error().message(); }

TEST(ParseJsonVerdictTest, Table) {
  const VerdictCase cases[] = {
      {"prose around a capitalised word",
       R"(Sure. {"action": "Nudge ", "message": "  back to work "} Thanks!)",
       "",
       {JudgeAction::kNudge, "back to work", ""}},
      {"note copied into an empty message",
       R"({"action":"nudge","note":" off task "})",
       "",
       {JudgeAction::kNudge, "off task", "off task"}},
      {"message keeps an empty message",
       R"({"action":"message","note":"n"})",
       "",
       {JudgeAction::kMessage, "", "n"}},
      {"intervention and reason",
       R"({"intervention":"lockdown","reason":"r"})",
       "",
       {JudgeAction::kLock, "r", "r"}},
      {"observations key", R"({"action":"none","observations":"o"})", "", {JudgeAction::kNone, "", "o"}},
      {"note and reason", R"({"action":"none","note":"a","reason":"b"})",
       "JSON did not match the verdict schema: duplicate field `reason`"},
      {"action and intervention", R"({"intervention":"lock","action":"none"})",
       "JSON did not match the verdict schema: duplicate field `action`"},
      {"a number as action", R"({"action":3})",
       "JSON did not match the verdict schema: invalid type: integer `3`, expected a string"},
      {"a list as message", R"({"action":"nudge","message":["a"]})",
       "JSON did not match the verdict schema: invalid type: sequence, expected a string"},
      {"call null", R"({"note":"quiet","call":null})", "", {JudgeAction::kNone, "", "quiet"}},
      {"a note alone", R"({"note":"quiet"})", "JSON did not match the verdict schema: missing \"action\""},
      {"null action alone", R"({"action":null,"note":"q"})",
       "JSON did not match the verdict schema: missing \"action\""},
      {"the call wins",
       R"({"action":"lock","call":{"tool":"nudge","message":" m "}})",
       "",
       {JudgeAction::kNudge, "m", ""}},
      {"an empty call", R"({"action":"lock","call":{}})", "", {JudgeAction::kNone, "", ""}},
      {"a call as an array", R"({"call":["cover","c"]})", "", {JudgeAction::kCover, "c", ""}},
      {"a call array too long", R"({"call":["cover","c","x"]})",
       "JSON did not match the verdict schema: invalid length 3, expected fewer elements in array"},
      {"a call named twice", R"({"call":{"name":"cover","tool":"lock"}})",
       "JSON did not match the verdict schema: duplicate field `tool`"},
      {"a call of the wrong type", R"({"call":"cover"})",
       "JSON did not match the verdict schema: invalid type: string \"cover\", expected struct RawCall"},
      {"not an object verdict", R"({"action":"none"} then {"x":1})", "", {JudgeAction::kNone, "", ""}},
      {"unknown action", R"({"action":"Explode\"now"})",
       R"(unknown action "Explode\"now" (expected none|message|nudge|cover|lock))"},
      {"unknown tool", R"({"call":{"name":"shout"}})",
       R"(unknown tool "shout" (expected message|nudge|cover|lock))"},
      {"a brace inside a string",
       R"({"note":"a } b \" {","action":"none"})",
       "",
       {JudgeAction::kNone, "", "a } b \" {"}},
      {"first brace only", R"({"mood": } and {"action":"lock"})",
       "JSON did not match the verdict schema: expected value"},
      {"no brace", "I think all is fine.", "no JSON object found in model output"},
      {"never closed", R"(here {"action":"lock")", "no JSON object found in model output"},
      {"unknown keys skipped",
       R"({"action":"cover","confidence":0.9,"extra":{"deep":[1,2]}})",
       "",
       {JudgeAction::kCover, "", ""}},
  };
  for (const VerdictCase& c : cases) {
    base::Result<Judgment> r = parse_json_verdict(c.text);
    EXPECT_EQ(outcome(r), c.error) << c.name;
    if (r.ok() && c.error.empty()) {
      EXPECT_EQ(*r, c.judgment) << c.name;
    }
  }
}

TEST(ParseJsonVerdictTest, ErrorKinds) {
  EXPECT_EQ(answer_parse_error(parse_json_verdict("x").error()), AnswerParseError::kNoJson);
  EXPECT_EQ(answer_parse_error(parse_json_verdict("{}").error()), AnswerParseError::kSchema);
  EXPECT_EQ(answer_parse_error(parse_json_verdict(R"({"action":"x"})").error()),
            AnswerParseError::kUnknownAction);
  EXPECT_EQ(answer_parse_error(parse_json_verdict(R"({"call":["x"]})").error()),
            AnswerParseError::kUnknownTool);
  EXPECT_EQ(answer_parse_error(base::Error("other")), std::nullopt);
}

TEST(ParseJsonVerdictTest, AMillionOpeningBracesEndAsNoJson) {
  EXPECT_EQ(parse_json_verdict(std::string(1'000'000, '{')).error().message(),
            "no JSON object found in model output");
  // Closed, but deeper than the reader goes: refused, not recursed into.
  const std::string deep = "{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_TRUE(
      parse_json_verdict(deep).error().message().starts_with("JSON did not match the verdict schema: "));
}

TEST(ParseActionWordTest, WholeWordsAfterTrimAndAsciiCase) {
  struct Case {
    const char* word;
    std::optional<JudgeAction> action;
  } cases[] = {
      {"NUDGE", JudgeAction::kNudge},
      {" hard_stop\n", JudgeAction::kLock},
      {"note_to_user", JudgeAction::kMessage},
      {"Overlay", JudgeAction::kCover},
      {"no_op", JudgeAction::kNone},
      {"nudge!", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"lo", std::nullopt},
      {"\u00A0warn\u2003", JudgeAction::kNudge},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_action_word(c.word), c.action) << c.word;
}

TEST(ParseToolAnswerTest, Table) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<LlmToolCall> calls;
    std::string error;
    Judgment judgment = {};
  };
  const Case cases[] = {
      {"strongest call",
       " seen it ",
       {{"nudge", "n"}, {"lock", " l "}, {"cover", "c"}},
       "",
       {JudgeAction::kLock, "l", "seen it"}},
      {"message then none: the first among equals",
       "",
       {{"message", "hi"}, {"none", ""}},
       "",
       {JudgeAction::kMessage, "hi", ""}},
      {"none then message stays none",
       "",
       {{"none", ""}, {"message", "hi"}},
       "",
       {JudgeAction::kNone, "", ""}},
      {"unknown second call",
       "",
       {{"nudge", "n"}, {"yell", ""}},
       R"(unknown tool "yell" (expected message|nudge|cover|lock))"},
      {"embedded verdict",
       R"(I'll do this: {"action":"cover","message":"m"})",
       {},
       "",
       {JudgeAction::kCover, "m", ""}},
      {"embedded call", R"({"call":{"name":"nudge","message":"m"}})", {}, "", {JudgeAction::kNudge, "m", ""}},
      {"prose", "  all fine here  ", {}, "", {JudgeAction::kNone, "", "all fine here"}},
      {"embedded unknown action",
       R"({"action":"dance"})",
       {},
       "",
       {JudgeAction::kNone, "", R"({"action":"dance"})"}},
      {"brace without the keys",
       R"({"verdict":"lock"})",
       {},
       "",
       {JudgeAction::kNone, "", R"({"verdict":"lock"})"}},
  };
  for (const Case& c : cases) {
    base::Result<Judgment> r = parse_tool_answer(c.text, c.calls);
    EXPECT_EQ(outcome(r), c.error) << c.name;
    if (r.ok() && c.error.empty()) {
      EXPECT_EQ(*r, c.judgment) << c.name;
    }
  }
}

}  // namespace
}  // namespace selk::inference
