// Resident memory of the ledger per entry, for 100,000 entries as the engine writes them (two
// verdicts with their reasons and signals for every closed episode, which carries its last verdict),
// in the ledger's packed form and, as the anchor in the same run, in the layout of one whole
// LedgerEntry per entry (two hex hash texts and the payload's JSON tree). Each layout is built in a
// child process of its own, so that neither reuses the other's freed memory; the child reads its
// resident set from /proc/self/statm before and after the appends. Counters:
// `resident_bytes_per_entry` per layout and, on the packed one, `ratio_to_whole_entries`.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/ledger.h"
#include "engine/serialization.h"

namespace {

using namespace selk::engine;

constexpr size_t kEntries = 100000;

// The i-th typical entry: verdicts and episodes as in the ledger's throughput benchmark.
LedgerPayload typical_payload(size_t n) {
  static const char* kReasons[] = {
      "Blocked by Pact rule: No gambling sites during work hours",
      "The video is unrelated to the report you said you would finish this morning.",
      "Allowed by Pact allow rule r2",
      "Nothing new.",
      "Holding the current level (42s left).",
  };
  static const char* kApps[] = {"firefox.exe", "chrome.exe", "Code.exe", "slack.exe"};
  const size_t i = n / 3 * 2 + (n % 3 == 0 ? 0 : 1);  // verdict, verdict, episode, ...
  Verdict v;
  v.verdict_id = "v-" + std::to_string(i);
  v.timestamp = 1'700'000'000'000 + static_cast<int64_t>(i) * 4000;
  v.action = static_cast<JudgeAction>(i % 5);
  v.reason = kReasons[i % 5];
  if (i % 3 == 0) v.note = "Entertainment video during a work block.";
  v.signals_used = {"pact:r" + std::to_string(i % 4), "judge:decider:" + std::to_string(i % 3) + "frames"};
  v.ai_invoked = i % 2 == 0;
  v.ai_tier = static_cast<uint8_t>(i % 3);
  if (i % 50 == 0) v.override = Override{v.timestamp, 38.0};
  const std::string episode_id = "ep-" + std::to_string(i / 2);
  if (n % 3 != 2) return VerdictPayload{verdict_to_value(v), episode_id, static_cast<uint8_t>(i % 4)};
  Episode e;
  e.episode_id = episode_id;
  e.start_time = v.timestamp - 8000;
  e.end_time = v.timestamp;
  e.duration_ms = 8000;
  e.app = kApps[i % 4];
  e.title = "Quarterly report \u2014 draft " + std::to_string(i % 17) + " - Mozilla Firefox";
  e.verdict = v;
  e.rung = static_cast<uint8_t>(i % 4);
  return EpisodePayload{episode_to_value(e)};
}

long resident_bytes() {
  long size = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  const int read = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  return read == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

// Runs `fill` in a child process and gives the growth of its resident set while what it built is
// still alive (`fill` calls `measure` before it lets go), or -1.
template <typename Fill>
double resident_growth(Fill fill) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    close(fds[0]);
    const long before = resident_bytes();
    long after = -1;
    fill([&] { after = resident_bytes(); });
    const double growth = before < 0 || after < 0 ? -1.0 : static_cast<double>(after - before);
    const bool written = write(fds[1], &growth, sizeof growth) == static_cast<ssize_t>(sizeof growth);
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  double growth = -1;
  if (read(fds[0], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth)) growth = -1;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return growth;
}

// One whole entry per entry, appended as the ledger once did.
template <typename Measure>
void fill_whole_entries(Measure measure) {
  std::vector<LedgerEntry> entries;
  for (size_t n = 0; n < kEntries; ++n) {
    LedgerEntry entry;
    entry.seq = n;
    entry.prev_hash = n == 0 ? std::string(kGenesisHash) : entries.back().hash;
    entry.payload = typical_payload(n);
    entry.hash = compute_entry_hash(entry.seq, entry.prev_hash, entry.payload);
    entries.push_back(std::move(entry));
  }
  benchmark::DoNotOptimize(entries.data());
  measure();
}

template <typename Measure>
void fill_ledger(Measure measure) {
  Ledger ledger;
  for (size_t n = 0; n < kEntries; ++n) ledger.append(typical_payload(n));
  benchmark::DoNotOptimize(ledger.size());
  measure();
}

void BM_LedgerResident(benchmark::State& state) {
  const bool packed = state.range(0) == 1;
  double whole = 0, growth = 0;
  for (auto _ : state) {
    auto whole_entries = [](auto measure) { fill_whole_entries(measure); };
    auto ledger = [](auto measure) { fill_ledger(measure); };
    if (packed) whole = resident_growth(whole_entries);
    growth = packed ? resident_growth(ledger) : resident_growth(whole_entries);
  }
  if (growth < 0 || (packed && whole <= 0)) state.SkipWithError("could not read the resident set");
  state.SetLabel(packed ? "packed ledger" : "whole entries (anchor)");
  state.counters["resident_bytes_per_entry"] = growth / kEntries;
  if (packed) state.counters["ratio_to_whole_entries"] = growth / whole;
}
BENCHMARK(BM_LedgerResident)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
