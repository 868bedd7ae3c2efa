// Throughput of UTF-8 validation and full lower-casing on screen-text-like inputs of about 64 KiB:
// the monitor loop lower-cases and checks every text it reads, on every tick.
#include <benchmark/benchmark.h>

#include <string>

#include "base/unicode.h"
#include "base/utf8.h"

namespace {

const char* const kSamples[] = {
    // ascii
    "The quick brown fox jumps over the lazy dog while Reading Settings and Checking Mail. ",
    // latin: mostly ASCII with accented letters
    "Größere Straße, élève déçu, año pequeño, Ærø Ørsted, Łódź, Český Krumlov. ",
    // greek and cyrillic: two-byte letters with sigma contexts
    "ΟΔΥΣΣΕΥΣ και ΠΗΝΕΛΟΠΗ ΣΤΗΝ ΙΘΑΚΗ. Москва и Санкт-Петербург, ЗДРАВСТВУЙТЕ. ",
    // cjk: three-byte characters without case
    "東京都の天気は晴れです。中文文本处理和显示。한국어 텍스트도 있습니다. ",
};

std::string sample(int which) {
  std::string text;
  while (text.size() < 64 * 1024) text += kSamples[which];
  return text;
}

void label(benchmark::State& state) {
  static const char* const kNames[] = {"ascii", "latin", "greek_cyrillic", "cjk"};
  state.SetLabel(kNames[state.range(0)]);
}

// Runs `fn` over the sample that the benchmark's argument names, counting its bytes.
template <typename Fn>
void over_sample(benchmark::State& state, Fn fn) {
  const std::string text = sample(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(fn(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  label(state);
}

void BM_ToLower(benchmark::State& state) {
  over_sample(state, [](const std::string& text) { return selk::base::to_lower(text); });
}
BENCHMARK(BM_ToLower)->DenseRange(0, 3);

void BM_ToUpper(benchmark::State& state) {
  over_sample(state, [](const std::string& text) { return selk::base::to_upper(text); });
}
BENCHMARK(BM_ToUpper)->DenseRange(0, 3);

void BM_IsValidUtf8(benchmark::State& state) {
  over_sample(state, [](const std::string& text) { return selk::base::is_valid_utf8(text); });
}
BENCHMARK(BM_IsValidUtf8)->DenseRange(0, 3);

void BM_CharCount(benchmark::State& state) {
  over_sample(state, [](const std::string& text) { return selk::base::char_count(text); });
}
BENCHMARK(BM_CharCount)->DenseRange(0, 3);

}  // namespace
