// Fakes of the judge's sources for tests: a scripted language-model judge, an image classifier
// with a fixed score, and a decision model that answers at once.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "engine/types.h"
#include "inference/calls/judge_log.h"
#include "vantle/judge/vantle_judge.h"
#include "vantle/nuvel/image_classifier.h"
#include "vantle/nuvel/nuvel_worker.h"

namespace selk::vantle::testing {

// Answers with the scripted results in order (then the last one again), keeping each request and
// the pending trigger it found.
class ScriptedLlm final : public LlmSecondOpinion {
 public:
  ScriptedLlm(std::string label, inference::JudgeRecords& records)
      : label_(std::move(label)), records_(records) {}
  std::string label() const override { return label_; }
  base::Result<engine::Judgment> judge(const engine::JudgeRequest& request) override;

  void push(base::Result<engine::Judgment> answer);
  std::vector<engine::JudgeRequest> requests();
  std::vector<std::string> triggers();

 private:
  const std::string label_;
  inference::JudgeRecords& records_;
  base::Mutex mu_;
  std::deque<base::Result<engine::Judgment>> answers_ GUARDED_BY(mu_);
  std::vector<engine::JudgeRequest> requests_ GUARDED_BY(mu_);
  std::vector<std::string> triggers_ GUARDED_BY(mu_);
};

// A classifier whose every frame scores p0 = `flagged`, p2 = 1 - flagged; counts its runs.
ImageClassifierRef fixed_classifier(float flagged, std::shared_ptr<std::atomic<int>> runs = nullptr);

// One 224 × 224 frame.
engine::RawCaptureRef grey_frame();

// A decision model that answers every page at once with the judgment `answer` holds then.
struct InstantModel {
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
  std::shared_ptr<engine::Judgment> answer = std::make_shared<engine::Judgment>();
  std::shared_ptr<std::vector<std::string>> pages = std::make_shared<std::vector<std::string>>();
  void set(engine::Judgment j) {
    std::lock_guard l(*mu);
    *answer = std::move(j);
  }
  NuvelOpen open() const;
};

}  // namespace selk::vantle::testing
