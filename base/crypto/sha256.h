// SHA-256 (FIPS 180-4) and the lower-case hexadecimal form the ledger, the settings hash and the model
// checks write digests in.
//
// One interface, a backend per target: libgcrypt natively and on Windows (sha256_gcrypt.cc), the
// portable code of sha256_portable.h in the WebAssembly build (sha256_wasm.cc), where libgcrypt
// does not build.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/crypto/bytes.h"

namespace selk::base {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The digest of `data`. Cannot fail; any thread.
Sha256Digest sha256(ByteView data);
inline Sha256Digest sha256(std::string_view text) { return sha256(as_bytes(text)); }

// Incremental SHA-256 for data that arrives in pieces (files read in chunks). Move-only; one thread
// at a time per object. `finish` gives the digest of everything added and resets the object to empty.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(ByteView data);
  void update(std::string_view text) { update(as_bytes(text)); }
  Sha256Digest finish();

 private:
  struct State;                   // the backend's
  std::unique_ptr<State> state_;  // null only after a move
};

// Two lower-case hexadecimal digits per byte, high nibble first ("0123456789abcdef").
std::string hex_lower(ByteView bytes);

}  // namespace selk::base
