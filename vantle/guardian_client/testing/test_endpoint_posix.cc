#include "vantle/guardian_client/testing/fake_guardian.h"

namespace selk::vantle::testing {

std::string test_endpoint(const std::string& folder) { return folder + "/guardian.sock"; }

}  // namespace selk::vantle::testing
