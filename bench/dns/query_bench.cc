// The loopback resolver's work for one query without the network: `handle_dns_query` for blocked
// names (answered locally) and `decide_dns_verdict` for names the database does not hold, with a
// 1,000,000-domain database in memory. The whole-server figures, against Unbound, come from
// bench/dns/run.sh.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "domaindb/db_writer.h"
#include "guardian/common/dns/query.h"

namespace {

namespace dns = selk::guardian::dns;
namespace domaindb = selk::domaindb;

constexpr size_t kDomains = 1'000'000;

std::string random_name(std::mt19937_64& rng) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static const char* const kEndings[] = {"com", "net", "org", "info",  "xyz",
                                         "top", "ru",  "de",  "co.uk", "io"};
  std::string name;
  size_t length = 5 + rng() % 10;
  for (size_t i = 0; i < length; ++i) name += kAlphabet[rng() % (sizeof kAlphabet - 1)];
  return name + "." + kEndings[rng() % std::size(kEndings)];
}

struct Fixture {
  dns::ResolverShared shared;
  std::vector<std::string> held;
  std::vector<std::string> unknown;

  Fixture() {
    std::mt19937_64 rng(7);
    domaindb::DbBuilder builder;
    for (size_t i = 0; i < kDomains; ++i) {
      std::string name = random_name(rng);
      if (builder.add_domain(name, domaindb::Category(domaindb::Category::kAdult).bit()).ok() &&
          held.size() < 4096) {
        held.push_back(name);
      }
    }
    for (int i = 0; i < 4096; ++i) unknown.push_back("www." + random_name(rng) + ".example");
    auto image = builder.build({});
    auto db = domaindb::DomainDb::from_bytes(domaindb::SharedBytes::of(std::move(*image)), std::nullopt);
    dns::ResolverFilter filter;
    filter.enabled = true;
    filter.safe_search = true;
    filter.block_encrypted_dns = true;
    filter.rules.block_mask = domaindb::Category(domaindb::Category::kAdult).bit();
    filter.database = *db;
    shared = dns::new_resolver_state(std::move(filter), {});
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_HandleBlockedQuery(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<dns::Bytes> queries;
  for (size_t i = 0; i < f.held.size(); ++i)
    queries.push_back(dns::build_dns_query(uint16_t(i), f.held[i], dns::kTypeA));
  size_t i = 0;
  for (auto _ : state) {
    auto answer = dns::handle_dns_query(f.shared, queries[i++ % queries.size()]);
    benchmark::DoNotOptimize(answer);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandleBlockedQuery);

void BM_DecideUnknownName(benchmark::State& state) {
  Fixture& f = fixture();
  size_t i = 0;
  for (auto _ : state) {
    auto verdict = f.shared.filter->read([&](const dns::ResolverFilter& filter) {
      return dns::decide_dns_verdict(filter, f.unknown[i++ % f.unknown.size()]);
    });
    benchmark::DoNotOptimize(verdict);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecideUnknownName);

}  // namespace
