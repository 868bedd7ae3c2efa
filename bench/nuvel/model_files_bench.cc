// The model files at scale, each against a yardstick run in the same process:
// - VerifyFile: verify_nuvel_file over a 2 GiB file, and Sha256sum: `sha256sum` over the same file
//   (both from the page cache: a first pass warms it);
// - Install: installing a model whose largest file is 1 GiB from the loopback fake hub, and
//   CurlAndSha256sum: `curl -o` of that file from the same hub plus `sha256sum` of the copy. The
//   install reports the growth of resident memory during it (rss_growth_MiB).
// The files live under $TMPDIR (or /tmp) and are removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/crypto/sha256.h"
#include "base/files.h"
#include "base/path.h"
#include "vantle/nuvel/model_files.h"
#include "vantle/nuvel/testing/fake_hub.h"

namespace {

using namespace selk;

constexpr uint64_t kVerifyBytes = 2ull << 30;
constexpr uint64_t kInstallBytes = 1ull << 30;

std::string work_dir() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string d = std::string(tmp ? tmp : "/tmp") + "/selk-model-files-bench";
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Writes `size` pseudo-random bytes to `path` and gives their SHA-256.
std::string make_file(const std::string& path, uint64_t size) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  uint64_t s = 0x9e3779b97f4a7c15ULL;
  base::Sha256 hash;
  for (uint64_t done = 0; done < size; done += block.size()) {
    for (size_t k = 0; k < block.size(); k += 8) {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      std::memcpy(block.data() + k, &s, 8);
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
    out.write(block.data(), static_cast<std::streamsize>(n));
    hash.update(std::string_view(block.data(), n));
  }
  return base::hex_lower(hash.finish());
}

int run(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()); }

const vantle::NuvelModelFile& verify_file() {
  static const vantle::NuvelModelFile file = [] {
    const std::string path = work_dir() + "/big.bin";
    return vantle::NuvelModelFile{"big.bin", make_file(path, kVerifyBytes), kVerifyBytes};
  }();
  return file;
}

void VerifyFile(benchmark::State& state) {
  const vantle::NuvelModelFile& file = verify_file();
  const std::string path = work_dir() + "/big.bin";
  (void)vantle::verify_nuvel_file(file, path);  // warms the page cache
  for (auto _ : state) {
    base::Status s = vantle::verify_nuvel_file(file, path);
    if (!s.ok()) state.SkipWithError(s.error().message().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kVerifyBytes));
}
BENCHMARK(VerifyFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void Sha256sum(benchmark::State& state) {
  verify_file();
  const std::string path = work_dir() + "/big.bin";
  for (auto _ : state) {
    if (run("sha256sum " + path) != 0) state.SkipWithError("sha256sum failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kVerifyBytes));
}
BENCHMARK(Sha256sum)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A model of three tiny files and one of 1 GiB on a fake hub.
struct Hub {
  vantle::NuvelCatalog catalog;
  std::unique_ptr<base::http::LoopbackHttpServer> server;
  std::string big_url;
};

Hub& hub() {
  static Hub h = [] {
    Hub out;
    const std::string folder = work_dir() + "/hub";
    vantle::NuvelCatalogEntry e;
    e.id = "bench";
    e.revision = "r";
    e.size_label = "B";
    for (size_t k = 0; k < 4; ++k) {
      const std::string name(vantle::kNuvelFileNames[k]);
      std::string path = folder;
      path += "/org/Nuvel-Decision-1.5-B-ONNX/resolve/r/";
      if (k > 0) path += "onnx/";
      path += name;
      const uint64_t size = k == 3 ? kInstallBytes : 4096;
      e.files[k] = {name, make_file(path, size), size};
    }
    auto server = vantle::testing::start_fake_hub(folder);
    if (!server.ok()) std::abort();
    out.server = std::move(*server);
    out.catalog.hub_base = out.server->url("/org");
    out.catalog.entries = {e};
    out.big_url = vantle::nuvel_download_address(out.catalog, e, e.files[3]);
    return out;
  }();
  return h;
}

uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

void Install(benchmark::State& state) {
  Hub& h = hub();
  double growth_mib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string root = work_dir() + "/root";
    std::filesystem::remove_all(root);
    const uint64_t before = resident_bytes();
    uint64_t peak = before;
    state.ResumeTiming();
    base::Status s = vantle::install_nuvel_model(
        h.catalog.entries[0], root, [&](uint64_t, uint64_t) { peak = std::max(peak, resident_bytes()); },
        h.catalog, {.allow_loopback_http = true});
    if (!s.ok()) state.SkipWithError(s.error().message().c_str());
    growth_mib = std::max(growth_mib, static_cast<double>(peak - before) / (1 << 20));
  }
  state.counters["rss_growth_MiB"] = growth_mib;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInstallBytes));
}
BENCHMARK(Install)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void CurlAndSha256sum(benchmark::State& state) {
  Hub& h = hub();
  const std::string copy = work_dir() + "/curl-copy";
  for (auto _ : state) {
    if (run("curl -s -o " + copy + " " + h.big_url + " && sha256sum " + copy) != 0)
      state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInstallBytes));
}
BENCHMARK(CurlAndSha256sum)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
