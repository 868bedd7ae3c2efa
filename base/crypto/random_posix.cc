#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/crypto/random.h"

namespace selk::base {

Status fill_random(std::span<std::uint8_t> out) {
  if (const char* forced = random_internal::forced_failure()) {
    return Error(std::string("the system random source failed: ") + forced);
  }
  size_t done = 0;
  while (done < out.size()) {
    // getrandom gives at most 32 MiB per call and may be interrupted by a signal; it blocks only
    // until the kernel's pool is first initialised at boot.
    ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error(std::string("the system random source failed: ") + std::strerror(errno));
    }
    done += static_cast<size_t>(got);
  }
  return ok_status();
}

}  // namespace selk::base
