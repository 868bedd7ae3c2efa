// The WebAssembly build's backend of base/crypto/sha256.h.
#include "base/crypto/sha256.h"
#include "base/crypto/sha256_portable.h"

namespace selk::base {

struct Sha256::State {
  sha256_portable::Context context;
};

Sha256Digest sha256(ByteView data) { return sha256_portable::digest(data); }

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

void Sha256::update(ByteView data) { state_->context.update(data); }
Sha256Digest Sha256::finish() { return state_->context.finish(); }

}  // namespace selk::base
