// A language-model provider's answer as a remote service may send it: the first byte picks the
// dialect, the rest is the response text. Both reply readers and the usage reader take any JSON
// value; the answer parsers take any text (the model's) with any calls. Every verdict's action is
// one of the five, every error of the parsers one of their four kinds, every text valid UTF-8 when
// the input was.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/utf8.h"
#include "inference/calls/llm_answer.h"
#include "inference/calls/llm_reply.h"

using namespace selk;

namespace {

void check_judgment(const base::Result<engine::Judgment>& judgment) {
  if (!judgment.ok()) {
    if (!inference::answer_parse_error(judgment.error())) std::abort();
    return;
  }
  if (static_cast<uint8_t>(judgment->action) > static_cast<uint8_t>(engine::JudgeAction::kLock)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto dialect =
      (data[0] & 1) != 0 ? inference::LlmDialect::kMessages : inference::LlmDialect::kChatCompletions;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  if (base::Result<base::json::Value> response = base::json::parse(text); response.ok()) {
    (void)inference::parse_llm_usage(*response, dialect);
    (void)inference::parse_llm_usage(*response, inference::LlmDialect::kMessages);
    for (auto d : {inference::LlmDialect::kChatCompletions, inference::LlmDialect::kMessages}) {
      base::Result<inference::LlmReply> reply = inference::read_llm_reply(*response, d);
      if (!reply.ok()) {
        if (!base::is_valid_utf8(reply.error().message())) std::abort();
        continue;
      }
      check_judgment(inference::parse_tool_answer(reply->text, reply->calls));
      check_judgment(inference::parse_json_verdict(reply->text));
      (void)base::json::to_compact_text(reply->assistant_message);
    }
  }

  check_judgment(inference::parse_json_verdict(text));
  // The text also as calls: each line a tool name, the text itself as the answer.
  std::vector<inference::LlmToolCall> calls;
  size_t start = 0;
  while (start < text.size() && calls.size() < 8) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    calls.push_back({std::string(text.substr(start, end - start)), "m"});
    start = end + 1;
  }
  check_judgment(inference::parse_tool_answer(text, calls));
  check_judgment(inference::parse_tool_answer(text, {}));
  return 0;
}
