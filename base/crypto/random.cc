#include "base/crypto/random.h"

#include <atomic>

namespace selk::base::random_internal {
namespace {

std::atomic<const char*> failure{nullptr};

}  // namespace

void set_forced_failure(const char* detail) { failure.store(detail); }
const char* forced_failure() { return failure.load(); }

}  // namespace selk::base::random_internal
