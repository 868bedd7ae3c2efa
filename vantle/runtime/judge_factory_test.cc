#include "vantle/runtime/judge_factory.h"

#include <gtest/gtest.h>

#include "base/testing/fake_clock.h"
#include "base/testing/fake_transport.h"
#include "vantle/judge/testing/judge_fakes.h"

namespace selk::vantle {
namespace {

using inference::DeciderProvider;

class AppJudgeFactoryTest : public ::testing::Test {
 protected:
  JudgeServices services() {
    JudgeServices s;
    s.context = {&clock, &records};
    s.transport = std::make_shared<base::http::FakeTransport>();
    s.on_device.open_classifier = [](const std::string&) -> base::Result<ImageClassifierRef> {
      return testing::fixed_classifier(0);
    };
    s.on_device.open_model = [this](const std::string&, const std::string&) { return model.open(); };
    return s;
  }

  base::FakeClock clock;
  inference::JudgeRecords records{clock};
  testing::InstantModel model;
};

TEST_F(AppJudgeFactoryTest, ReadinessAndTheRuntimesViewOfTheWorker) {
  JudgeFactory factory = vantle_judge_factory(services());
  VantleConfig direct;
  direct.decider = {DeciderProvider::kCustom, "m", "https://d.example/v1", "k", true};
  JudgeHandle remote = factory.build(direct, "/data");
  EXPECT_TRUE(factory.ready(remote));
  EXPECT_FALSE(factory.runs_decision_model(remote));
  EXPECT_FALSE(factory.result_pending(remote));
  factory.reset_worker(remote);  // nothing to reset

  VantleConfig adaptive;
  adaptive.decider.provider = DeciderProvider::kLocal;
  adaptive.decider.model = "nuvel-1.5-0.8b";
  JudgeHandle local = factory.build(adaptive, "/data");
  EXPECT_EQ(local->capabilities(), (engine::JudgeCapabilities{"local:adaptive", true}));
  EXPECT_TRUE(factory.runs_decision_model(local));
  EXPECT_EQ(factory.worker_counts(local), (std::pair<uint64_t, std::optional<uint64_t>>{0, std::nullopt}));
  // Loading counts as busy: ready until the load has taken more than 60 s.
  EXPECT_TRUE(factory.ready(local));

  JudgeHandle placeholder = factory.placeholder();
  EXPECT_FALSE(factory.ready(placeholder));
  ASSERT_FALSE(placeholder->judge(engine::JudgeRequest{}).ok());
  EXPECT_EQ(factory.snapshot(placeholder).code, "unconfigured");
  // A judge of another kind is nobody's worker.
  JudgeHandle other = std::make_shared<UnconfiguredJudge>();
  EXPECT_FALSE(factory.ready(other));
  EXPECT_FALSE(factory.runs_decision_model(other));
}

}  // namespace
}  // namespace selk::vantle
