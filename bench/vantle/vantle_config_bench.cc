// The monitor loop takes a copy of the settings on every pass (up to four a second); a copy must
// stay a matter of microseconds even for a full record with long site lists.
#include <benchmark/benchmark.h>

#include <string>

#include "vantle/config/vantle_config.h"

namespace {

using selk::vantle::VantleConfig;

VantleConfig full_record(int list_entries) {
  VantleConfig c;
  c.intention = std::string(2000, 'x');
  c.llm = selk::inference::ByokConfig{};
  c.llm->provider = "openai";
  c.llm->model = "gpt-4o-mini";
  c.llm->api_key = std::string(64, 'k');
  c.password = selk::vantle::PasswordRecord{std::string(24, 's'), std::string(44, 'h')};
  c.seat = selk::vantle::SeatConfig{"https://backend.example", "seat-1", std::string(64, 't'), "Home"};
  c.cloud_policy = selk::vantle::CloudPolicyMeta{};
  for (int i = 0; i < list_entries; ++i) {
    c.sites.block_domains.push_back("blocked-" + std::to_string(i) + ".example.com");
    c.protection.dns.block_domains.push_back("dns-blocked-" + std::to_string(i) + ".example.com");
  }
  return c;
}

void BM_CopyDefaultConfig(benchmark::State& state) {
  VantleConfig c;
  for (auto _ : state) {
    VantleConfig copy = c;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyDefaultConfig);

void BM_CopyFullConfig(benchmark::State& state) {
  VantleConfig c = full_record(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    VantleConfig copy = c;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyFullConfig)->Arg(10)->Arg(200);

}  // namespace
