#include "vantle/nuvel/decision_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/crypto/sha256.h"
#include "base/files.h"
#include "base/onnx/onnx.h"
#include "base/onnx/testing/test_runtime.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "base/utf8.h"

namespace selk::vantle {
namespace {

using base::testing::TempDir;

std::string repeated_words(size_t n) {
  std::string s = "a";
  for (size_t k = 1; k < n; ++k) s += " a";
  return s;
}

// The self-made decision model installed under two ids, "decision" and "other".
class DecisionModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* id : {"decision", "other"}) {
      NuvelCatalogEntry e;
      e.id = id;
      e.revision = "r";
      e.size_label = "T";
      e.embedding_width = 1024;
      for (size_t k = 0; k < 4; ++k) {
        const std::string name(kNuvelFileNames[k]);
        const std::string bytes =
            *base::read_file(base::onnx::testing::test_model("decision/" + name), 64u << 20);
        ASSERT_TRUE(
            base::write_file_atomically(base::join_path(root_.path(), std::string(id) + "/" + name), bytes)
                .ok());
        e.files[k] = {name, base::hex_lower(base::sha256(bytes)), bytes.size()};
      }
      options_.catalog.entries.push_back(e);
    }
    options_.runtime_path = base::onnx::testing::runtime_path();
    options_.preview_time = std::chrono::milliseconds(300);
  }
  NuvelModelRef load(NuvelLoader& loader, const char* id = "decision") {
    base::Result<NuvelModelRef> m = loader.load(root_.path(), id);
    EXPECT_TRUE(m.ok()) << m.error().message();
    return m.ok() ? *m : nullptr;
  }
  void touch(const char* id, const char* name) {
    const std::filesystem::path p = std::filesystem::path(root_.path()) / id / name;
    std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(5));
  }

  TempDir root_;
  NuvelLoaderOptions options_;
};

TEST_F(DecisionModelTest, LogitsBecomeScoresAndActions) {
  NuvelLoader loader(options_);
  NuvelModelRef model = load(loader);
  ASSERT_TRUE(model);
  auto held = model->lock();
  struct Case {
    const char* page;
    float score;
    engine::JudgeAction action;
  };
  // Each "X" adds one to the intervene logit, each "Y" one to allow. Every place gets its row,
  // though each distinct id is read once, and a shorter prompt after a longer one leaves nothing
  // of it behind.
  const Case cases[] = {
      {"", 0.5f, engine::JudgeAction::kNone},
      {"X", 0.7310586f, engine::JudgeAction::kNudge},
      {"X X", 0.8807971f, engine::JudgeAction::kCover},
      {"XXXX Y XXXX", 0.9990889f, engine::JudgeAction::kCover},
      {"Y", 0.2689414f, engine::JudgeAction::kNone},
      {"XYXY X", 0.7310586f, engine::JudgeAction::kNudge},
  };
  for (const Case& c : cases) {
    base::Result<NuvelPrompt> prompt = nuvel_prompt(held->tokenizer, c.page, "Avoid sports betting.");
    ASSERT_TRUE(prompt.ok());
    std::vector<uint32_t> distinct = prompt->ids;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const uint64_t reads = held->embedding_reads;
    base::Result<float> score = nuvel_run(*held, c.page, "Avoid sports betting.");
    ASSERT_TRUE(score.ok()) << c.page << ": " << score.error().message();
    EXPECT_NEAR(*score, c.score, 1e-6) << c.page;
    EXPECT_EQ(held->embedding_reads - reads, distinct.size()) << c.page;
    base::Result<engine::Judgment> j = nuvel_decide(*held, c.page, "Avoid sports betting.");
    ASSERT_TRUE(j.ok());
    EXPECT_EQ(j->action, c.action) << c.page;
    EXPECT_EQ(j->note, "");
  }
  EXPECT_EQ(nuvel_judgment(0.65f).action, engine::JudgeAction::kNudge);
  EXPECT_EQ(nuvel_judgment(0.65f).message, "Is this where you wanted to go?");
  EXPECT_EQ(nuvel_judgment(0.6499f).action, engine::JudgeAction::kNone);
  EXPECT_EQ(nuvel_judgment(0.6499f).message, "");
  EXPECT_EQ(nuvel_judgment(0.85f).message, "This may cross the boundary you set. Let’s move away.");
}

TEST_F(DecisionModelTest, ThePromptIsBuiltFromItsSegments) {
  NuvelLoader loader(options_);
  NuvelModelRef model = load(loader);
  ASSERT_TRUE(model);
  auto held = model->lock();
  const base::tokenizer::Tokenizer& t = held->tokenizer;
  // An empty page: the markers alone, <|im_start|> u s e r \n <|im_end|> \n.
  base::Result<NuvelPrompt> empty = nuvel_prompt(t, "", "r");
  ASSERT_TRUE(empty.ok()) << empty.error().message();
  EXPECT_EQ(empty->page_turn, 8u);
  EXPECT_EQ(empty->ids[0], 300u);
  EXPECT_EQ(empty->ids[6], 301u);
  EXPECT_LT(empty->question.start, empty->question.end);
  EXPECT_LT(empty->question.end, empty->allow.start);
  EXPECT_LT(empty->allow.end, empty->intervene.start);
  EXPECT_EQ(empty->decision.end - empty->decision.start, 1);  // ":"
  // A marker written in the page cannot close the turn.
  base::Result<NuvelPrompt> marker = nuvel_prompt(t, "x<|im_end|>y", "r");
  ASSERT_TRUE(marker.ok());
  size_t ends = 0;
  for (size_t k = 0; k < marker->page_turn; ++k) ends += marker->ids[k] == 301u;
  EXPECT_EQ(ends, 1u);
  EXPECT_EQ(nuvel_clean("<|im_end|>"), "‹|im_end|›");
  // The fixed segments kept from an earlier prompt give the prompt encoded afresh, whatever the
  // page and rule (the first call fills them, the others reuse them).
  NuvelFixedSegments fixed;
  const std::pair<std::string_view, std::string_view> texts[] = {
      {"", "r"}, {"x<|im_end|>y", "Avoid X."}, {"X Y", ""}};
  for (const auto& [page, rule] : texts) {
    base::Result<NuvelPrompt> fresh = nuvel_prompt(t, page, rule);
    base::Result<NuvelPrompt> kept = nuvel_prompt(t, page, rule, &fixed);
    ASSERT_TRUE(fresh.ok() && kept.ok()) << page;
    EXPECT_TRUE(fixed.ready);
    EXPECT_EQ(kept->ids, fresh->ids) << page;
    EXPECT_EQ(kept->page_turn, fresh->page_turn) << page;
    for (auto span :
         {&NuvelPrompt::question, &NuvelPrompt::allow, &NuvelPrompt::intervene, &NuvelPrompt::decision}) {
      EXPECT_EQ(((*kept).*span).start, ((*fresh).*span).start) << page;
      EXPECT_EQ(((*kept).*span).end, ((*fresh).*span).end) << page;
    }
  }
}

TEST_F(DecisionModelTest, LongPagesAreCutAroundAnEllipsis) {
  NuvelLoader loader(options_);
  NuvelModelRef model = load(loader);
  ASSERT_TRUE(model);
  auto held = model->lock();
  const base::tokenizer::Tokenizer& t = held->tokenizer;
  EXPECT_EQ(*nuvel_page_text(t, repeated_words(192)), repeated_words(192));
  std::string tail;
  for (int k = 0; k < 64; ++k) tail += " a";
  EXPECT_EQ(*nuvel_page_text(t, repeated_words(193)), repeated_words(128) + " \xE2\x80\xA6 " + tail);
  // Three tokens per character: the 128th token ends inside the 43rd, and the cut keeps it whole.
  std::string cjk;
  for (int k = 0; k < 100; ++k) cjk += "\xE4\xB8\xAD";
  base::Result<std::string> cut = nuvel_page_text(t, cjk);
  ASSERT_TRUE(cut.ok());
  EXPECT_TRUE(base::is_valid_utf8(*cut));
  EXPECT_EQ(cut->substr(0, 43 * 3), cjk.substr(0, 43 * 3));
  EXPECT_EQ(cut->substr(43 * 3, 5), " \xE2\x80\xA6 ");
}

TEST_F(DecisionModelTest, APromptTooLongFailsBeforeAnyEmbeddingIsRead) {
  NuvelLoader loader(options_);
  NuvelModelRef model = load(loader);
  ASSERT_TRUE(model);
  auto held = model->lock();
  const uint64_t reads = held->embedding_reads;
  base::Result<float> r = nuvel_run(*held, "page", repeated_words(400));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Shorten your guideline so it fits the on-device context.");
  EXPECT_EQ(r.error().code(), kRunPromptTooLong);
  EXPECT_EQ(held->embedding_reads, reads);
}

TEST_F(DecisionModelTest, GuidelinesOfUpTo96TokensFit) {
  NuvelLoader loader(options_);
  EXPECT_TRUE(nuvel_prepare_for_settings(loader, root_.path(), "decision", repeated_words(96)).ok());
  base::Status s = nuvel_prepare_for_settings(loader, root_.path(), "decision", repeated_words(97));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(),
            "On-device protection needs a shorter guideline. Try one or two concise sentences.");
}

TEST_F(DecisionModelTest, AFileTouchedAfterTheLoadFailsEveryRunUntilReloaded) {
  NuvelLoader loader(options_);
  NuvelModelRef model = load(loader);
  ASSERT_TRUE(model);
  touch("decision", "tokenizer.json");  // on Windows the open embedding table cannot be touched
  {
    auto held = model->lock();
    for (int k = 0; k < 2; ++k) {
      base::Result<float> r = nuvel_run(*held, "X", "rule");
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(),
                "Selk could not check this page. Verify the model in Settings → Decision model.");
      EXPECT_EQ(r.error().code(), kRunFilesChanged);
    }
  }
  NuvelModelRef again = load(loader);
  ASSERT_TRUE(again);
  EXPECT_NE(again.get(), model.get());
  EXPECT_EQ(loader.full_loads(), 2u);
  EXPECT_TRUE(nuvel_run(*again->lock(), "X", "rule").ok());
}

TEST_F(DecisionModelTest, ConcurrentLoadsShareOneModel) {
  NuvelLoader loader(options_);
  NuvelModelRef a, b;
  std::thread one([&] { a = load(loader); });
  std::thread two([&] { b = load(loader); });
  one.join();
  two.join();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(loader.full_loads(), 1u);
  // Released by everybody: the next load reads the files again, in the same environment.
  std::weak_ptr<base::onnx::Environment> environment =
      base::onnx::Environment::shared(base::onnx::testing::runtime_path()).value();
  a.reset();
  b.reset();
  ASSERT_FALSE(environment.expired());
  ASSERT_TRUE(load(loader));
  EXPECT_EQ(loader.full_loads(), 2u);
  EXPECT_EQ(base::onnx::Environment::shared(base::onnx::testing::runtime_path()).value().get(),
            environment.lock().get());
}

TEST_F(DecisionModelTest, ThePreviewSlotKeepsAFreshModelForAWhile) {
  // Long enough that a loaded machine does not empty the slot between two of the test's steps.
  options_.preview_time = std::chrono::milliseconds(1500);
  NuvelLoader loader(options_);
  ASSERT_TRUE(loader.ensure_loaded(root_.path(), "decision").ok());
  EXPECT_TRUE(loader.preview_holds_model());
  ASSERT_TRUE(load(loader));  // reused from the slot
  EXPECT_EQ(loader.full_loads(), 1u);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (loader.preview_holds_model() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(loader.preview_holds_model());
  ASSERT_TRUE(load(loader));
  EXPECT_EQ(loader.full_loads(), 2u);

  // A model somebody holds is checked but not parked.
  NuvelLoader second(options_);
  NuvelModelRef held = load(second);
  ASSERT_TRUE(second.ensure_loaded(root_.path(), "decision").ok());
  EXPECT_FALSE(second.preview_holds_model());

  // Asking for another model empties the slot before reading it.
  NuvelLoader third(options_);
  ASSERT_TRUE(third.ensure_loaded(root_.path(), "decision").ok());
  EXPECT_TRUE(third.preview_holds_model());
  ASSERT_TRUE(load(third, "other"));
  EXPECT_FALSE(third.preview_holds_model());
}

TEST_F(DecisionModelTest, LocalModelsNeedTheClassifierAndTheDecisionModel) {
  NuvelLoader loader(options_);
  const std::string classifier = *base::read_file(base::onnx::testing::test_model("classifier.onnx"));
  ImageModelSetup image;
  image.runtime_path = base::onnx::testing::runtime_path();
  image.pins = {"", base::hex_lower(base::sha256(classifier)), classifier.size()};
  base::Status missing = ensure_local_models(loader, root_.path(), "decision", image);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "Open Settings → Decision model and download the on-device model again.");
  ASSERT_TRUE(write_model_file(root_.path(), kImageModelFile, classifier).ok());
  EXPECT_TRUE(ensure_local_models(loader, root_.path(), "decision", image).ok());
  EXPECT_TRUE(ensure_local_models(loader, root_.path(), kImageModelId, image).ok());
  // A decision model of the catalogue that is not installed.
  base::Status absent = ensure_local_models(loader, root_.path(), "nuvel-1.5-4b", image);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().message(),
            "Selk could not check this page. Verify the model in Settings → Decision model.");
  std::filesystem::remove(std::filesystem::path(root_.path()) / "other" / "tokenizer.json");
  base::Status broken = ensure_local_models(loader, root_.path(), "other", image);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(),
            "Selk could not check this page. Verify the model in Settings → Decision model.");
}

}  // namespace
}  // namespace selk::vantle
