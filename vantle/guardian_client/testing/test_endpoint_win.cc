#include <windows.h>

#include <atomic>

#include "vantle/guardian_client/testing/fake_guardian.h"

namespace selk::vantle::testing {

std::string test_endpoint(const std::string&) {
  static std::atomic<unsigned> counter{0};
  return "\\\\.\\pipe\\selk-test-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(counter.fetch_add(1));
}

}  // namespace selk::vantle::testing
