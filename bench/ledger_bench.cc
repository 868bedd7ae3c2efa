// Throughput of the ledger on 100,000 realistic entries: one episode entry for every two verdict
// entries, as the engine writes them (rule and judge verdicts with their signals, episodes with their
// last verdict inside). Items are entries: `append` builds the chain from empty, `verify_chain`
// checks all of it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ledger.h"
#include "engine/serialization.h"

namespace {

using namespace selk::engine;

constexpr int kEntries = 100000;

std::vector<LedgerPayload> realistic_payloads() {
  static const char* kReasons[] = {
      "Blocked by Pact rule: No gambling sites during work hours",
      "The video is unrelated to the report you said you would finish this morning.",
      "Allowed by Pact allow rule r2",
      "Nothing new.",
      "Holding the current level (42s left).",
  };
  static const char* kApps[] = {"firefox.exe", "chrome.exe", "Code.exe", "slack.exe"};
  std::vector<LedgerPayload> out;
  out.reserve(kEntries);
  int64_t t = 1'700'000'000'000;
  for (int i = 0; out.size() < static_cast<size_t>(kEntries); ++i) {
    Verdict v;
    v.verdict_id = "v-" + std::to_string(i);
    v.timestamp = t + i * 4000;
    v.action = static_cast<JudgeAction>(i % 5);
    v.reason = kReasons[i % 5];
    if (i % 3 == 0) v.note = "Entertainment video during a work block.";
    v.signals_used = {"pact:r" + std::to_string(i % 4), "judge:decider:" + std::to_string(i % 3) + "frames"};
    v.ai_invoked = i % 2 == 0;
    v.ai_tier = static_cast<uint8_t>(i % 3);
    if (i % 50 == 0) v.override = Override{v.timestamp, 38.0};
    std::string episode_id = "ep-" + std::to_string(i / 2);
    out.push_back(VerdictPayload{verdict_to_value(v), episode_id, static_cast<uint8_t>(i % 4)});
    if (i % 2 == 1 && out.size() < static_cast<size_t>(kEntries)) {
      Episode e;
      e.episode_id = episode_id;
      e.start_time = v.timestamp - 8000;
      e.end_time = v.timestamp;
      e.duration_ms = 8000;
      e.app = kApps[i % 4];
      e.title = "Quarterly report \u2014 draft " + std::to_string(i % 17) + " - Mozilla Firefox";
      e.verdict = v;
      e.rung = static_cast<uint8_t>(i % 4);
      out.push_back(EpisodePayload{episode_to_value(e)});
    }
  }
  return out;
}

void BM_LedgerAppend(benchmark::State& state) {
  const std::vector<LedgerPayload> payloads = realistic_payloads();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<LedgerPayload> copy = payloads;
    Ledger ledger;
    state.ResumeTiming();
    for (LedgerPayload& p : copy) ledger.append(std::move(p));
    benchmark::DoNotOptimize(ledger.size());
    state.PauseTiming();
    copy.clear();
    ledger = Ledger();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_LedgerAppend)->Unit(benchmark::kMillisecond);

void BM_LedgerVerifyChain(benchmark::State& state) {
  Ledger ledger;
  for (LedgerPayload& p : realistic_payloads()) ledger.append(std::move(p));
  size_t bytes = ledger.export_jsonl().size();
  const std::vector<LedgerEntry> entries = ledger.entries();
  for (auto _ : state) {
    ChainVerification v = verify_chain(entries);
    if (!v.valid) state.SkipWithError("the chain does not verify");
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.counters["export_bytes_per_entry"] = static_cast<double>(bytes) / kEntries;
}
BENCHMARK(BM_LedgerVerifyChain)->Unit(benchmark::kMillisecond);

void BM_LedgerReadJsonl(benchmark::State& state) {
  Ledger ledger;
  for (LedgerPayload& p : realistic_payloads()) ledger.append(std::move(p));
  const std::string text = ledger.export_jsonl();
  for (auto _ : state) {
    auto read = read_jsonl(text);
    if (!read.ok()) state.SkipWithError("the export does not read back");
    benchmark::DoNotOptimize(read);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LedgerReadJsonl)->Unit(benchmark::kMillisecond);

}  // namespace
