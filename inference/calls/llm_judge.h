// The person's own language model as a judge: the judge object built from the language-model
// settings, its label, and one judgement of one check.
//
// The judgement itself (the request, the answer's reading, the conversation, the records) is not
// part of this build yet: `judge_with_llm` fails with "the language-model judge is not part of this
// build yet", and nothing is sent. Building and the label are complete.
//
// A judge may be shared by threads; any thread.
#pragma once

#include <memory>
#include <string>

#include "base/clock.h"
#include "base/http/http.h"
#include "base/result.h"
#include "engine/types.h"
#include "inference/byok_config.h"
#include "inference/calls/judge_log.h"

namespace selk::inference {

// What a judge is built on; tests hand in fakes.
struct LlmJudgeOptions {
  std::shared_ptr<base::http::Transport> transport;  // null: the system's
  const base::Clock* clock = nullptr;                // null: the system clock
  JudgeRecords* records = nullptr;                   // null: the process's records
};

class LlmJudge {
 public:
  LlmJudge(ByokConfig settings, const LlmJudgeOptions& options) : settings_(std::move(settings)), options_(options) {}
  LlmJudge(const LlmJudge&) = delete;
  LlmJudge& operator=(const LlmJudge&) = delete;

  const ByokConfig& settings() const { return settings_; }
  const LlmJudgeOptions& options() const { return options_; }

 private:
  const ByokConfig settings_;
  const LlmJudgeOptions options_;
};

// A judge for usable settings, or the first problem `llm_config_error` finds.
[[nodiscard]] base::Result<std::shared_ptr<LlmJudge>> new_llm_judge(ByokConfig settings,
                                                                    const LlmJudgeOptions& options = {});

// "byok:{provider}:{model}:{json|tools}:think-{off|low|medium|high}:{timeline|chat}", provider and
// model as stored.
std::string llm_judge_label(const LlmJudge& judge);

// One judgement of one check.
[[nodiscard]] base::Result<engine::Judgment> judge_with_llm(LlmJudge& judge, const engine::JudgeRequest& request);

}  // namespace selk::inference
