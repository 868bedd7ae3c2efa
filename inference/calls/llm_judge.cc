#include "inference/calls/llm_judge.h"

#include <optional>
#include <utility>

namespace selk::inference {

base::Result<std::shared_ptr<LlmJudge>> new_llm_judge(ByokConfig settings, const LlmJudgeOptions& options) {
  if (std::optional<std::string> problem = llm_config_error(settings)) return base::Error(*problem);
  return std::make_shared<LlmJudge>(std::move(settings), options);
}

std::string llm_judge_label(const LlmJudge& judge) {
  const ByokConfig& s = judge.settings();
  return "byok:" + s.provider + ":" + s.model + ":" + std::string(output_style_name(s.output)) + ":think-" +
         std::string(thinking_name(s.thinking)) + ":" + std::string(memory_name(s.memory));
}

base::Result<engine::Judgment> judge_with_llm(LlmJudge&, const engine::JudgeRequest&) {
  return base::Error("the language-model judge is not part of this build yet");
}

}  // namespace selk::inference
