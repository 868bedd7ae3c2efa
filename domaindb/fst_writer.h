// Writing a finite-state map section that `open_map_section` reads, from keys given in strictly
// ascending byte order, each with a 64-bit value.
//
// The writer streams: every node is written to the sink once all keys through it are known, and
// the writer keeps only the previous key, one unfinished node per byte of it, and a fixed-size table
// of recently written nodes through which equal suffixes are shared. Its memory therefore grows with
// the longest key, not with the number of keys. Outputs are pushed towards the root as far as the
// keys below a transition share them, as the layout's additive outputs allow.
//
// Version 1 never writes the 256-byte input index; versions 2 and 3 write it in nodes of more than
// 32 transitions; version 3 ends with the masked CRC-32C of all bytes before it. A version-3 map
// without keys is the 36-byte empty section with root address 0.
//
// A writer is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace selk::domaindb {

// Where a writer puts the section's bytes, in order.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::span<const uint8_t> bytes) = 0;
};

class VectorSink final : public ByteSink {
 public:
  void write(std::span<const uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

enum class FstVersion : uint64_t { k1 = 1, k2 = 2, k3 = 3 };

class FstWriter {
 public:
  // Writes the section header to `sink` at once; `sink` must outlive the writer. `type` is stored
  // in the header and not interpreted.
  explicit FstWriter(ByteSink& sink, FstVersion version = FstVersion::k3, uint64_t type = 0);
  ~FstWriter();
  FstWriter(const FstWriter&) = delete;
  FstWriter& operator=(const FstWriter&) = delete;

  // Adds one key. Fails, adding nothing, when `key` does not sort after the previous key
  // ("map key added twice", "map key added out of order") or after finish() ("map already
  // finished"). The empty key is allowed as the first key.
  [[nodiscard]] base::Status insert(std::string_view key, uint64_t value);

  // Writes the remaining nodes and the footer. Fails when called twice.
  [[nodiscard]] base::Status finish();

  uint64_t key_count() const;
  uint64_t bytes_written() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

struct FstEntry {
  std::string key;
  uint64_t value = 0;
};

// A whole section in memory from entries in strictly ascending key order; fails as insert() does.
base::Result<std::vector<uint8_t>> build_fst_map(std::span<const FstEntry> entries,
                                                 FstVersion version = FstVersion::k3);

}  // namespace selk::domaindb
