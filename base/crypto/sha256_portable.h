// SHA-256 (FIPS 180-4) in plain C++, for targets without libgcrypt (the WebAssembly build's backend
// of base/crypto/sha256.h). Built everywhere so that the native tests can hold it against libgcrypt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/crypto/bytes.h"
#include "base/crypto/sha256.h"

namespace selk::base::sha256_portable {

// Incremental state; a fresh object is the empty message. One thread at a time per object.
class Context {
 public:
  void update(ByteView data);
  // The digest of everything added; the object is empty again afterwards.
  Sha256Digest finish();

 private:
  void block(const std::uint8_t* p);

  std::array<std::uint32_t, 8> h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_ = 0;  // bytes added
};

Sha256Digest digest(ByteView data);

}  // namespace selk::base::sha256_portable
