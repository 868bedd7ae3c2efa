#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/crypto/random.h"

namespace selk::base {

void fill_random(std::span<std::uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    // getrandom gives at most 32 MiB per call and may be interrupted by a signal; it blocks only
    // until the kernel's pool is first initialised at boot.
    ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "selk: the system random source failed: %s\n", std::strerror(errno));
      std::abort();
    }
    done += static_cast<size_t>(got);
  }
}

}  // namespace selk::base
