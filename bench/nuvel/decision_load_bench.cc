// The load of a decision model whose files total 2 GiB (the self-made test model with its
// embedding table padded), against `sha256sum` over the same four files in the same run (the
// yardstick; both from the page cache, warmed while the files are made). A load verifies every
// file before it opens anything, so its time is about the hashing's; the counter projected_10GB_s
// scales it to a 10 GB model, since a load counts as busy for the worker's 60-second rule.
// The files live under $TMPDIR (or /tmp) and are removed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/crypto/sha256.h"
#include "base/files.h"
#include "base/onnx/testing/test_runtime.h"
#include "base/path.h"
#include "vantle/nuvel/decision_model.h"

namespace {

using namespace selk;

constexpr uint64_t kTotalBytes = 2ull << 30;

struct Model {
  std::string root;
  vantle::NuvelLoaderOptions options;
  uint64_t bytes = 0;
  std::string error;

  ~Model() {
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
};

Model& model() {
  static Model m;
  static const bool made = [] {
    const char* tmp = std::getenv("TMPDIR");
    m.root = std::string(tmp ? tmp : "/tmp") + "/selk-decision-load-bench";
    std::filesystem::remove_all(m.root);
    vantle::NuvelCatalogEntry e;
    e.id = "decision";
    e.revision = "r";
    e.size_label = "T";
    e.embedding_width = 1024;
    uint64_t small = 0;
    std::vector<std::string> contents(4);
    for (size_t k = 0; k < 4; ++k) {
      base::Result<std::string> bytes = base::read_file(
          base::onnx::testing::test_model("decision/" + std::string(vantle::kNuvelFileNames[k])), 64u << 20);
      if (!bytes.ok()) {
        m.error = bytes.error().message();
        return false;
      }
      contents[k] = std::move(*bytes);
      if (k != 3) small += contents[k].size();
    }
    for (size_t k = 0; k < 4; ++k) {
      const std::string name(vantle::kNuvelFileNames[k]);
      const std::string path = base::join_path(m.root, "decision/" + name);
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      std::ofstream out(path, std::ios::binary);
      base::Sha256 hash;
      out.write(contents[k].data(), static_cast<std::streamsize>(contents[k].size()));
      hash.update(contents[k]);
      uint64_t size = contents[k].size();
      if (k == 3) {
        // Rows past the test model's own are never read; they only make the table as large as a
        // real model's.
        const std::string block(1 << 20, '\x11');
        while (size < kTotalBytes - small) {
          const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), kTotalBytes - small - size));
          out.write(block.data(), static_cast<std::streamsize>(n));
          hash.update(std::string_view(block.data(), n));
          size += n;
        }
      }
      e.files[k] = {name, base::hex_lower(hash.finish()), size};
      m.bytes += size;
    }
    m.options.catalog.entries.push_back(e);
    m.options.runtime_path = base::onnx::testing::runtime_path();
    return true;
  }();
  (void)made;
  return m;
}

void Load(benchmark::State& state) {
  Model& m = model();
  if (!m.error.empty()) {
    state.SkipWithError(m.error.c_str());
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    vantle::NuvelLoader loader(m.options);  // a fresh loader: nothing cached, every file verified
    base::Result<vantle::NuvelModelRef> loaded = loader.load(m.root, "decision");
    if (!loaded.ok()) {
      state.SkipWithError(loaded.error().message().c_str());
      return;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.bytes));
  const double per_load = seconds / static_cast<double>(state.iterations());
  state.counters["projected_10GB_s"] = per_load * 10e9 / static_cast<double>(m.bytes);
}
BENCHMARK(Load)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void Sha256sum(benchmark::State& state) {
  Model& m = model();
  std::string command = "sha256sum";
  for (std::string_view name : vantle::kNuvelFileNames)
    command += " " + base::join_path(m.root, "decision/" + std::string(name));
  for (auto _ : state) {
    if (std::system((command + " > /dev/null 2>&1").c_str()) != 0) state.SkipWithError("sha256sum failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.bytes));
}
BENCHMARK(Sha256sum)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
