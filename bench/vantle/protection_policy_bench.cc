// Judging an unchanged household policy with long block lists, as apply_protection and every
// settings proposal do under the guardian's state lock: is_loosening on a policy of N block
// domains (the same names in another order) against the floor of that work, a plain set
// difference of the two lists (a hash set of the proposed names, then one look-up per current
// name), in the same run. Items are names judged.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vantle/config/protection_policy.h"

namespace {

using selk::vantle::ProtectionPolicy;

std::vector<std::string> names(size_t n) {
  std::vector<std::string> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i)
    out.push_back("blocked-" + std::to_string(i * 7919 % 1000003) + ".example.com");
  return out;
}

// The current policy and the same one proposed again, its list shuffled.
std::pair<ProtectionPolicy, ProtectionPolicy> unchanged(size_t n) {
  ProtectionPolicy current;
  current.dns.block_domains = names(n);
  ProtectionPolicy proposed = current;
  std::mt19937 shuffle(7);
  std::shuffle(proposed.dns.block_domains.begin(), proposed.dns.block_domains.end(), shuffle);
  return {current, proposed};
}

void BM_IsLoosening(benchmark::State& state) {
  const auto [current, proposed] = unchanged(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    bool loosens = ProtectionPolicy::is_loosening(current, proposed);
    benchmark::DoNotOptimize(loosens);
    if (loosens) state.SkipWithError("an unchanged policy was judged a loosening");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SetDifference(benchmark::State& state) {
  const auto [current, proposed] = unchanged(static_cast<size_t>(state.range(0)));
  const std::vector<std::string>& now = current.dns.block_domains;
  const std::vector<std::string>& next = proposed.dns.block_domains;
  for (auto _ : state) {
    const std::unordered_set<std::string_view> kept(next.begin(), next.end());
    size_t missing = 0;
    for (const std::string& name : now) missing += !kept.contains(name);
    benchmark::DoNotOptimize(missing);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SetDifference)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsLoosening)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMillisecond);

}  // namespace
