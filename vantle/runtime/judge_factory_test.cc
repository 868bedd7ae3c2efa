#include "vantle/runtime/judge_factory.h"

#include <gtest/gtest.h>

#include "base/testing/fake_clock.h"
#include "base/testing/fake_transport.h"
#include "vantle/judge/testing/judge_fakes.h"
#include "vantle/judge/vantle_judge.h"
#include "vantle/runtime/testing/inert_options.h"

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
  EXPECT_TRUE(remote->ready());
  EXPECT_FALSE(remote->runs_decision_model());
  EXPECT_FALSE(remote->result_pending());
  remote->reset_worker();  // nothing to reset

  VantleConfig adaptive;
  adaptive.decider.provider = DeciderProvider::kLocal;
  adaptive.decider.model = "nuvel-1.5-0.8b";
  JudgeHandle local = factory.build(adaptive, "/data");
  EXPECT_EQ(local->capabilities(), (engine::JudgeCapabilities{"local:adaptive", true}));
  EXPECT_TRUE(local->runs_decision_model());
  EXPECT_EQ(local->worker_counts(), (WorkerCounts{0, std::nullopt}));
  // Loading counts as busy: ready until the load has taken more than 60 s.
  EXPECT_TRUE(local->ready());

  JudgeHandle placeholder = factory.placeholder();
  EXPECT_FALSE(placeholder->ready());
  ASSERT_FALSE(placeholder->judge(engine::JudgeRequest{}).ok());
  ASSERT_TRUE(placeholder->snapshot());
  EXPECT_EQ(placeholder->snapshot()->code, "unconfigured");
  // A judge of another kind that only says whether it is ready is nobody's worker and keeps no
  // outcome: the monitor then reads the outcome from the answer.
  JudgeHandle other = std::make_shared<UnconfiguredJudge>();
  EXPECT_FALSE(other->ready());
  EXPECT_FALSE(other->runs_decision_model());
  EXPECT_FALSE(other->result_pending());
  EXPECT_EQ(other->worker_counts(), (WorkerCounts{0, std::nullopt}));
  EXPECT_FALSE(other->snapshot());
}

}  // namespace
}  // namespace selk::vantle
