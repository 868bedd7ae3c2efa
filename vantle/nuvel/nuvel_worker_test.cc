#include "vantle/nuvel/nuvel_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/crypto/sha256.h"
#include "base/files.h"
#include "base/onnx/testing/test_runtime.h"
#include "base/path.h"
#include "base/testing/fake_clock.h"
#include "base/testing/temp_dir.h"
#include "vantle/nuvel/decision_model.h"
#include "vantle/nuvel/on_device_judge.h"

namespace selk::vantle {
namespace {

using engine::JudgeAction;
using engine::Judgment;

const std::string kModelSentence(kNuvelModelError);

// Waits (in real time, bounded) until `done` holds; the worker runs on its own thread.
bool eventually(const std::function<bool()>& done) {
  for (int k = 0; k < 2000; ++k) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The model the worker loads and runs, scripted by the test: the load and each run wait until the
// test lets them finish; each run takes the next answer (none when the script is empty).
struct Script {
  std::mutex mu;
  std::condition_variable cv;
  bool loaded = false;
  std::optional<base::Error> load_error;
  int runs_allowed = 0;
  int runs_done = 0;
  std::vector<std::string> pages;  // as each run began
  std::deque<std::function<base::Result<Judgment>()>> answers;

  void finish_load() {
    std::lock_guard l(mu);
    loaded = true;
    cv.notify_all();
  }
  void allow_runs(int n) {
    std::lock_guard l(mu);
    runs_allowed += n;
    cv.notify_all();
  }
  size_t started() {
    std::lock_guard l(mu);
    return pages.size();
  }
  void answer(base::Result<Judgment> a) {
    std::lock_guard l(mu);
    answers.push_back([a] { return a; });
  }
  void answer_with(std::function<base::Result<Judgment>()> a) {
    std::lock_guard l(mu);
    answers.push_back(std::move(a));
  }
};

class ScriptedRunner final : public NuvelRunner {
 public:
  explicit ScriptedRunner(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  base::Result<Judgment> decide(std::string_view page, std::string_view) override {
    std::function<base::Result<Judgment>()> next;
    {
      std::unique_lock l(s_->mu);
      s_->pages.emplace_back(page);
      s_->cv.notify_all();
      s_->cv.wait(l, [&] { return s_->runs_allowed > s_->runs_done; });
      s_->runs_done++;
      if (s_->answers.empty()) return Judgment{};
      next = std::move(s_->answers.front());
      s_->answers.pop_front();
    }
    return next();
  }

 private:
  std::shared_ptr<Script> s_;
};

Judgment act(JudgeAction a) { return Judgment{a, std::string(engine::label(a)), ""}; }

engine::JudgeRequest page_request(std::string text) {
  engine::JudgeRequest r;
  r.intention = "Avoid X.";
  r.a11y_summary = std::move(text);
  return r;
}

class NuvelWorkerTest : public testing::Test {
 protected:
  void start(bool wait_loaded = true) {
    std::weak_ptr<NuvelRunner>* alive = &runner_alive_;
    std::shared_ptr<Script> s = script_;
    NuvelOpen open = [s, alive]() -> base::Result<std::shared_ptr<NuvelRunner>> {
      std::unique_lock l(s->mu);
      s->cv.wait(l, [&] { return s->loaded; });
      if (s->load_error) return *s->load_error;
      auto runner = std::make_shared<ScriptedRunner>(s);
      *alive = runner;
      return std::shared_ptr<NuvelRunner>(runner);
    };
    base::Result<std::unique_ptr<NuvelWorker>> w = start_nuvel_worker(std::move(open), nullptr, clock_);
    ASSERT_TRUE(w.ok());
    worker_ = std::move(w).value();
    shared_ = worker_->shared_handle();
    if (wait_loaded) {
      script_->finish_load();
      ASSERT_TRUE(eventually([&] { return !busy(); }));
    }
  }
  void TearDown() override {
    if (!worker_) return;
    script_->allow_runs(1000);
    script_->finish_load();
    worker_.reset();
    EXPECT_TRUE(eventually([&] { return shared_->state.lock()->thread_ended; }));
  }
  bool busy() { return shared_->state.lock()->busy_since_ms.has_value(); }
  uint64_t completed() { return nuvel_worker_peek(*worker_).first; }
  base::Result<std::optional<Judgment>> take(const engine::JudgeRequest& r = page_request(""),
                                             bool submit = false) {
    return nuvel_worker_submit_and_take(*worker_, r, submit);
  }
  // Submits `page` and lets its run finish.
  void run_page(const std::string& page) {
    const uint64_t before = completed();
    const size_t started = script_->started();
    ASSERT_TRUE(take(page_request(page), true).ok());
    ASSERT_TRUE(eventually([&] { return script_->started() > started; }));
    script_->allow_runs(1);
    ASSERT_TRUE(eventually([&] { return completed() > before; }));
  }

  base::FakeClock clock_;
  std::shared_ptr<Script> script_ = std::make_shared<Script>();
  std::weak_ptr<NuvelRunner> runner_alive_;
  std::unique_ptr<NuvelWorker> worker_;
  std::shared_ptr<NuvelWorker::Shared> shared_;
};

TEST_F(NuvelWorkerTest, LoadIsQuietForSixtySecondsThenTheModelSentenceThenNormal) {
  start(/*wait_loaded=*/false);
  auto early = take(page_request("X"), true);
  ASSERT_TRUE(early.ok());
  EXPECT_EQ(*early, std::nullopt);
  EXPECT_FALSE(nuvel_worker_stalled(*worker_));
  clock_.advance_ms(60'000);
  EXPECT_TRUE(take().ok()) << "exactly 60 s is not yet past the limit";
  clock_.advance_ms(1);
  auto late = take();
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message(), kModelSentence);
  EXPECT_TRUE(nuvel_worker_stalled(*worker_));

  script_->answer(act(JudgeAction::kNudge));
  script_->finish_load();
  // The page submitted during the load runs as soon as the load is done.
  ASSERT_TRUE(eventually([&] { return script_->started() == 1; }));
  EXPECT_FALSE(nuvel_worker_stalled(*worker_));
  script_->allow_runs(1);
  ASSERT_TRUE(eventually([&] { return completed() == 1; }));
  auto got = take();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, act(JudgeAction::kNudge));
}

TEST_F(NuvelWorkerTest, TwoSubmitsBeforeTheWakeRunOnlyTheSecond) {
  start(/*wait_loaded=*/false);
  ASSERT_TRUE(take(page_request("first"), true).ok());
  ASSERT_TRUE(take(page_request("second"), true).ok());
  script_->allow_runs(10);
  script_->finish_load();
  ASSERT_TRUE(eventually([&] { return completed() == 1; }));
  std::lock_guard l(script_->mu);
  EXPECT_EQ(script_->pages, std::vector<std::string>{"Visible text: second\n"});
}

TEST_F(NuvelWorkerTest, AResetDuringARunDropsItsResultAndStillCountsIt) {
  start();
  script_->answer(act(JudgeAction::kCover));
  ASSERT_TRUE(take(page_request("X"), true).ok());
  ASSERT_TRUE(eventually([&] { return script_->started() == 1; }));
  nuvel_worker_reset(*worker_);
  script_->allow_runs(1);
  ASSERT_TRUE(eventually([&] { return completed() == 1; }));
  EXPECT_FALSE(nuvel_worker_pending(*worker_));
  EXPECT_EQ(*take(), std::nullopt);
}

TEST_F(NuvelWorkerTest, AWaitingResultGivesWayOnlyToAnEqualOrStrongerOne) {
  struct Case {
    JudgeAction later;
    bool replaces;
  } cases[] = {
      {JudgeAction::kNone, false}, {JudgeAction::kMessage, false}, {JudgeAction::kNudge, false},
      {JudgeAction::kCover, true}, {JudgeAction::kLock, true},
  };
  start();
  for (const Case& c : cases) {
    // The second page waits while the first runs; both finish before the next take.
    script_->answer(Judgment{JudgeAction::kCover, "first", ""});
    script_->answer(Judgment{c.later, "later", ""});
    const uint64_t before = completed();
    const size_t started = script_->started();
    ASSERT_TRUE(take(page_request("one"), true).ok());
    ASSERT_TRUE(eventually([&] { return script_->started() == started + 1; }));
    ASSERT_EQ(*take(page_request("two"), true), std::nullopt);
    script_->allow_runs(2);
    ASSERT_TRUE(eventually([&] { return completed() == before + 2; }));
    auto got = take();
    ASSERT_TRUE(got.ok() && got->has_value());
    const Judgment expected =
        c.replaces ? Judgment{c.later, "later", ""} : Judgment{JudgeAction::kCover, "first", ""};
    EXPECT_EQ(**got, expected) << engine::label(c.later);
  }
}

TEST_F(NuvelWorkerTest, AResultIsHandedOutOnce) {
  start();
  script_->answer(act(JudgeAction::kNudge));
  run_page("X");
  EXPECT_TRUE(nuvel_worker_pending(*worker_));
  EXPECT_EQ(*take(), act(JudgeAction::kNudge));
  EXPECT_FALSE(nuvel_worker_pending(*worker_));
  EXPECT_EQ(*take(), std::nullopt);
  EXPECT_EQ(nuvel_worker_peek(*worker_), (std::pair<uint64_t, std::optional<uint64_t>>{1, 0}));
}

TEST_F(NuvelWorkerTest, ABlankScreenTextSubmitsNothing) {
  start();
  ASSERT_TRUE(take(page_request(" \n\t "), true).ok());
  EXPECT_EQ(shared_->state.lock()->pending.has_value(), false);
  EXPECT_EQ(worker_->wake().size(), 0u);
}

TEST_F(NuvelWorkerTest, APagesOwnFailureIsItsResultAndTheWorkerGoesOn) {
  start();
  script_->answer(base::Error(std::string(kRunPromptTooLong), std::string(kNuvelPromptTooLong)));
  script_->answer(act(JudgeAction::kCover));
  run_page("a very long guideline");
  auto failed = take();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), kNuvelPromptTooLong);
  EXPECT_FALSE(nuvel_worker_stalled(*worker_));
  EXPECT_EQ(*take(), std::nullopt) << "handed out once";
  run_page("X X");
  EXPECT_EQ(*take(), act(JudgeAction::kCover));
  EXPECT_EQ(completed(), 2u);
}

TEST_F(NuvelWorkerTest, AFailureOfTheModelEndsTheWorkerForGood) {
  struct Case {
    const char* name;
    std::function<base::Result<Judgment>()> answer;
  } cases[] = {
      {"files changed",
       [] { return base::Result<Judgment>(base::Error(std::string(kRunFilesChanged), kModelSentence)); }},
      {"embedding",
       [] { return base::Result<Judgment>(base::Error(std::string(kRunEmbedding), kModelSentence)); }},
      {"no code", [] { return base::Result<Judgment>(base::Error(kModelSentence)); }},
      {"exception", []() -> base::Result<Judgment> { throw std::runtime_error("boom"); }},
  };
  for (const Case& c : cases) {
    script_ = std::make_shared<Script>();
    start();
    script_->answer_with(c.answer);
    ASSERT_TRUE(take(page_request("X"), true).ok());
    script_->allow_runs(1);
    ASSERT_TRUE(eventually([&] { return shared_->state.lock()->thread_ended; })) << c.name;
    EXPECT_TRUE(nuvel_worker_stalled(*worker_)) << c.name;
    for (int k = 0; k < 2; ++k) {
      auto later = take(page_request("Y"), true);
      ASSERT_FALSE(later.ok()) << c.name;
      EXPECT_EQ(later.error().message(), kModelSentence) << c.name;
    }
    EXPECT_TRUE(runner_alive_.expired()) << c.name << ": the ended thread let the model go";
    worker_.reset();
  }
}

TEST_F(NuvelWorkerTest, AFailedLoadIsKeptAndTheClosedChannelFoundBySubmit) {
  script_->load_error = base::Error(std::string(kNuvelVerificationFailed));
  start(/*wait_loaded=*/false);
  script_->finish_load();
  ASSERT_TRUE(eventually([&] { return shared_->state.lock()->thread_ended; }));
  auto got = take(page_request("X"), true);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), kNuvelVerificationFailed);
  EXPECT_TRUE(nuvel_worker_stalled(*worker_));
}

TEST_F(NuvelWorkerTest, ASubmitToAThreadThatIsGoneEndsTheWorker) {
  start();
  // The thread ends by itself (as it does when the sending end goes).
  worker_->wake().close();
  ASSERT_TRUE(eventually([&] { return shared_->state.lock()->thread_ended; }));
  EXPECT_FALSE(nuvel_worker_stalled(*worker_));
  auto got = take(page_request("X"), true);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), kModelSentence);
  EXPECT_TRUE(nuvel_worker_stalled(*worker_));
}

TEST_F(NuvelWorkerTest, DroppingTheWorkerEndsItsThreadAfterTheRunAndReleasesTheModel) {
  start();
  ASSERT_TRUE(take(page_request("X"), true).ok());
  ASSERT_TRUE(eventually([&] { return script_->started() == 1; }));
  worker_.reset();
  EXPECT_FALSE(runner_alive_.expired()) << "the run in progress still holds the model";
  script_->allow_runs(1);
  ASSERT_TRUE(eventually([&] { return shared_->state.lock()->thread_ended; }));
  EXPECT_TRUE(runner_alive_.expired());
  auto s = shared_->state.lock();
  EXPECT_EQ(s->completed, 1u);
  EXPECT_FALSE(s->result.has_value()) << "its result belonged to the old generation";
}

TEST_F(NuvelWorkerTest, APoisonedStateGivesTheModelSentenceAndDefaults) {
  start();
  shared_->state.poison_for_test();
  auto got = take(page_request("X"), true);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), kModelSentence);
  EXPECT_TRUE(nuvel_worker_stalled(*worker_));
  EXPECT_FALSE(nuvel_worker_pending(*worker_));
  EXPECT_EQ(nuvel_worker_peek(*worker_), (std::pair<uint64_t, std::optional<uint64_t>>{0, std::nullopt}));
}

TEST(NuvelRequestPageTest, Table) {
  engine::JudgeRequest typed;
  typed.now = 50;
  typed.change_flags = engine::ChangeFlags{.typed = true};
  typed.timeline = {{50, 1, engine::TimelineKind::kTyped, JudgeAction::kNone, "older typing"},
                    {50, 2, engine::TimelineKind::kTyped, JudgeAction::kNone, "how to <b>bet</b>"},
                    {50, 3, engine::TimelineKind::kJudge, JudgeAction::kNone, "a verdict"},
                    {40, 4, engine::TimelineKind::kTyped, JudgeAction::kNone, "earlier"}};
  typed.a11y_summary = "odds";
  typed.app = "Browser";
  typed.title = "Bets";
  typed.url = "https://b.example/";

  engine::JudgeRequest untyped = typed;
  untyped.change_flags = engine::ChangeFlags{.text_changed = true};

  engine::JudgeRequest stale = typed;
  stale.now = 60;

  engine::JudgeRequest long_parts;
  long_parts.a11y_summary = "  " + std::string(3000, 'a');
  long_parts.app = std::string(200, 'p');

  engine::JudgeRequest blank;
  blank.a11y_summary = "   ";

  struct Case {
    const char* name;
    const engine::JudgeRequest* request;
    std::string page;
  } cases[] = {
      {"typed line first, newest at the check's time, brackets turned", &typed,
       "how to \xE2\x80\xB9"
       "b\xE2\x80\xBA"
       "bet\xE2\x80\xB9/b\xE2\x80\xBA\nVisible text: odds\nApp: Browser\nPage: Bets\nURL: "
       "https://b.example/\n"},
      {"no typed flag, no typed line", &untyped,
       "Visible text: odds\nApp: Browser\nPage: Bets\nURL: https://b.example/\n"},
      {"no typed entry at the check's time", &stale,
       "Visible text: odds\nApp: Browser\nPage: Bets\nURL: https://b.example/\n"},
      {"limits count characters of the untrimmed text", &long_parts,
       "Visible text:   " + std::string(2398, 'a') + "\nApp: " + std::string(180, 'p') + "\n"},
      {"blank screen text alone", &blank, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(nuvel_request_page(*c.request), c.page) << c.name;
}

TEST(OnDeviceJudgeTest, TheImageModelStartsNoWorkerAndAMissingClassifierFails) {
  OnDeviceSetup setup;
  int model_opens = 0;
  setup.open_classifier = [](const std::string&) -> base::Result<ImageClassifierRef> {
    return std::make_shared<const ImageClassifier>(
        [](const std::vector<float>&) -> base::Result<base::onnx::Output> { return base::Error("unused"); });
  };
  setup.open_model = [&](const std::string&, const std::string&) -> NuvelOpen {
    ++model_opens;
    return nullptr;
  };
  base::Result<OnDeviceJudge> images = open_on_device_judge("/nowhere", "swiftformer-xs-v1", setup);
  ASSERT_TRUE(images.ok());
  EXPECT_EQ(images->worker, nullptr);
  EXPECT_EQ(images->model, "swiftformer-xs-v1");
  EXPECT_EQ(model_opens, 0);

  setup.open_classifier = [](const std::string&) -> base::Result<ImageClassifierRef> {
    return base::Error(std::string(kImageRedownloadHint));
  };
  base::Result<OnDeviceJudge> missing = open_on_device_judge("/nowhere", "nuvel-1.5-2b", setup);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), kImageRedownloadHint);
  EXPECT_EQ(model_opens, 0);
}

// The worker on the self-made decision model: each "X" of the page pushes towards intervene.
TEST(OnDeviceJudgeTest, TheWorkerRunsTheSelfMadeModel) {
  base::testing::TempDir root;
  NuvelLoaderOptions options;
  NuvelCatalogEntry e;
  e.id = "decision";
  e.revision = "r";
  e.size_label = "T";
  e.embedding_width = 1024;
  for (size_t k = 0; k < 4; ++k) {
    const std::string name(kNuvelFileNames[k]);
    const std::string bytes =
        *base::read_file(base::onnx::testing::test_model("decision/" + name), 64u << 20);
    ASSERT_TRUE(base::write_file_atomically(base::join_path(root.path(), "decision/" + name), bytes).ok());
    e.files[k] = {name, base::hex_lower(base::sha256(bytes)), bytes.size()};
  }
  options.catalog.entries.push_back(e);
  options.runtime_path = base::onnx::testing::runtime_path();
  NuvelLoader loader(options);

  OnDeviceSetup setup;
  setup.loader = &loader;
  setup.open_classifier = [](const std::string&) -> base::Result<ImageClassifierRef> {
    return std::make_shared<const ImageClassifier>(ImageClassifier::Model());
  };
  base::Result<OnDeviceJudge> judge = open_on_device_judge(root.path(), "decision", setup);
  ASSERT_TRUE(judge.ok()) << judge.error().message();
  ASSERT_NE(judge->worker, nullptr);
  NuvelWorker& worker = *judge->worker;
  std::shared_ptr<NuvelWorker::Shared> shared = worker.shared_handle();
  ASSERT_TRUE(eventually([&] { return !shared->state.lock()->busy_since_ms.has_value(); }));
  ASSERT_FALSE(nuvel_worker_stalled(worker)) << *shared->state.lock()->error;
  ASSERT_TRUE(nuvel_worker_submit_and_take(worker, page_request("X X"), true).ok());
  ASSERT_TRUE(eventually([&] { return nuvel_worker_pending(worker); }));
  base::Result<std::optional<Judgment>> got = nuvel_worker_submit_and_take(worker, page_request(""), false);
  ASSERT_TRUE(got.ok() && got->has_value());
  EXPECT_EQ((*got)->action, JudgeAction::kCover);
  judge = base::Error("dropped");
  EXPECT_TRUE(eventually([&] { return shared->state.lock()->thread_ended; }));
}

}  // namespace
}  // namespace selk::vantle
