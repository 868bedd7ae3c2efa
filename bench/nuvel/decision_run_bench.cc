// One run of the on-device decision model on the self-made test model with a prompt of the full
// 384 tokens, against the session run alone with the same inputs made once (the yardstick, in the
// same run). The program's own work around the session (checking the files' stamps, cleaning,
// tokenizing, the embedding reads, the tensors) is also timed alone, since the difference of two
// runs of about a millisecond drowns in the noise of a shared machine. Counters: the prompt's
// tokens and the embedding rows read per run (the table is read row by row, never whole).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/crypto/sha256.h"
#include "base/files.h"
#include "base/onnx/testing/test_runtime.h"
#include "base/path.h"
#include "vantle/nuvel/decision_model.h"

namespace {

using namespace selk;
namespace onnx = base::onnx;

constexpr size_t kPromptTokens = 384;

struct Fixture {
  std::string root;
  std::unique_ptr<vantle::NuvelLoader> loader;
  vantle::NuvelModelRef model;
  std::string page, rule;
  std::string error;
};

Fixture& fixture() {
  static Fixture f = [] {
    Fixture x;
    x.root = (std::filesystem::temp_directory_path() / "selk-decision-run-bench").string();
    std::filesystem::remove_all(x.root);
    vantle::NuvelLoaderOptions options;
    vantle::NuvelCatalogEntry e;
    e.id = "decision";
    e.revision = "r";
    e.size_label = "T";
    e.embedding_width = 1024;
    for (size_t k = 0; k < 4; ++k) {
      const std::string name(vantle::kNuvelFileNames[k]);
      base::Result<std::string> bytes =
          base::read_file(onnx::testing::test_model("decision/" + name), 64u << 20);
      if (!bytes.ok()) {
        x.error = bytes.error().message();
        return x;
      }
      (void)base::write_file_atomically(base::join_path(x.root, "decision/" + name), *bytes);
      e.files[k] = {name, base::hex_lower(base::sha256(*bytes)), bytes->size()};
    }
    options.catalog.entries.push_back(e);
    options.runtime_path = onnx::testing::runtime_path();
    x.loader = std::make_unique<vantle::NuvelLoader>(options);
    base::Result<vantle::NuvelModelRef> model = x.loader->load(x.root, "decision");
    if (!model.ok()) {
      x.error = model.error().message();
      return x;
    }
    x.model = *model;
    // The longest page (up to the 192-token cut) that keeps the prompt within 384 tokens with a
    // short rule; the self-made tokenizer reads bytes, so the fixed wording takes its share.
    x.rule = "Avoid X.";
    auto held = x.model->lock();
    std::string page;
    for (size_t n = 0; n < 1000; ++n) {
      page += n % 7 == 0 ? 'X' : 'p';
      base::Result<vantle::NuvelPrompt> p = vantle::nuvel_prompt(held->tokenizer, page, x.rule);
      if (!p.ok() || p->ids.size() > kPromptTokens) break;
      x.page = page;
    }
    return x;
  }();
  return f;
}

void DecisionRun(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  auto held = f.model->lock();
  const uint64_t reads_before = held->embedding_reads;
  uint64_t runs = 0;
  for (auto _ : state) {
    base::Result<float> score = vantle::nuvel_run(*held, f.page, f.rule);
    if (!score.ok()) {
      state.SkipWithError(score.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(*score);
    ++runs;
  }
  const auto prompt = vantle::nuvel_prompt(held->tokenizer, f.page, f.rule);
  state.counters["prompt_tokens"] = static_cast<double>(prompt.ok() ? prompt->ids.size() : 0);
  state.counters["rows_read_per_run"] =
      runs == 0 ? 0.0 : static_cast<double>(held->embedding_reads - reads_before) / static_cast<double>(runs);
}
BENCHMARK(DecisionRun)->Unit(benchmark::kMillisecond);

// The program's own work of one run: everything but the session.
void OwnWorkAlone(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  auto held = f.model->lock();
  for (auto _ : state) {
    base::Result<vantle::NuvelPrompt> prompt = vantle::nuvel_prepare_run(*held, f.page, f.rule);
    if (!prompt.ok()) {
      state.SkipWithError(prompt.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(vantle::nuvel_session_inputs(*held, *prompt).data());
  }
}
BENCHMARK(OwnWorkAlone)->Unit(benchmark::kMillisecond);

// The yardstick: the session alone, its inputs (the run's own tensors for the same prompt) made
// before the loop.
void SessionRunAlone(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  auto held = f.model->lock();
  vantle::NuvelModel& model = *held;
  const vantle::NuvelPrompt prompt = vantle::nuvel_prompt(model.tokenizer, f.page, f.rule).value();
  if (!vantle::nuvel_read_embeddings(model, prompt).ok()) {
    state.SkipWithError("the embedding rows cannot be read");
    return;
  }
  const std::vector<onnx::Input> inputs = vantle::nuvel_session_inputs(model, prompt);
  for (auto _ : state) {
    base::Result<std::vector<onnx::Output>> out = model.session.run(inputs, {"logits"});
    if (!out.ok()) {
      state.SkipWithError(out.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(out->data());
  }
}
BENCHMARK(SessionRunAlone)->Unit(benchmark::kMillisecond);

}  // namespace
