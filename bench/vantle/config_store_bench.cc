// The monitor loop asks the settings store for a copy up to four times a second; after the first
// load that copy comes from the cache without touching the file.
#include <benchmark/benchmark.h>

#include "base/crypto/key_file_protection.h"
#include "base/testing/temp_dir.h"
#include "vantle/store/vantle_config_store.h"

namespace {

using selk::vantle::VantleConfig;

VantleConfig busy_record() {
  VantleConfig c;
  c.intention = std::string(400, 'i');
  c.decider.api_key = "decider-key";
  c.sites.block_domains.assign(200, "blocked.example");
  c.protection.dns.block_domains.assign(200, "dns-blocked.example");
  c.seat = selk::vantle::SeatConfig{"https://h.example", "seat", "token", "Home"};
  return c;
}

void BM_CachedLoad(benchmark::State& state) {
  selk::base::testing::TempDir dir;
  selk::base::KeyFileProtection protection(dir.file("user-data.key"));
  selk::vantle::VantleConfigStore store(dir.file("vantle.json"), protection);
  if (!store.save(busy_record()).ok()) state.SkipWithError("save failed");
  for (auto _ : state) benchmark::DoNotOptimize(store.load());
}
BENCHMARK(BM_CachedLoad);

void BM_Save(benchmark::State& state) {
  selk::base::testing::TempDir dir;
  selk::base::KeyFileProtection protection(dir.file("user-data.key"));
  selk::vantle::VantleConfigStore store(dir.file("vantle.json"), protection);
  VantleConfig c = busy_record();
  for (auto _ : state) {
    if (!store.save(c).ok()) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

}  // namespace
