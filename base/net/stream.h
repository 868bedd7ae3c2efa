// A byte stream (a TCP connection, or a buffer in tests) and the two loops every framing needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.h"

namespace selk::base::net {

class Stream {
 public:
  virtual ~Stream() = default;
  // Reads up to data.size() bytes; 0 means the peer ended the stream. Blocks until at least one
  // byte, the end, an error or the stream's read time-out.
  virtual Result<size_t> read(std::span<uint8_t> data) = 0;
  // Writes at least one byte of a non-empty `data`, or fails.
  virtual Result<size_t> write(std::span<const uint8_t> data) = 0;
};

// Fills `data` completely; an end of stream before that is the error "connection closed".
Status read_exact(Stream& stream, std::span<uint8_t> data);
// Writes all of `data`.
Status write_all(Stream& stream, std::span<const uint8_t> data);

}  // namespace selk::base::net
