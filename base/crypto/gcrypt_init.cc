#include "base/crypto/gcrypt_init.h"

#include <gcrypt.h>

#include <cstdio>
#include <cstdlib>

namespace selk::base {

namespace {

bool initialise() {
  if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
    std::fprintf(stderr, "selk: libgcrypt %s is older than the required %s\n", gcry_check_version(nullptr),
                 GCRYPT_VERSION);
    std::abort();
  }
  // Keys live in ordinary memory like the rest of the program's secrets; the secure-memory pool
  // would only add a fixed-size arena that large scrypt buffers never use.
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  return true;
}

}  // namespace

void ensure_gcrypt() {
  // A function-local static is initialised once, other threads waiting until it is done.
  [[maybe_unused]] static const bool done = initialise();
}

}  // namespace selk::base
