// Brotli decompression (RFC 7932). The app carries its web front end as Brotli-compressed assets and
// decompresses one when it is served; both builds use this decoder (there is no Brotli library for
// the Windows build).
#pragma once

#include <cstddef>

#include "base/crypto/bytes.h"
#include "base/result.h"

namespace selk::base {

// The output bound when the caller knows no size.
inline constexpr std::size_t kBrotliDefaultLimit = std::size_t{256} << 20;

// The bytes of one complete Brotli stream. Never reads outside `input` and never produces more than
// `limit` bytes: a stream that would is refused before the bytes are written. Fails with a sentence
// beginning "brotli: " for a stream that breaks the format in any way (a truncated stream, padding
// bits that are not zero, a prefix code that is incomplete or over-full, a back reference before the
// start of the data, a meta-block that holds more or less than it announces, bytes after the end of
// the stream). Allocates the output and a few small tables; any thread.
[[nodiscard]] Result<Bytes> brotli_decompress(ByteView input, std::size_t limit = kBrotliDefaultLimit);

}  // namespace selk::base
