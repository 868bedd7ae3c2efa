// The finite-state map on 1,000,000 synthetic domain names in their stored key form (labels
// reversed): build time, bytes per key, exact lookups and the longest-match walk over a host's
// parent domains.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "domaindb/fst_map.h"
#include "domaindb/fst_writer.h"
#include "domaindb/host.h"

namespace {

using selk::domaindb::FstEntry;
using selk::domaindb::FstMap;

constexpr size_t kKeys = 1'000'000;

std::string word(std::mt19937_64& rng) {
  static const char* const kOnsets[] = {"b",  "c",  "d",  "f",  "g",  "h",  "j",  "k", "l",
                                        "m",  "n",  "p",  "r",  "s",  "t",  "v",  "w", "z",
                                        "st", "tr", "pl", "ch", "sh", "br", "gr", ""};
  static const char* const kVowels[] = {"a", "e", "i", "o", "u", "y", "ea", "oo", "ai", "ie"};
  static const char* const kCodas[] = {"", "", "", "n", "r", "s", "t", "x", "ck", "ng"};
  std::string w;
  const int syllables = 1 + int(rng() % 4);
  for (int i = 0; i < syllables; ++i) {
    w += kOnsets[rng() % std::size(kOnsets)];
    w += kVowels[rng() % std::size(kVowels)];
    w += kCodas[rng() % std::size(kCodas)];
  }
  return w;
}

// Category values: `skewed` draws them as aggregated blocklists hold them (most hosts adult, then
// ads, gambling and piracy, a few of everything else); otherwise a quarter are adult and the rest
// spread evenly over all 22 bits, which makes wider outputs.
uint64_t category_value(std::mt19937_64& rng, bool skewed) {
  const uint64_t r = rng();
  uint64_t mask;
  if (skewed) {
    const uint64_t p = r % 100;
    mask = uint64_t{1} << (p < 70 ? 0 : p < 80 ? 8 : p < 85 ? 2 : p < 88 ? 9 : (r >> 8) % 22);
  } else {
    mask = uint64_t{1} << (r % 4 == 0 ? 0 : (r >> 8) % 22);
  }
  if (r % 10 == 1) mask |= uint64_t{1} << ((r >> 16) % 22);
  return mask;
}

// Hosts shaped like a blocklist's: a registrable name made of words of a fixed vocabulary (as real
// names are made of dictionary words: "bestdeals", "city-hotel24"), under a weighted choice of
// public suffixes, some with a subdomain.
std::vector<FstEntry> synthetic_domains(bool skewed) {
  static const char* const kSuffixes[] = {"com", "com", "com", "com",   "com", "com",    "com",    "com",
                                          "net", "org", "de",  "co.uk", "ru",  "com.br", "info",   "fr",
                                          "it",  "nl",  "pl",  "jp",    "io",  "xyz",    "com.au", "in",
                                          "es",  "ca",  "tv",  "me",    "cc",  "biz"};
  static const char* const kSubs[] = {"m", "cdn", "mail", "blog", "shop", "img", "static", "api", "en", "de"};
  std::mt19937_64 rng(20261221);
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 3000; ++i) vocabulary.push_back(word(rng));
  auto pick = [&] { return vocabulary[rng() % vocabulary.size()]; };
  std::vector<std::string> keys;
  keys.reserve(kKeys + kKeys / 8);
  while (keys.size() < kKeys + kKeys / 10) {
    std::string name = pick();
    const uint64_t shape = rng() % 10;
    if (shape < 7) name += pick();
    if (shape == 7) name += pick() + pick();
    if (shape == 8) name += "-" + pick();
    if (rng() % 8 == 0) name += std::to_string(rng() % 100);
    std::string host = name + "." + kSuffixes[rng() % std::size(kSuffixes)];
    if (rng() % 7 == 0) host = (rng() % 2 ? kSubs[rng() % std::size(kSubs)] : pick()) + ("." + host);
    keys.push_back(selk::domaindb::reverse_labels(host));
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  // Keep an evenly spread 1,000,000 of them.
  std::vector<FstEntry> entries;
  entries.reserve(kKeys);
  for (size_t i = 0; i < kKeys; ++i) {
    std::string& k = keys[i * keys.size() / kKeys];
    entries.push_back({std::move(k), category_value(rng, skewed)});
  }
  return entries;
}

const std::vector<FstEntry>& domains(bool skewed = false) {
  static const std::vector<FstEntry> even = synthetic_domains(false);
  if (!skewed) return even;
  static const std::vector<FstEntry> real = synthetic_domains(true);
  return real;
}

const std::vector<uint8_t>& section() {
  static const std::vector<uint8_t> bytes = [] {
    auto built = selk::domaindb::build_fst_map(domains());
    if (!built.ok()) std::abort();
    return std::move(*built);
  }();
  return bytes;
}

const FstMap& map() {
  static const FstMap m = [] {
    auto opened = selk::domaindb::open_map_section(section());
    if (!opened.ok()) std::abort();
    return *opened;
  }();
  return m;
}

// Lookup keys in a random order, so that the walk does not stay in the cache of one region.
std::vector<std::string> sample(bool subdomain) {
  std::mt19937_64 rng(7);
  std::vector<std::string> out;
  for (int i = 0; i < 4096; ++i) {
    std::string key = domains()[rng() % domains().size()].key;
    if (subdomain) key += ".media.www";  // a host two labels below a stored domain
    out.push_back(std::move(key));
  }
  return out;
}

// Argument 0: categories spread evenly; 1: skewed as in real lists.
void BM_FstBuild(benchmark::State& state) {
  const auto& entries = domains(state.range(0) == 1);
  size_t bytes = 0;
  for (auto _ : state) {
    auto built = selk::domaindb::build_fst_map(entries);
    bytes = built->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["keys"] = double(entries.size());
  state.counters["bytes_per_key"] = double(bytes) / double(entries.size());
  state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_FstBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FstGetHit(benchmark::State& state) {
  const FstMap& m = map();
  const auto keys = sample(false);
  size_t i = 0;
  for (auto _ : state) {
    auto v = m.get(keys[i++ & 4095]);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_FstGetHit);

// The database's walk: one pass over the key form, remembering the value at every final state at a
// label boundary, so the most specific stored parent is found.
void BM_FstParentWalk(benchmark::State& state) {
  const FstMap& m = map();
  const auto keys = sample(true);
  size_t i = 0, found = 0;
  for (auto _ : state) {
    auto hit = m.longest_label_match(keys[i++ & 4095]);
    found += hit.has_value();
    benchmark::DoNotOptimize(hit);
  }
  if (found != size_t(state.iterations())) state.SkipWithError("a stored parent was not found");
}
BENCHMARK(BM_FstParentWalk);

// The same with the host given in normal label order, its key form built first.
void BM_FstParentWalkFromHost(benchmark::State& state) {
  const FstMap& m = map();
  std::vector<std::string> hosts;
  for (const std::string& k : sample(true)) hosts.push_back(selk::domaindb::reverse_labels(k));
  size_t i = 0;
  for (auto _ : state) {
    auto hit = m.longest_label_match(selk::domaindb::reverse_labels(hosts[i++ & 4095]));
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_FstParentWalkFromHost);

}  // namespace
