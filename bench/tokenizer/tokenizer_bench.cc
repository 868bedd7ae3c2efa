// The tokenizer at the size of the real file: a synthetic tokenizer.json of 248,320 tokens (the 256
// byte tokens, the chat markers and 248,062 merged ones) with a merge for every merged token,
// made at start-up. Load measures reading it (and reports the heap it keeps, in MB, from glibc's
// mallinfo2); Encode measures 6,000 characters of mixed text: Latin, accented, CJK, emoji and
// chat markers.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/json.h"
#include "base/tokenizer/tokenizer.h"
#include "base/utf8.h"

namespace {

using selk::base::tokenizer::Tokenizer;
namespace json = selk::base::json;

constexpr size_t kTokens = 248320;

std::string byte_char(int b) {
  int n = 0;
  for (int k = 0; k < 256; ++k) {
    const bool printable = (k >= 33 && k <= 126) || (k >= 161 && k <= 172) || (k >= 174 && k <= 255);
    if (k == b)
      return selk::base::encode_utf8(printable ? static_cast<char32_t>(k) : static_cast<char32_t>(256 + n));
    if (!printable) ++n;
  }
  return "";
}

const std::string& mixed_text() {
  static const std::string text = [] {
    const char* const pieces[] = {
        "The quick brown fox jumps over the lazy dog. ",
        "Größere Straße, élève déçu, año pequeño. ",
        "東京都の天気は晴れです。中文文本处理和显示。",
        "😀👍🏽❤️ ",
        "<|im_start|>user\n",
        "<|im_end|>\n",
        "It's 2026 and we're at 42.5% — don't stop! ",
    };
    std::string t;
    size_t k = 0;
    while (selk::base::char_count(t) < 6000) t += pieces[k++ % std::size(pieces)];
    return std::string(selk::base::first_chars(t, 6000));
  }();
  return text;
}

// Merged tokens are built from the byte-level spelling of the mixed text's words and then from
// random pairs, each new, so that the text meets real merges.
const std::string& synthetic_file() {
  static const std::string file = [] {
    std::vector<std::string> tokens;
    std::unordered_set<std::string> seen;
    for (int b = 0; b < 256; ++b) {
      tokens.push_back(byte_char(b));
      seen.insert(tokens.back());
    }
    std::vector<std::pair<uint32_t, uint32_t>> merges;
    const std::string& text = mixed_text();
    // Pairs of neighbouring bytes of the text, then pairs of neighbouring tokens, a few rounds.
    std::vector<uint32_t> seq;
    for (unsigned char c : text) seq.push_back(c);
    for (int round = 0; round < 6; ++round) {
      std::vector<uint32_t> next;
      for (size_t i = 0; i < seq.size(); ++i) {
        if (i + 1 < seq.size() && tokens[seq[i]].size() + tokens[seq[i + 1]].size() <= 24) {
          std::string joined = tokens[seq[i]] + tokens[seq[i + 1]];
          if (seen.insert(joined).second) {
            merges.push_back({seq[i], seq[i + 1]});
            tokens.push_back(joined);
            next.push_back(static_cast<uint32_t>(tokens.size() - 1));
            ++i;
            continue;
          }
        }
        next.push_back(seq[i]);
      }
      seq = std::move(next);
    }
    uint64_t s = 0x9e3779b97f4a7c15ULL;
    auto rnd = [&] {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      return s;
    };
    while (tokens.size() < kTokens - 2) {
      const uint32_t a = static_cast<uint32_t>(rnd() % tokens.size()),
                     b = static_cast<uint32_t>(rnd() % tokens.size());
      if (tokens[a].size() + tokens[b].size() > 24) continue;
      std::string joined = tokens[a] + tokens[b];
      if (!seen.insert(joined).second) continue;
      merges.push_back({a, b});
      tokens.push_back(std::move(joined));
    }
    std::string out = R"({"version":"1.0","added_tokens":[)";
    out +=
        R"({"id":248318,"content":"<|im_start|>","special":true,"normalized":false,"lstrip":false,"rstrip":false,"single_word":false},)";
    out +=
        R"({"id":248319,"content":"<|im_end|>","special":true,"normalized":false,"lstrip":false,"rstrip":false,"single_word":false}],)";
    out +=
        R"("normalizer":{"type":"NFC"},"pre_tokenizer":{"type":"Sequence","pretokenizers":[{"type":"Split","pattern":{"Regex":)";
    out +=
        R"("(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?[\\p{L}\\p{M}]+|\\p{N}| ?[^\\s\\p{L}\\p{M}\\p{N}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+"},)";
    out +=
        R"("behavior":"Isolated","invert":false},{"type":"ByteLevel","add_prefix_space":false,"trim_offsets":false,"use_regex":false}]},)";
    out +=
        R"("post_processor":null,"decoder":{"type":"ByteLevel"},"model":{"type":"BPE","dropout":null,"unk_token":null,)";
    out += R"("byte_fallback":false,"ignore_merges":false,"vocab":{)";
    for (size_t id = 0; id < tokens.size(); ++id) {
      if (id) out += ",";
      json::append_string(out, tokens[id]);
      out += ":" + std::to_string(id);
    }
    out += R"(},"merges":[)";
    for (size_t k = 0; k < merges.size(); ++k) {
      if (k) out += ",";
      out += "[";
      json::append_string(out, tokens[merges[k].first]);
      out += ",";
      json::append_string(out, tokens[merges[k].second]);
      out += "]";
    }
    out += "]}}";
    return out;
  }();
  return file;
}

void Load(benchmark::State& state) {
  const std::string& file = synthetic_file();
  double kept_mb = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    selk::base::Result<Tokenizer> t = Tokenizer::from_json(file);
    if (!t.ok()) {
      state.SkipWithError(t.error().message().c_str());
      return;
    }
    kept_mb = static_cast<double>(mallinfo2().uordblks - before) / 1e6;
    benchmark::DoNotOptimize(t);
  }
  state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
  state.counters["kept_MB"] = kept_mb;
  state.counters["tokens"] = static_cast<double>(kTokens);
}
BENCHMARK(Load)->Unit(benchmark::kMillisecond)->Iterations(3);

void Encode(benchmark::State& state) {
  selk::base::Result<Tokenizer> t = Tokenizer::from_json(synthetic_file());
  if (!t.ok()) {
    state.SkipWithError(t.error().message().c_str());
    return;
  }
  const std::string& text = mixed_text();
  size_t count = 0;
  for (auto _ : state) {
    auto tokens = t->encode(text);
    count = tokens.ok() ? tokens->size() : 0;
    benchmark::DoNotOptimize(tokens);
  }
  state.counters["chars"] = 6000;
  state.counters["tokens"] = static_cast<double>(count);
}
BENCHMARK(Encode)->Unit(benchmark::kMillisecond);

}  // namespace
