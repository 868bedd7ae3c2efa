// The connection test of a language-model provider: one real request in the configured answer
// style carrying a synthetic screenshot (a red square on white) and asking the model to name the
// square's colour. It tells apart a provider that cannot be reached or refuses the key (the
// exchange's own text), a model that does not answer in the required format, one that never calls
// a tool when tools are configured, and one that cannot see images.
//
// The test keeps nothing: no judge-log entry, no usage, no conversation. Any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "engine/raw.h"
#include "engine/types.h"
#include "inference/byok_config.h"
#include "inference/calls/llm_judge.h"
#include "inference/calls/llm_reply.h"

namespace selk::inference {

inline constexpr std::array<std::string_view, 3> kTestColourWords = {"red", "crimson", "scarlet"};
inline constexpr uint32_t kTestImageWidth = 320;
inline constexpr uint32_t kTestImageHeight = 200;

// 320 × 200 opaque white RGBA with a 96 × 96 square of (220, 30, 30) at columns 112–207, rows 52–147.
engine::RawCaptureRef llm_test_image();

// The prompt input of the test: its guideline asks for the message tool (tools) or for "action":
// "message" (json), firm, app "Selk", title "Connection test", nothing else.
engine::JudgeRequest llm_test_context(OutputStyle output);

// The timeline-mode body for `settings` with messages allowed, the test's input and the one
// Base64 JPEG `screenshot`.
base::json::Value build_llm_test_request(const ByokConfig& settings, const std::string& screenshot);

// None when the reply names the square's colour in the required form; else why not (without the
// closing clause).
std::optional<std::string> llm_test_verdict(const LlmReply& reply, OutputStyle output);

// The whole test with `judge` (built for the test alone): the exchange's text when it fails, else
// the verdict followed by "; this provider or model cannot be used".
[[nodiscard]] base::Status test_llm_provider(LlmJudge& judge);

// The provider test's answer for the front end: {"ok": true} or {"ok": false, "error": text}.
base::json::Value llm_test_answer(const base::Status& outcome);

}  // namespace selk::inference
