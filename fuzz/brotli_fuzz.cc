// Any bytes as a Brotli stream: the decoder either fails or gives exactly what libbrotlidec gives,
// and never reads or writes out of bounds (the sanitizers watch).
#include <brotli/decode.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/brotli.h"

namespace {

constexpr std::size_t kLimit = 1 << 22;

// libbrotlidec's output for a stream that ends exactly at the end of the input; false when it
// refuses the stream or its output passes the limit.
bool reference(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  size_t avail_in = size;
  const uint8_t* next_in = data;
  BrotliDecoderResult r;
  do {
    uint8_t chunk[65536];
    size_t avail_out = sizeof chunk;
    uint8_t* next_out = chunk;
    r = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT && out.size() <= kLimit);
  BrotliDecoderDestroyInstance(s);
  return r == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0 && out.size() <= kLimit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto ours = selk::base::brotli_decompress(selk::base::ByteView(data, size), kLimit);
  std::vector<uint8_t> expected;
  const bool reference_ok = reference(data, size, expected);
  if (ours.ok() != reference_ok) std::abort();
  if (ours.ok() && *ours != expected) std::abort();
  if (!ours.ok() && ours.error().message().rfind("brotli: ", 0) != 0) std::abort();
  return 0;
}
