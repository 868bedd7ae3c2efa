#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/crypto/random.h"

namespace selk::base {

void fill_random(std::span<std::uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    // BCryptGenRandom takes a ULONG length; larger requests go in pieces.
    size_t piece = out.size() - done;
    if (piece > std::numeric_limits<ULONG>::max()) piece = std::numeric_limits<ULONG>::max();
    NTSTATUS status = BCryptGenRandom(nullptr, out.data() + done, static_cast<ULONG>(piece),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      std::fprintf(stderr, "selk: the system random source failed: NTSTATUS 0x%08lx\n",
                   static_cast<unsigned long>(status));
      std::abort();
    }
    done += piece;
  }
}

}  // namespace selk::base
