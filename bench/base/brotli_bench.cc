// Decoding speed of base/brotli against Debian's libbrotlidec (the anchor) on the same streams: the
// web front end's build as the app embeds it (every file at quality 11) and 10 MB of text at
// quality 11. Bytes processed are the decompressed bytes; the ratio of the two rows of one data set
// is the figure that matters.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/brotli.h"

namespace {

using selk::base::Bytes;

struct Stream {
  Bytes packed;
  std::size_t size;
};

Bytes compress(const Bytes& in) {
  Bytes out(BrotliEncoderMaxCompressedSize(in.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, in.size(), in.data(), &size, out.data()))
    std::abort();
  out.resize(size);
  return out;
}

const std::vector<Stream>& assets() {
  static const std::vector<Stream> streams = [] {
    std::vector<Stream> out;
    const char* dir = std::getenv("SELK_WEB_ASSETS_DIR");
    const std::filesystem::path root = dir != nullptr ? dir : SELK_SOURCE_DIR "/app/placeholder";
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      Bytes raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      out.push_back({compress(raw), raw.size()});
    }
    return out;
  }();
  return streams;
}

const std::vector<Stream>& text() {
  static const std::vector<Stream> streams = [] {
    static const char* kWords[] = {"the ",     "monitor ", "judges ",  "what ",      "it ", "sees ",
                                   "against ", "your ",    "own ",     "guidelines", ", ",  "and ",
                                   "records ", "every ",   "verdict ", "in ",        "a ",  "ledger. ",
                                   "\n",       "Home ",    "Activity "};
    std::uint64_t s = 0x9e3779b97f4a7c15ULL;
    std::string t;
    while (t.size() < (10u << 20)) {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      t += kWords[s % std::size(kWords)];
      if (s % 97 == 0) t += std::to_string(s % 100000) + " ";
    }
    Bytes raw(t.begin(), t.end());
    return std::vector<Stream>{{compress(raw), raw.size()}};
  }();
  return streams;
}

template <const std::vector<Stream>& (*Data)()>
void Selk(benchmark::State& state) {
  const auto& streams = Data();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const Stream& s : streams) {
      auto out = selk::base::brotli_decompress(s.packed, s.size);
      if (!out.ok()) {
        state.SkipWithError(out.error().message().c_str());
        return;
      }
      benchmark::DoNotOptimize(out->data());
      bytes += s.size;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

template <const std::vector<Stream>& (*Data)()>
void Libbrotlidec(benchmark::State& state) {
  const auto& streams = Data();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const Stream& s : streams) {
      Bytes out(s.size);
      std::size_t size = out.size();
      if (BrotliDecoderDecompress(s.packed.size(), s.packed.data(), &size, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS) {
        state.SkipWithError("libbrotlidec failed");
        return;
      }
      benchmark::DoNotOptimize(out.data());
      bytes += s.size;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK(Selk<assets>)->Name("BrotliAssets/selk");
BENCHMARK(Libbrotlidec<assets>)->Name("BrotliAssets/libbrotlidec");
BENCHMARK(Selk<text>)->Name("BrotliText10MB/selk")->Unit(benchmark::kMillisecond);
BENCHMARK(Libbrotlidec<text>)->Name("BrotliText10MB/libbrotlidec")->Unit(benchmark::kMillisecond);

}  // namespace
