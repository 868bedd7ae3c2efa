// Opening a signed domain database of 1,000,000 domains (mapping, Ed25519 verification over the
// whole file, header and path rows) and its first lookup; the resident memory that the open
// database adds, which should stay near the file's size since the file is mapped, not copied.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "base/files.h"
#include "base/testing/temp_dir.h"
#include "domaindb/db_writer.h"
#include "domaindb/domain_db.h"
#include "domaindb/tool/ed25519_signer.h"

namespace {

using namespace selk::domaindb;

constexpr size_t kDomains = 1'000'000;

std::string word(std::mt19937_64& rng) {
  static const char* const kParts[] = {"ba", "ke", "lo", "mi", "nu",   "ra",   "so",  "ti",
                                       "ve", "zo", "st", "ch", "an",   "er",   "in",  "on",
                                       "us", "ly", "ex", "or", "deal", "shop", "tube"};
  std::string w;
  const int n = 2 + int(rng() % 4);
  for (int i = 0; i < n; ++i) w += kParts[rng() % std::size(kParts)];
  return w;
}

const Ed25519Signer& signer() {
  static const Ed25519Signer s = *Ed25519Signer::from_seed(std::vector<uint8_t>(32, 0x42));
  return s;
}

struct Fixture {
  selk::base::testing::TempDir dir;
  std::string path = dir.file("selk-domains.sdb");
  std::string probe;
  size_t file_bytes = 0;

  Fixture() {
    static const char* const kSuffixes[] = {"com", "com",   "com", "net", "org",
                                            "de",  "co.uk", "ru",  "io",  "xyz"};
    std::mt19937_64 rng(1221);
    DbBuilder builder;
    while (builder.domain_count() < kDomains) {
      for (size_t i = 0; i < kDomains / 10; ++i) {
        std::string host =
            word(rng) + (rng() % 3 ? word(rng) : "") + "." + kSuffixes[rng() % std::size(kSuffixes)];
        if (rng() % 7 == 0) host = "m." + host;
        if (probe.empty()) probe = "https://www." + host + "/watch?v=1";
        (void)builder.add_domain(host, CategoryMask{1} << (rng() % 4 == 0 ? rng() % 22 : 0));
      }
    }
    for (int i = 0; i < 1000; ++i) (void)builder.add_path_row(word(rng) + ".com", "/" + word(rng), 1);
    std::vector<uint8_t> image = *builder.build(DbMeta{"2026-12-21T00:00:00Z", "bench", {}});
    append_signature_trailer(image, *signer().sign(image));
    file_bytes = image.size();
    if (!selk::base::write_file_atomically(path, std::string(image.begin(), image.end())).ok()) std::abort();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

selk::base::Ed25519PublicKey pinned() {
  return *selk::base::Ed25519PublicKey::from_bytes(signer().public_key());
}

size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * size_t(sysconf(_SC_PAGESIZE));
}

void BM_OpenSignedAndFirstLookup(benchmark::State& state) {
  Fixture& f = fixture();
  const auto key = pinned();
  for (auto _ : state) {
    auto db = DomainDb::open(f.path, key);
    if (!db.ok()) {
      state.SkipWithError(db.error().message().c_str());
      return;
    }
    auto match = (*db)->lookup(f.probe);
    benchmark::DoNotOptimize(match);
  }
  state.counters["file_MB"] = double(f.file_bytes) / 1e6;
}
BENCHMARK(BM_OpenSignedAndFirstLookup)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ResidentGrowthOfOpenDatabase(benchmark::State& state) {
  Fixture& f = fixture();
  const auto key = pinned();
  double growth = 0;
  for (auto _ : state) {
    const size_t before = resident_bytes();
    auto db = DomainDb::open(f.path, key);
    if (!db.ok()) {
      state.SkipWithError(db.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize((*db)->lookup(f.probe));
    growth = double(resident_bytes()) - double(before);
  }
  state.counters["file_MB"] = double(f.file_bytes) / 1e6;
  state.counters["rss_growth_MB"] = growth / 1e6;
}
BENCHMARK(BM_ResidentGrowthOfOpenDatabase)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Lookup(benchmark::State& state) {
  Fixture& f = fixture();
  auto db = DomainDb::open(f.path, pinned());
  for (auto _ : state) benchmark::DoNotOptimize((*db)->lookup(f.probe));
}
BENCHMARK(BM_Lookup);

}  // namespace
