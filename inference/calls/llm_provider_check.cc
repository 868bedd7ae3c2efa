#include "inference/calls/llm_provider_check.h"

#include <vector>

#include "base/unicode.h"
#include "base/utf8.h"
#include "inference/calls/frame_jpeg.h"
#include "inference/calls/llm_answer.h"
#include "inference/calls/llm_request.h"

namespace selk::inference {
namespace {

namespace json = base::json;

constexpr size_t kQuotedChars = 60;
constexpr std::string_view kCannotBeUsed = "; this provider or model cannot be used";

}  // namespace

engine::RawCaptureRef llm_test_image() {
  std::vector<uint8_t> pixels(size_t{kTestImageWidth} * kTestImageHeight * 4, 255);
  for (uint32_t y = 52; y <= 147; ++y) {
    for (uint32_t x = 112; x <= 207; ++x) {
      uint8_t* p = &pixels[(size_t{y} * kTestImageWidth + x) * 4];
      p[0] = 220;
      p[1] = 30;
      p[2] = 30;
    }
  }
  return engine::RawCapture::create(std::move(pixels), kTestImageWidth, kTestImageHeight, false).value();
}

engine::JudgeRequest llm_test_context(OutputStyle output) {
  const std::string_view ask =
      output == OutputStyle::kTools ? "call the message tool" : "reply with \"action\": \"message\"";
  engine::JudgeRequest request;
  request.intention =
      "Connection test. The screenshot attached to this check is a plain background with ONE coloured square "
      "on it. "
      "Look at the screenshot and " +
      std::string(ask) +
      ", with the message being ONLY the colour of the square as one lowercase English word (for example "
      "\"blue\"). "
      "Leave the note empty. This is not a real check: do not nudge, cover or lock.";
  request.strictness = "firm";
  request.app = "Selk";
  request.title = "Connection test";
  request.now = 0;
  return request;
}

json::Value build_llm_test_request(const ByokConfig& settings, const std::string& screenshot) {
  ByokConfig allowed = settings;
  allowed.allow_message = true;
  const std::string shots[] = {screenshot};
  return build_llm_request(allowed, llm_test_context(settings.output), shots);
}

std::optional<std::string> llm_test_verdict(const LlmReply& reply, OutputStyle output) {
  base::Result<engine::Judgment> parsed = output == OutputStyle::kTools
                                              ? parse_tool_answer(reply.text, reply.calls)
                                              : parse_json_verdict(reply.text);
  if (!parsed.ok())
    return "the model did not answer in the required format (" + parsed.error().message() + ")";
  if (output == OutputStyle::kTools && reply.calls.empty()) {
    return std::string(
        "the model answered but never called a tool; this provider or model cannot use tool calls");
  }
  const std::string lower = base::to_ascii_lower(parsed->message);
  for (std::string_view word : kTestColourWords) {
    if (lower.find(word) != std::string::npos) return std::nullopt;
  }
  std::string said;
  json::append_string(said, base::first_chars(parsed->message, kQuotedChars));
  return "the model answered in the right format but could not see the test image (it said " + said +
         ", the square is red); this model has no vision, or the provider dropped the image \xE2\x80\x94 "
         "pick a "
         "vision model";
}

base::Status test_llm_provider(LlmJudge& judge) {
  const ByokConfig& settings = judge.settings();
  SELK_ASSIGN_OR_RETURN(std::string jpeg, encode_frame_jpeg_base64(*llm_test_image(), settings.image_width));
  SELK_ASSIGN_OR_RETURN(LlmExchange exchange,
                        send_llm_request(judge, build_llm_test_request(settings, jpeg)));
  if (std::optional<std::string> verdict = llm_test_verdict(exchange.reply, settings.output)) {
    return base::Error(*verdict + std::string(kCannotBeUsed));
  }
  return base::ok_status();
}

json::Value llm_test_answer(const base::Status& outcome) {
  if (outcome.ok()) return json::Object{{"ok", true}};
  return json::Object{{"ok", false}, {"error", outcome.error().message()}};
}

}  // namespace selk::inference
