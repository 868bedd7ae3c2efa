#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <cstdio>
#include <limits>
#include <string>

#include "base/crypto/random.h"

namespace selk::base {

Status fill_random(std::span<std::uint8_t> out) {
  if (const char* forced = random_internal::forced_failure()) {
    return Error(std::string("the system random source failed: ") + forced);
  }
  size_t done = 0;
  while (done < out.size()) {
    // BCryptGenRandom takes a ULONG length; larger requests go in pieces.
    size_t piece = out.size() - done;
    if (piece > std::numeric_limits<ULONG>::max()) piece = std::numeric_limits<ULONG>::max();
    NTSTATUS status = BCryptGenRandom(nullptr, out.data() + done, static_cast<ULONG>(piece),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
      return Error(std::string("the system random source failed: NTSTATUS ") + code);
    }
    done += piece;
  }
  return ok_status();
}

}  // namespace selk::base
