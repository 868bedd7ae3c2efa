#include "app/shell.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "vantle/runtime/vantle.h"

namespace selk::app {

Shell::Shell()
    : vantle(vantle::current_vantle),
      guardian([] { return std::shared_ptr<GuardianLinkView>(); }),
      log([](std::string_view line) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        std::fflush(stderr);
      }),
      spawn([](std::function<void()> body) {
        try {
          std::thread(std::move(body)).detach();
        } catch (const std::system_error&) {
          std::fprintf(stderr, "failed to spawn thread\n");
          std::abort();
        }
      }) {}

}  // namespace selk::app
