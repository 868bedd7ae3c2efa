#include "vantle/judge/testing/judge_fakes.h"

#include <utility>

namespace selk::vantle::testing {

base::Result<engine::Judgment> ScriptedLlm::judge(const engine::JudgeRequest& request) {
  base::MutexLock l(mu_);
  requests_.push_back(request);
  triggers_.push_back(records_.take_llm_status_text().value_or(""));
  if (answers_.empty()) return base::Error("nothing scripted");
  base::Result<engine::Judgment> next = answers_.front();
  if (answers_.size() > 1) answers_.pop_front();
  return next;
}

void ScriptedLlm::push(base::Result<engine::Judgment> answer) {
  base::MutexLock l(mu_);
  answers_.push_back(std::move(answer));
}

std::vector<engine::JudgeRequest> ScriptedLlm::requests() {
  base::MutexLock l(mu_);
  return requests_;
}

std::vector<std::string> ScriptedLlm::triggers() {
  base::MutexLock l(mu_);
  return triggers_;
}

ImageClassifierRef fixed_classifier(float flagged, std::shared_ptr<std::atomic<int>> runs) {
  return std::make_shared<const ImageClassifier>(
      [flagged, runs](const std::vector<float>&) -> base::Result<base::onnx::Output> {
        if (runs) ++*runs;
        base::onnx::Output o;
        o.type = base::onnx::ElementType::kFloat32;
        o.values = {flagged, 0.0f, 1.0f - flagged};
        o.count = o.values.size();
        return o;
      });
}

engine::RawCaptureRef grey_frame() {
  return *engine::RawCapture::create(std::vector<uint8_t>(224 * 224 * 4, 127), 224, 224, false);
}

namespace {

class InstantRunner final : public NuvelRunner {
 public:
  explicit InstantRunner(InstantModel model) : model_(std::move(model)) {}
  base::Result<engine::Judgment> decide(std::string_view page, std::string_view) override {
    std::lock_guard l(*model_.mu);
    model_.pages->emplace_back(page);
    return *model_.answer;
  }

 private:
  InstantModel model_;
};

}  // namespace

NuvelOpen InstantModel::open() const {
  InstantModel self = *this;
  return [self]() -> base::Result<std::shared_ptr<NuvelRunner>> {
    return std::shared_ptr<NuvelRunner>(std::make_shared<InstantRunner>(self));
  };
}

}  // namespace selk::vantle::testing
